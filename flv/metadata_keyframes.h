// The key-frame index that metadata injectors and many recorders write into
// onMetaData: an object "keyframes" with the arrays "filepositions" (byte offsets of
// video key-frame tags) and "times" (their times in seconds). Read through the AMF0
// parser's callbacks from the script-data payload the scan reads anyway.
#pragma once

#include <vector>

#include "platform/platform.h"

struct FlvKeyframe {
    LONGLONG filePosition;  // as written: the offset of the tag's type byte
    DWORD timeMs;
};

// At most this many entries are kept (16 bytes each): a longer index keeps every
// second, fourth... entry, evenly spread over the file.
constexpr size_t kMaxKeyframes = 65536;

// S_OK with the pairs of the payload's "keyframes" (pairs whose values are no
// usable position or time are left out; the longer array's surplus too); S_FALSE
// when the payload holds none, without parsing a payload whose bytes do not name it.
HRESULT ParseKeyframes(const BYTE* buffer, DWORD length, std::vector<FlvKeyframe>* keyframes);
