// The words flvdmx prints for the reasons the filter records: why it refused a file,
// and why a stream of the file got no pin.
#pragma once

#include <string>

#include "flv/file_scan.h"
#include "formats/stream_gap.h"

// "" for FlvRefusal::kNone.
std::string RefusalText(FlvRefusal refusal);

// Why the video (or audio) stream got no pin; "" for FlvNoPinReason::kNone.
std::string StreamGapText(const FlvStreamGap& gap, bool video);

// Why the filter refused the file it scanned, as its record says (with each stream's
// reason when no stream could be played), or, when the record names none, the words
// for the connection's result.
std::string RefusalText(const FlvFileInfo& info, HRESULT hr);
