// Reads what the media type needs from an H.265 sequence parameter set: the general
// profile and level, the chroma format and bit depth, the picture size with its
// conformance window applied, and from the VUI the sample aspect ratio and the colour
// description. Bounded to the bytes given.
#pragma once

#include <cstddef>

#include "formats/video_colour.h"

struct HevcSps {
    DWORD profileIdc = 0;  // general_profile_idc
    DWORD tierFlag = 0;
    DWORD levelIdc = 0;  // general_level_idc: 30 x the level
    DWORD chromaFormatIdc = 1;
    DWORD width = 0;  // luma samples inside the conformance window
    DWORD height = 0;
    DWORD sarWidth = 0;  // 0 when the VUI gives no aspect ratio
    DWORD sarHeight = 0;
    VideoColour colour;  // bitDepth the luma's; the rest from the VUI when it has it
};

// nal is one SPS NAL unit with its two header bytes (type 33), emulation prevention
// bytes as stored. S_OK; VFW_E_INVALID_FILE_FORMAT for a unit that is not an SPS,
// ends inside a field the picture size depends on, or describes no picture (empty
// after the window, larger than 16384 x 16384); E_POINTER. A VUI cut short or absent
// leaves the aspect ratio and colour unknown. *sps is written only on S_OK.
HRESULT ReadHevcSps(const BYTE* nal, size_t size, HevcSps* sps);
