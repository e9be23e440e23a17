// version (1), profile (1), compatibility (1), level (1), 6 reserved bits and the NAL
// length size less one (2 bits), 3 reserved bits and the SPS count (5 bits), the
// SPS each after a 16-bit length, the PPS count (8 bits), the PPS likewise. Anything
// after the last PPS (the high profiles' chroma fields) is not needed.
#include "formats/avc_config_record.h"

#include <new>

namespace {

constexpr size_t kFixedBytes = 6;

// Appends count length-prefixed units from data at *pos; false when one is empty
// or runs past size. first gets the first unit when not null.
bool TakeUnits(const BYTE* data, size_t size, size_t* pos, DWORD count, std::vector<BYTE>* out, const BYTE** first,
               size_t* firstSize) {
    for (DWORD i = 0; i < count; ++i) {
        if (size - *pos < 2) return false;
        const size_t length = (static_cast<size_t>(data[*pos]) << 8) | data[*pos + 1];
        if (length == 0 || size - *pos - 2 < length) return false;
        if (i == 0 && first != nullptr) {
            *first = data + *pos + 2;
            *firstSize = length;
        }
        out->insert(out->end(), data + *pos, data + *pos + 2 + length);
        *pos += 2 + length;
    }
    return true;
}

}  // namespace

[[nodiscard]] HRESULT ReadAvcConfigRecord(const BYTE* data, size_t size, AvcConfigRecord* record) {
    if (data == nullptr || record == nullptr) return E_POINTER;
    if (size < kFixedBytes || data[0] != 1) return VFW_E_INVALID_FILE_FORMAT;
    AvcConfigRecord out;
    out.profile = data[1];
    out.compatibility = data[2];
    out.level = data[3];
    out.nalLengthSize = (data[4] & 0x03) + 1u;
    if (out.nalLengthSize == 3) return VFW_E_INVALID_FILE_FORMAT;
    const DWORD spsCount = data[5] & 0x1F;
    if (spsCount == 0) return VFW_E_INVALID_FILE_FORMAT;
    size_t pos = kFixedBytes;
    const BYTE* sps = nullptr;
    size_t spsSize = 0;
    try {
        out.parameterSets.reserve(size);
        if (!TakeUnits(data, size, &pos, spsCount, &out.parameterSets, &sps, &spsSize)) {
            return VFW_E_INVALID_FILE_FORMAT;
        }
        if (pos >= size) return VFW_E_INVALID_FILE_FORMAT;
        const DWORD ppsCount = data[pos++];
        if (!TakeUnits(data, size, &pos, ppsCount, &out.parameterSets, nullptr, nullptr)) {
            return VFW_E_INVALID_FILE_FORMAT;
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    const HRESULT hr = ReadAvcSps(sps, spsSize, &out.sps);
    if (hr != S_OK) return hr;
    *record = std::move(out);
    return S_OK;
}
