// The block header: last-block flag (1 bit), block type (7 bits, 0 = STREAMINFO),
// length (24 bits). STREAMINFO: minimum and maximum block size (16 bits each),
// minimum and maximum frame size (24 bits each), sample rate (20 bits), channels - 1
// (3 bits), bits per sample - 1 (5 bits), total samples (36 bits), MD5 (128 bits).
#include "formats/flac_stream_info.h"

#include <cstring>

#include "formats/exp_golomb_reader.h"

namespace {

constexpr BYTE kMarker[kFlacMarkerBytes] = {'f', 'L', 'a', 'C'};
constexpr DWORD kBlockStreamInfo = 0;
constexpr DWORD kMinBlockSize = 16;
constexpr DWORD kMaxRate = 655350;

bool ReadBody(CExpGolombReader& bits, FlacStreamInfo* f) {
    DWORD channels = 0;
    DWORD bits1 = 0;
    DWORD totalHigh = 0;
    DWORD totalLow = 0;
    if (!bits.ReadBits(16, &f->minBlockSize) || !bits.ReadBits(16, &f->maxBlockSize) ||
        !bits.ReadBits(24, &f->minFrameSize) || !bits.ReadBits(24, &f->maxFrameSize) || !bits.ReadBits(20, &f->rate) ||
        !bits.ReadBits(3, &channels) || !bits.ReadBits(5, &bits1) || !bits.ReadBits(4, &totalHigh) ||
        !bits.ReadBits(32, &totalLow)) {
        return false;
    }
    f->channels = channels + 1;
    f->bitsPerSample = bits1 + 1;
    f->totalSamples = static_cast<ULONGLONG>(totalHigh) << 32 | totalLow;
    return f->minBlockSize >= kMinBlockSize && f->maxBlockSize >= f->minBlockSize && f->rate != 0 &&
           f->rate <= kMaxRate;
}

}  // namespace

HRESULT ReadFlacStreamInfo(const BYTE* data, size_t size, FlacStreamInfo* info) {
    if (data == nullptr || info == nullptr) return E_POINTER;
    if (size < kFlacHeaderBytes || std::memcmp(data, kMarker, sizeof kMarker) != 0) return VFW_E_INVALID_FILE_FORMAT;
    CExpGolombReader bits(data + kFlacMarkerBytes, size - kFlacMarkerBytes);
    FlacStreamInfo f;
    DWORD type = 0;
    DWORD length = 0;
    if (!bits.ReadFlag(&f.lastMetadataBlock) || !bits.ReadBits(7, &type) || !bits.ReadBits(24, &length) ||
        type != kBlockStreamInfo || length < kFlacStreamInfoBytes || !ReadBody(bits, &f)) {
        return VFW_E_INVALID_FILE_FORMAT;
    }
    *info = f;
    return S_OK;
}
