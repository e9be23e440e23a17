// configurationVersion (1), profile space/tier/profile (1), compatibility flags (4),
// constraint flags (6), level (1), min spatial segmentation (2), parallelism (1),
// chroma format (1), luma and chroma bit depths (1 each), average frame rate (2),
// frame rate/temporal layers/nesting/length size less one (1), the array count (1);
// then per array its NAL unit type (1, low 6 bits), unit count (2) and each unit
// after a 2-byte length.
#include "formats/hevc_config_record.h"

#include <new>

namespace {

constexpr size_t kFixedBytes = 23;
constexpr BYTE kNalVps = 32;
constexpr BYTE kNalSps = 33;
constexpr BYTE kNalPps = 34;

struct Units {
    bool vps = false, sps = false, pps = false;
    const BYTE* firstSps = nullptr;
    size_t firstSpsSize = 0;
};

// One array at *pos; false when it is cut or holds an empty unit.
bool TakeArray(const BYTE* data, size_t size, size_t* pos, HevcConfigRecord* out, Units* units) {
    if (size - *pos < 3) return false;
    const BYTE type = data[*pos] & 0x3F;
    const size_t count = (static_cast<size_t>(data[*pos + 1]) << 8) | data[*pos + 2];
    *pos += 3;
    const bool parameterSet = type == kNalVps || type == kNalSps || type == kNalPps;
    for (size_t i = 0; i < count; ++i) {
        if (size - *pos < 2) return false;
        const size_t length = (static_cast<size_t>(data[*pos]) << 8) | data[*pos + 1];
        if (length == 0 || size - *pos - 2 < length) return false;
        const BYTE* unit = data + *pos;
        if (type == kNalSps && units->firstSps == nullptr) {
            units->firstSps = unit + 2;
            units->firstSpsSize = length;
        }
        units->vps |= type == kNalVps;
        units->sps |= type == kNalSps;
        units->pps |= type == kNalPps;
        if (parameterSet) out->parameterSets.insert(out->parameterSets.end(), unit, unit + 2 + length);
        out->allUnits.insert(out->allUnits.end(), unit, unit + 2 + length);
        *pos += 2 + length;
    }
    return true;
}

}  // namespace

HRESULT ReadHevcConfigRecord(const BYTE* data, size_t size, HevcConfigRecord* record) {
    if (record == nullptr || (data == nullptr && size != 0)) return E_POINTER;
    if (size < kFixedBytes || data[0] != 1) return VFW_E_INVALID_FILE_FORMAT;
    HevcConfigRecord out;
    out.profile = data[1] & 0x1F;
    out.level = data[12];
    out.nalLengthSize = (data[21] & 0x03) + 1u;
    if (out.nalLengthSize == 3) return VFW_E_INVALID_FILE_FORMAT;
    const DWORD bitDepth = (data[17] & 0x07) + 8u;
    Units units;
    size_t pos = kFixedBytes;
    try {
        for (DWORD array = 0; array < data[22]; ++array) {
            if (!TakeArray(data, size, &pos, &out, &units)) return VFW_E_INVALID_FILE_FORMAT;
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    if (!units.vps || !units.sps || !units.pps) return VFW_E_INVALID_FILE_FORMAT;
    const HRESULT hr = ReadHevcSps(units.firstSps, units.firstSpsSize, &out.sps);
    if (hr != S_OK) return hr;
    out.sps.colour.bitDepth = bitDepth;
    *record = std::move(out);
    return S_OK;
}
