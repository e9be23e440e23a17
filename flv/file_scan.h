// The one-time scan of an FLV stream at connection: validates the header, walks the
// tags while something is pending, records corrected back-links, hands the first
// video and audio tags to the format descriptors and finds the duration and the
// average video frame duration.
#pragma once

#include "flv/flv_reader.h"
#include "formats/audio_format.h"
#include "formats/video_format.h"

struct FlvFileInfo {
    FlvFileHeader header;
    DWORD streamFlags;          // 0x01 a video tag was met, 0x04 an audio tag
    LONGLONG durationMs;        // metadata duration, else the largest A/V timestamp
    LONGLONG availableLength;
    LONGLONG totalLength;
    REFERENCE_TIME avgTimePerFrame;
};

// What one scan fills in; the filter owns all of it.
struct FlvScanTargets {
    CTagLinkTable* links;
    FlvFileInfo* info;
    CFlvVideoFormat* video;
    CFlvAudioFormat* audio;
};

// S_OK; VFW_E_INVALID_FILE_FORMAT; or a result of the audio descriptor passed on.
// The caller keeps its own reference on reader for the call.
HRESULT ScanFile(IAsyncReader* reader, const FlvScanTargets& targets);

// Reads a script-data tag's payload and parses its "duration" into milliseconds;
// S_FALSE for an empty payload. durationMs is written only on success.
HRESULT ReadScriptDuration(CFlvReader& reader, LONGLONG tagPos, const FlvTagHeader& header, DWORD* durationMs);
