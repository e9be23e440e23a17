// AC-3 (bsid <= 8): sync word (16), CRC (16), fscod (2), frmsizecod (6), bsid (5),
// bsmod (3), acmod (3), then the mix levels the coding mode has (2 bits each) and
// lfeon (1).
// E-AC-3 (bsid 11..16): sync word (16), strmtyp (2), substreamid (3), frmsiz (11:
// words - 1), fscod (2), then fscod2 (2) when fscod is 3 (with six blocks) or
// numblkscod (2), acmod (3), lfeon (1), bsid (5).
#include "formats/ac3_sync_frame.h"

#include "formats/exp_golomb_reader.h"

namespace {

constexpr DWORD kSyncWord = 0x0B77;
constexpr DWORD kMaxAc3Bsid = 8;
constexpr DWORD kMinEac3Bsid = 11;
constexpr DWORD kMaxEac3Bsid = 16;
constexpr DWORD kRates[3] = {48000, 44100, 32000};
constexpr DWORD kHalfRates[3] = {24000, 22050, 16000};
// Full-bandwidth channels by acmod: 1+1 (dual mono), 1/0, 2/0, 3/0, 2/1, 3/1, 2/2, 3/2.
constexpr DWORD kChannelsByAcmod[8] = {2, 1, 2, 3, 3, 4, 4, 5};
constexpr DWORD kBlocksByCode[4] = {1, 2, 3, 6};
constexpr DWORD kSamplesPerBlock = 256;
constexpr DWORD kAc3Blocks = 6;

// By frmsizecod / 2: the bitrate (kbit/s) and the frame size in 16-bit words at
// 48 kHz, 44.1 kHz (an odd frmsizecod adds a word) and 32 kHz.
struct FrameSizeRow {
    WORD kbps;
    WORD words[3];
};
constexpr FrameSizeRow kFrameSizes[19] = {
    {32, {64, 69, 96}},        {40, {80, 87, 120}},       {48, {96, 104, 144}},      {56, {112, 121, 168}},
    {64, {128, 139, 192}},     {80, {160, 174, 240}},     {96, {192, 208, 288}},     {112, {224, 243, 336}},
    {128, {256, 278, 384}},    {160, {320, 348, 480}},    {192, {384, 417, 576}},    {224, {448, 487, 672}},
    {256, {512, 557, 768}},    {320, {640, 696, 960}},    {384, {768, 835, 1152}},   {448, {896, 975, 1344}},
    {512, {1024, 1114, 1536}}, {576, {1152, 1253, 1728}}, {640, {1280, 1393, 1920}},
};

void SetChannels(Ac3SyncFrame* f) { f->channels = kChannelsByAcmod[f->acmod] + (f->lfe ? 1 : 0); }

bool ReadAc3(CExpGolombReader& bits, Ac3SyncFrame* f) {
    DWORD fscod = 0;
    DWORD skip = 0;
    if (!bits.SkipBits(32) || !bits.ReadBits(2, &fscod) || !bits.ReadBits(6, &f->frmsizecod) ||
        !bits.ReadBits(5, &f->bsid) || !bits.SkipBits(3) || !bits.ReadBits(3, &f->acmod)) {
        return false;
    }
    if (fscod == 3 || f->frmsizecod > 37) return false;
    // Centre mix level with three front channels, surround mix level with surround
    // channels, Dolby Surround mode for 2/0.
    if ((f->acmod & 1) != 0 && f->acmod != 1) skip += 2;
    if ((f->acmod & 4) != 0) skip += 2;
    if (f->acmod == 2) skip += 2;
    if (!bits.SkipBits(skip) || !bits.ReadFlag(&f->lfe)) return false;
    const FrameSizeRow& row = kFrameSizes[f->frmsizecod / 2];
    const DWORD words = row.words[fscod] + (fscod == 1 ? (f->frmsizecod & 1) : 0);
    f->kind = Ac3Kind::Ac3;
    f->rate = kRates[fscod];
    f->frameBytes = words * 2;
    f->samples = kAc3Blocks * kSamplesPerBlock;
    f->bitrate = row.kbps * 1000u;
    SetChannels(f);
    return true;
}

bool ReadEac3(CExpGolombReader& bits, Ac3SyncFrame* f) {
    DWORD frmsiz = 0;
    DWORD fscod = 0;
    DWORD code = 0;
    if (!bits.ReadBits(2, &f->streamType) || !bits.ReadBits(3, &f->substreamId) || !bits.ReadBits(11, &frmsiz) ||
        !bits.ReadBits(2, &fscod) || !bits.ReadBits(2, &code) || !bits.ReadBits(3, &f->acmod) ||
        !bits.ReadFlag(&f->lfe) || !bits.ReadBits(5, &f->bsid)) {
        return false;
    }
    if (f->streamType == 3) return false;
    DWORD blocks = kAc3Blocks;
    if (fscod == 3) {
        if (code == 3) return false;  // fscod2 3 is reserved
        f->rate = kHalfRates[code];
    } else {
        f->rate = kRates[fscod];
        blocks = kBlocksByCode[code];
    }
    f->kind = Ac3Kind::Eac3;
    f->frameBytes = (frmsiz + 1) * 2;
    f->samples = blocks * kSamplesPerBlock;
    f->bitrate = static_cast<DWORD>(static_cast<ULONGLONG>(f->frameBytes) * 8 * f->rate / f->samples);
    SetChannels(f);
    return true;
}

}  // namespace

HRESULT ReadAc3SyncFrame(const BYTE* data, size_t size, Ac3SyncFrame* frame) {
    if (data == nullptr || frame == nullptr) return E_POINTER;
    // The bit stream id sits at the same place in both headers: bits 40..44.
    if (size < 6) return VFW_E_INVALID_FILE_FORMAT;
    const DWORD sync = static_cast<DWORD>(data[0]) << 8 | data[1];
    const DWORD bsid = data[5] >> 3;
    if (sync != kSyncWord) return VFW_E_INVALID_FILE_FORMAT;
    CExpGolombReader bits(data, size);
    Ac3SyncFrame f;
    bool ok = false;
    if (bsid <= kMaxAc3Bsid) {
        ok = ReadAc3(bits, &f);
    } else if (bsid >= kMinEac3Bsid && bsid <= kMaxEac3Bsid) {
        ok = bits.SkipBits(16) && ReadEac3(bits, &f);
    }
    if (!ok) return VFW_E_INVALID_FILE_FORMAT;
    *frame = f;
    return S_OK;
}
