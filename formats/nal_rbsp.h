// What H.264 and H.265 parameter sets share: the payload of a NAL unit as a bit
// reader sees it, and the sample aspect ratios of the VUI's aspect_ratio_idc.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/platform.h"

// The bytes after the NAL unit's headerBytes-byte header (1 for H.264, 2 for H.265),
// without the emulation prevention byte 03 of each 00 00 03. Empty when the unit has
// no more than its header.
std::vector<BYTE> NalRbsp(const BYTE* nal, size_t size, size_t headerBytes);

// aspect_ratio_idc 1..16 as a ratio: true with *width, *height; false for 0 (not
// given), 255 (given explicitly in the VUI) and the reserved values.
bool SampleAspectRatioOfIdc(DWORD idc, DWORD* width, DWORD* height);
constexpr DWORD kVuiExtendedSar = 255;
