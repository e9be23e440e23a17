// Reads what the media type needs from an H.264 sequence parameter set: profile,
// level, the picture size with its cropping applied and the sample aspect ratio of
// the VUI. Bounded to the bytes given.
#pragma once

#include <cstddef>

#include "platform/platform.h"

struct AvcSps {
    DWORD profileIdc = 0;
    DWORD constraintFlags = 0;
    DWORD levelIdc = 0;
    DWORD width = 0;  // luma samples after cropping
    DWORD height = 0;
    DWORD sarWidth = 0;  // 0 when the VUI gives no aspect ratio (or an unspecified one)
    DWORD sarHeight = 0;
};

// nal is one SPS NAL unit with its header byte (type 7), emulation prevention bytes
// as stored. S_OK; VFW_E_INVALID_FILE_FORMAT for a unit that is not an SPS, ends
// inside a field the size depends on, or describes no picture (empty after cropping,
// larger than 16384 x 16384 samples); E_POINTER. *sps is written only on S_OK.
[[nodiscard]] HRESULT ReadAvcSps(const BYTE* nal, size_t size, AvcSps* sps);
