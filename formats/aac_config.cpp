// The AudioSpecificConfig fields: object type (5 bits, 31 escapes to 32 + 6 bits),
// frequency index (4 bits, 15 escapes to a 24-bit rate), channel configuration (4
// bits); for explicit SBR (type 5) or PS (29) the extension frequency and the core's
// object type follow. After an AAC core's GASpecificConfig the optional sync
// extension 0x2B7 signals SBR, and 0x548 within it PS.
#include "formats/aac_config.h"

#include "formats/exp_golomb_reader.h"

namespace {

constexpr DWORD kRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
constexpr DWORD kChannelsByConfig[8] = {0, 1, 2, 3, 4, 5, 6, 8};

constexpr DWORD kTypeAacLc = 2;
constexpr DWORD kTypeSbr = 5;
constexpr DWORD kTypePs = 29;
constexpr DWORD kSyncSbr = 0x2B7;
constexpr DWORD kSyncPs = 0x548;

bool ReadObjectType(CExpGolombReader& bits, DWORD* type) {
    if (!bits.ReadBits(5, type)) return false;
    if (*type != 31) return true;
    DWORD more = 0;
    if (!bits.ReadBits(6, &more)) return false;
    *type = 32 + more;
    return true;
}

bool ReadRate(CExpGolombReader& bits, DWORD* rate) {
    DWORD index = 0;
    if (!bits.ReadBits(4, &index)) return false;
    if (index == 15) return bits.ReadBits(24, rate) && *rate != 0;
    if (index > 12) return false;
    *rate = kRates[index];
    return true;
}

// The GASpecificConfig of the AAC object types that have one with a channel
// configuration other than 0: frame length, core coder delay, extension flag.
bool SkipGaSpecificConfig(CExpGolombReader& bits, DWORD objectType) {
    bool dependsOnCore = false;
    bool extension = false;
    if (!bits.SkipBits(1) || !bits.ReadFlag(&dependsOnCore)) return false;
    if (dependsOnCore && !bits.SkipBits(14)) return false;
    if (!bits.ReadFlag(&extension)) return false;
    if (objectType == 6 || objectType == 20) return bits.SkipBits(3);  // layer number
    return true;
}

// The backward-compatible signalling after the core's config; any read that runs
// short simply means no signalling.
void ReadSyncExtension(CExpGolombReader& bits, AacConfig* c) {
    DWORD sync = 0;
    DWORD type = 0;
    bool present = false;
    if (bits.BitsLeft() < 16 || !bits.ReadBits(11, &sync) || sync != kSyncSbr) return;
    if (!ReadObjectType(bits, &type) || type != kTypeSbr || !bits.ReadFlag(&present) || !present) return;
    DWORD rate = 0;
    if (!ReadRate(bits, &rate)) return;
    c->sbr = true;
    c->rate = rate;
    if (bits.BitsLeft() >= 12 && bits.ReadBits(11, &sync) && sync == kSyncPs && bits.ReadFlag(&present)) {
        c->ps = present;
    }
}

}  // namespace

[[nodiscard]] HRESULT ReadAacConfig(const BYTE* data, size_t size, AacConfig* config) {
    if (data == nullptr || config == nullptr) return E_POINTER;
    CExpGolombReader bits(data, size);
    AacConfig c;
    DWORD channelConfig = 0;
    if (!ReadObjectType(bits, &c.objectType) || !ReadRate(bits, &c.coreRate) || !bits.ReadBits(4, &channelConfig)) {
        return VFW_E_INVALID_FILE_FORMAT;
    }
    c.rate = c.coreRate;
    const bool explicitSbr = c.objectType == kTypeSbr || c.objectType == kTypePs;
    if (explicitSbr) {
        c.sbr = true;
        c.ps = c.objectType == kTypePs;
        if (!ReadRate(bits, &c.rate) || !ReadObjectType(bits, &c.objectType)) return VFW_E_INVALID_FILE_FORMAT;
    }
    if (channelConfig == 0 || channelConfig >= 8) return VFW_E_INVALID_FILE_FORMAT;
    c.coreChannels = kChannelsByConfig[channelConfig];
    if (!explicitSbr && c.objectType == kTypeAacLc && SkipGaSpecificConfig(bits, c.objectType)) {
        ReadSyncExtension(bits, &c);
    }
    c.channels = c.ps && c.coreChannels == 1 ? 2 : c.coreChannels;
    *config = c;
    return S_OK;
}

DWORD AacFrequencyIndex(DWORD rate) {
    for (DWORD i = 0; i < 13; ++i) {
        if (kRates[i] == rate) return i;
    }
    return 15;
}
