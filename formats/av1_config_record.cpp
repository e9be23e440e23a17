// marker (1 bit) and version (7), seq_profile (3) and seq_level_idx_0 (5), tier,
// high_bitdepth, twelve_bit, monochrome, chroma_subsampling_x and _y (1 each), chroma
// sample position (2), then the initial presentation delay byte; then OBUs, each an
// OBU header (type in bits 6..3, extension flag, size flag), an extension byte, and a
// LEB128 size when the flag says so (else the OBU runs to the end).
#include "formats/av1_config_record.h"

#include <new>

#include "formats/exp_golomb_reader.h"

namespace {

constexpr size_t kFixedBytes = 4;
constexpr DWORD kObuSequenceHeader = 1;
constexpr DWORD kMaxSide = 65536;

bool ReadLeb128(const BYTE* data, size_t size, size_t* pos, size_t* value) {
    ULONGLONG v = 0;
    for (int i = 0; i < 8; ++i) {
        if (*pos >= size) return false;
        const BYTE b = data[(*pos)++];
        v |= static_cast<ULONGLONG>(b & 0x7F) << (7 * i);
        if ((b & 0x80) == 0) {
            if (v > size) return false;  // no OBU is longer than the record
            *value = static_cast<size_t>(v);
            return true;
        }
    }
    return false;
}

// The sequence header OBU's payload, up to the colour description.
bool SkipTimingAndOperatingPoints(CExpGolombReader& bits) {
    bool flag = false;
    DWORD value = 0;
    bool timing = false;
    bool decoderModel = false;
    DWORD bufferDelayBits = 0;
    if (!bits.ReadFlag(&timing)) return false;
    if (timing) {
        if (!bits.SkipBits(64) || !bits.ReadFlag(&flag)) return false;  // display tick, time scale
        if (flag) {                                                     // num_ticks_per_picture_minus_1, uvlc()
            int zeros = 0;
            while (bits.ReadFlag(&flag) && !flag) {
                if (++zeros >= 32) return false;
            }
            if (!flag || !bits.SkipBits(static_cast<size_t>(zeros))) return false;
        }
        if (!bits.ReadFlag(&decoderModel)) return false;
        if (decoderModel) {
            if (!bits.ReadBits(5, &bufferDelayBits) || !bits.SkipBits(32 + 5 + 5)) return false;
            ++bufferDelayBits;
        }
    }
    bool initialDelay = false;
    DWORD points = 0;
    if (!bits.ReadFlag(&initialDelay) || !bits.ReadBits(5, &points)) return false;
    for (DWORD i = 0; i <= points; ++i) {
        if (!bits.SkipBits(12) || !bits.ReadBits(5, &value)) return false;  // idc, seq_level_idx
        if (value > 7 && !bits.SkipBits(1)) return false;
        if (decoderModel) {
            if (!bits.ReadFlag(&flag)) return false;
            if (flag && !bits.SkipBits(2 * static_cast<size_t>(bufferDelayBits) + 1)) return false;
        }
        if (initialDelay) {
            if (!bits.ReadFlag(&flag)) return false;
            if (flag && !bits.SkipBits(4)) return false;
        }
    }
    return true;
}

bool SkipCodingTools(CExpGolombReader& bits, bool reduced) {
    bool frameIds = false;
    if (!reduced && !bits.ReadFlag(&frameIds)) return false;
    if (frameIds && !bits.SkipBits(7)) return false;
    if (!bits.SkipBits(3)) return false;   // 128x128 superblocks, filter intra, intra edge
    if (reduced) return bits.SkipBits(3);  // superres, CDEF, restoration
    bool orderHint = false;
    bool flag = false;
    if (!bits.SkipBits(4) || !bits.ReadFlag(&orderHint)) return false;  // compound, warped, dual filter
    if (orderHint && !bits.SkipBits(2)) return false;                   // jnt comp, ref frame mvs
    DWORD screenTools = 2;                                              // SELECT
    if (!bits.ReadFlag(&flag)) return false;
    if (!flag && !bits.ReadBits(1, &screenTools)) return false;
    if (screenTools > 0) {
        if (!bits.ReadFlag(&flag)) return false;  // seq_choose_integer_mv
        if (!flag && !bits.SkipBits(1)) return false;
    }
    if (orderHint && !bits.SkipBits(3)) return false;
    return bits.SkipBits(3);  // superres, CDEF, restoration
}

bool ReadColourConfig(CExpGolombReader& bits, DWORD profile, Av1ConfigRecord* out) {
    bool high = false;
    bool twelve = false;
    if (!bits.ReadFlag(&high)) return false;
    if (profile == 2 && high && !bits.ReadFlag(&twelve)) return false;
    out->colour.bitDepth = twelve ? 12 : high ? 10 : 8;
    bool mono = false;
    if (profile != 1 && !bits.ReadFlag(&mono)) return false;
    bool described = false;
    if (!bits.ReadFlag(&described)) return false;
    VideoColour& c = out->colour;
    if (described) {
        if (!bits.ReadBits(8, &c.primaries) || !bits.ReadBits(8, &c.transfer) || !bits.ReadBits(8, &c.matrix)) {
            return false;
        }
        c.described = true;
    }
    if (!mono && c.primaries == 1 && c.transfer == 13 && c.matrix == 0) {  // sRGB: full range, 4:4:4
        c.rangeGiven = c.fullRange = true;
        return true;
    }
    if (!bits.ReadFlag(&c.fullRange)) return false;
    c.rangeGiven = true;
    return true;
}

bool ReadSequenceHeader(const BYTE* data, size_t size, Av1ConfigRecord* out) {
    CExpGolombReader bits(data, size);
    DWORD profile = 0;
    bool still = false;
    bool reduced = false;
    if (!bits.ReadBits(3, &profile) || profile > 2 || !bits.ReadFlag(&still) || !bits.ReadFlag(&reduced)) return false;
    if (reduced) {
        if (!bits.SkipBits(5)) return false;
    } else if (!SkipTimingAndOperatingPoints(bits)) {
        return false;
    }
    DWORD widthBits = 0;
    DWORD heightBits = 0;
    DWORD width = 0;
    DWORD height = 0;
    if (!bits.ReadBits(4, &widthBits) || !bits.ReadBits(4, &heightBits) ||
        !bits.ReadBits(static_cast<int>(widthBits) + 1, &width) ||
        !bits.ReadBits(static_cast<int>(heightBits) + 1, &height)) {
        return false;
    }
    if (width >= kMaxSide || height >= kMaxSide) return false;
    out->width = width + 1;
    out->height = height + 1;
    return SkipCodingTools(bits, reduced) && ReadColourConfig(bits, profile, out);
}

// The first sequence header OBU of the configOBUs.
bool FindSequenceHeader(const BYTE* data, size_t size, Av1ConfigRecord* out) {
    size_t pos = kFixedBytes;
    while (pos < size) {
        const BYTE header = data[pos++];
        const DWORD type = (header >> 3) & 0x0F;
        if ((header & 0x80) != 0) return false;  // forbidden bit
        if ((header & 0x04) != 0 && pos++ >= size) return false;
        size_t length = size - pos;
        if ((header & 0x02) != 0 && (!ReadLeb128(data, size, &pos, &length) || length > size - pos)) return false;
        if (type == kObuSequenceHeader) return ReadSequenceHeader(data + pos, length, out);
        pos += length;
    }
    return false;
}

}  // namespace

HRESULT ReadAv1ConfigRecord(const BYTE* data, size_t size, Av1ConfigRecord* record) {
    if (record == nullptr || (data == nullptr && size != 0)) return E_POINTER;
    if (size < kFixedBytes || data[0] != 0x81) return VFW_E_INVALID_FILE_FORMAT;
    Av1ConfigRecord out;
    out.profile = data[1] >> 5;
    out.level = data[1] & 0x1F;
    out.tier = data[2] >> 7;
    out.monochrome = (data[2] >> 4) & 1;
    out.subsamplingX = (data[2] >> 3) & 1;
    out.subsamplingY = (data[2] >> 2) & 1;
    if (!FindSequenceHeader(data, size, &out)) return VFW_E_INVALID_FILE_FORMAT;
    // The record's own depth bits agree with the sequence header's in a valid stream.
    out.colour.bitDepth = (data[2] & 0x20) ? 12 : (data[2] & 0x40) ? 10 : 8;
    try {
        out.bytes.assign(data, data + size);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    *record = std::move(out);
    return S_OK;
}
