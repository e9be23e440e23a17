// The end of an FLV file's content, found from the end of the file: its last
// back-pointer gives the size of its last tag, and each tag's back-pointer the size
// of the one before, so the last tags are a few reads away however long the file is.
#pragma once

#include "flv/flv_reader.h"

// S_OK with *endMs, the later end of the file's last audio tag and its last video tag
// (a tag's time plus kFlvLastTagLengthMs, the length its sample is given as the last
// of its stream), both looked for among the last kMaxTagsBack tags: the last tag
// need not be a sample (an end-of-sequence marker, script data), nor the latest.
// S_FALSE when the end of the file does not lead to an audio or video tag (a file
// cut inside a tag, a back-pointer that does not fit its tag, only other tags at the
// end), or a failed read. Reads no further than the reader's lesser length, and no
// tag before its data offset.
HRESULT FindLastTagEnd(CFlvReader& reader, LONGLONG* endMs);

constexpr int kMaxTagsBack = 16;
