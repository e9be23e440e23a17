// Little-endian fields after the eight magic bytes: version (8 bits), channel count
// (8), pre-skip (16), input rate (32), output gain (16, signed), mapping family (8);
// for a family other than 0: stream count (8), coupled count (8) and one mapping
// byte per channel (255 = silent).
#include "formats/opus_head.h"

#include <cstring>

namespace {

constexpr BYTE kMagic[8] = {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd'};
constexpr BYTE kSilentChannel = 255;

DWORD Le16(const BYTE* p) { return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8; }
DWORD Le32(const BYTE* p) { return Le16(p) | Le16(p + 2) << 16; }

// Family 0 is mono or stereo in one stream; the others carry a table, which must
// fit and name only streams that exist (the coupled ones give two channels each).
bool ReadMapping(const BYTE* data, size_t size, OpusHead* h) {
    if (h->mappingFamily == 0) {
        if (h->channels > 2) return false;
        h->streamCount = 1;
        h->coupledCount = h->channels == 2 ? 1 : 0;
        return true;
    }
    if (size < kOpusHeadFamily0Bytes + 2) return false;
    h->streamCount = data[19];
    h->coupledCount = data[20];
    if (h->streamCount == 0 || h->coupledCount > h->streamCount) return false;
    if (size - (kOpusHeadFamily0Bytes + 2) < h->channels) return false;
    const DWORD decoded = h->streamCount + h->coupledCount;
    for (DWORD i = 0; i < h->channels; ++i) {
        const BYTE index = data[kOpusHeadFamily0Bytes + 2 + i];
        if (index != kSilentChannel && index >= decoded) return false;
    }
    return true;
}

}  // namespace

HRESULT ReadOpusHead(const BYTE* data, size_t size, OpusHead* head) {
    if (data == nullptr || head == nullptr) return E_POINTER;
    if (size < kOpusHeadFamily0Bytes || std::memcmp(data, kMagic, sizeof kMagic) != 0) {
        return VFW_E_INVALID_FILE_FORMAT;
    }
    OpusHead h;
    h.version = data[8];
    h.channels = data[9];
    h.preSkip = Le16(data + 10);
    h.inputRate = Le32(data + 12);
    h.outputGain = static_cast<LONG>(static_cast<short>(Le16(data + 16)));
    h.mappingFamily = data[18];
    // A new major version (upper four bits) may change the layout.
    if ((h.version & 0xF0) != 0 || h.channels == 0 || !ReadMapping(data, size, &h)) {
        return VFW_E_INVALID_FILE_FORMAT;
    }
    *head = h;
    return S_OK;
}

void WriteDefaultOpusHead(DWORD channels, BYTE out[kOpusHeadFamily0Bytes]) {
    std::memset(out, 0, kOpusHeadFamily0Bytes);
    std::memcpy(out, kMagic, sizeof kMagic);
    out[8] = 1;
    out[9] = static_cast<BYTE>(channels == 1 ? 1 : 2);
    // Input rate 48000, little-endian.
    out[12] = 0x80;
    out[13] = 0xBB;
}
