#include "formats/vp_config_record.h"

#include <new>

#include "formats/exp_golomb_reader.h"

namespace {

constexpr size_t kRecordFixedBytes = 12;
constexpr DWORD kVp9SyncCode = 0x498342;
constexpr DWORD kVp9ColourSpaceRgb = 7;

}  // namespace

HRESULT ReadVpConfigRecord(const BYTE* data, size_t size, VpConfigRecord* record) {
    if (record == nullptr || (data == nullptr && size != 0)) return E_POINTER;
    if (size < kRecordFixedBytes || data[0] != 1) return VFW_E_INVALID_FILE_FORMAT;
    const size_t initBytes = (static_cast<size_t>(data[10]) << 8) | data[11];
    if (size - kRecordFixedBytes < initBytes) return VFW_E_INVALID_FILE_FORMAT;
    VpConfigRecord out;
    out.profile = data[4];
    out.level = data[5];
    out.colour.bitDepth = data[6] >> 4;
    if (out.colour.bitDepth != 8 && out.colour.bitDepth != 10 && out.colour.bitDepth != 12) {
        return VFW_E_INVALID_FILE_FORMAT;
    }
    out.chromaSubsampling = (data[6] >> 1) & 0x07;
    out.colour.rangeGiven = true;
    out.colour.fullRange = (data[6] & 1) != 0;
    out.colour.described = true;
    out.colour.primaries = data[7];
    out.colour.transfer = data[8];
    out.colour.matrix = data[9];
    try {
        out.bytes.assign(data, data + size);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    *record = std::move(out);
    return S_OK;
}

// frame_marker (2, value 2), profile low and high bits, a reserved bit for profile 3,
// show_existing_frame, frame_type (0 key), show_frame, error_resilient_mode; for a key
// frame the sync code (24), the colour config, frame_width_minus_1 and
// frame_height_minus_1 (16 each).
HRESULT ReadVp9FrameSize(const BYTE* data, size_t size, DWORD* width, DWORD* height) {
    if (width == nullptr || height == nullptr || (data == nullptr && size != 0)) return E_POINTER;
    CExpGolombReader bits(data, size);
    DWORD marker = 0;
    DWORD low = 0;
    DWORD high = 0;
    if (!bits.ReadBits(2, &marker) || marker != 2 || !bits.ReadBits(1, &low) || !bits.ReadBits(1, &high)) {
        return VFW_E_INVALID_FILE_FORMAT;
    }
    const DWORD profile = (high << 1) | low;
    DWORD value = 0;
    if (profile == 3 && !bits.SkipBits(1)) return VFW_E_INVALID_FILE_FORMAT;
    if (!bits.ReadBits(1, &value)) return VFW_E_INVALID_FILE_FORMAT;
    if (value != 0) return S_FALSE;  // shows an earlier frame
    DWORD frameType = 0;
    if (!bits.ReadBits(1, &frameType)) return VFW_E_INVALID_FILE_FORMAT;
    if (frameType != 0) return S_FALSE;
    if (!bits.SkipBits(2) || !bits.ReadBits(24, &value) || value != kVp9SyncCode) return VFW_E_INVALID_FILE_FORMAT;
    if (profile >= 2 && !bits.SkipBits(1)) return VFW_E_INVALID_FILE_FORMAT;  // ten_or_twelve_bit
    DWORD colourSpace = 0;
    if (!bits.ReadBits(3, &colourSpace)) return VFW_E_INVALID_FILE_FORMAT;
    // The range bit, then for profiles 1 and 3 the subsampling bits and a reserved bit.
    const size_t colourBits = (colourSpace != kVp9ColourSpaceRgb ? 1 : 0) +
                              ((profile == 1 || profile == 3) ? (colourSpace != kVp9ColourSpaceRgb ? 3 : 1) : 0);
    DWORD w = 0;
    DWORD h = 0;
    if (!bits.SkipBits(colourBits) || !bits.ReadBits(16, &w) || !bits.ReadBits(16, &h))
        return VFW_E_INVALID_FILE_FORMAT;
    *width = w + 1;
    *height = h + 1;
    return S_OK;
}

// The 3-byte frame tag (bit 0: 0 for a key frame), then for key frames the start code
// 9D 01 2A and the width and height as 16-bit little-endian fields, the top 2 bits
// of each a scaling code.
HRESULT ReadVp8FrameSize(const BYTE* data, size_t size, DWORD* width, DWORD* height) {
    if (width == nullptr || height == nullptr || (data == nullptr && size != 0)) return E_POINTER;
    if (size < 3) return VFW_E_INVALID_FILE_FORMAT;
    if ((data[0] & 1) != 0) return S_FALSE;
    if (size < 10 || data[3] != 0x9D || data[4] != 0x01 || data[5] != 0x2A) return VFW_E_INVALID_FILE_FORMAT;
    const DWORD w = (static_cast<DWORD>(data[6]) | (static_cast<DWORD>(data[7]) << 8)) & 0x3FFF;
    const DWORD h = (static_cast<DWORD>(data[8]) | (static_cast<DWORD>(data[9]) << 8)) & 0x3FFF;
    if (w == 0 || h == 0) return VFW_E_INVALID_FILE_FORMAT;
    *width = w;
    *height = h;
    return S_OK;
}
