// The audio descriptor: reads the FLV audio tag byte and, for MP3, the first MPEG
// audio frame header, into a ready-made wave format block.
#include "formats/audio_format.h"

#include <cstring>
#include <new>

#include "com/dmx_trace.h"
#include "formats/bit_reader.h"

namespace {

constexpr LONG kSoundPcmPlatform = 0;
constexpr LONG kSoundMp3 = 2;
constexpr LONG kSoundPcmLittle = 3;
constexpr LONG kSoundAac = 10;
// The largest raw frame: 6144 bits per channel, for up to 8 channels.
constexpr LONG kAacMaxFrameBytes = 768 * 8;
constexpr LONG kSoundEx = kFlvSoundFormatExHeader;
// An Enhanced FLV descriptor reads whole payloads (below 16 MiB by the 24-bit size).
constexpr size_t kWholePayload = 0xFFFFFF;

// By the 2-bit FLV rate code.
constexpr DWORD kFlvSoundRates[4] = {5512, 11025, 22050, 44100};

// By sampling-frequency index, for ID 0 (MPEG-2), ID 1 (MPEG-1) and MPEG 2.5
// (ID 0 with the last sync bit 0).
constexpr DWORD kMpeg2Rates[3] = {22050, 24000, 16000};
constexpr DWORD kMpeg1Rates[3] = {44100, 48000, 32000};
constexpr DWORD kMpeg25Rates[3] = {11025, 12000, 8000};

// ISO/IEC 11172-3 bitrates in kbit/s by layer (I, II, III) and index 0..14; index 0
// is free format. The MPEG-1 tables serve every ID.
constexpr WORD kMpeg1Bitrates[3][15] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
};

// By the 2-bit mode field: stereo, joint stereo, dual channel, single channel.
constexpr WORD kModeFlags[4] = {ACM_MPEG_STEREO, ACM_MPEG_JOINTSTEREO, ACM_MPEG_DUALCHANNEL, ACM_MPEG_SINGLECHANNEL};

constexpr DWORD kLayerCodeI = 3;
constexpr DWORD kLayerCodeII = 2;
constexpr DWORD kModeSingleChannel = 3;
// The audio byte and the four bytes of an MPEG audio frame header.
constexpr size_t kMpegHeaderBytes = 5;

// The fields of an MPEG audio frame header, most significant bit first.
struct MpegHeader {
    DWORD sync;
    DWORD id;
    DWORD layerCode;
    DWORD protection;
    DWORD bitrateIndex;
    DWORD rateIndex;
    DWORD padding;
    DWORD privateBit;
    DWORD mode;
    DWORD modeExtension;
    DWORD copyright;
    DWORD original;
    DWORD emphasis;
};

#define RETURN_IF_NOT_OK(expr)       \
    do {                             \
        const HRESULT hr_ = (expr);  \
        if (hr_ != S_OK) return hr_; \
    } while (0)

// Reserved values (layer code 0, bitrate index 15, sampling-frequency index 3) make
// the header incomplete, tested right after each field.
HRESULT ReadMpegHeader(CBitReader& bits, MpegHeader* h) {
    RETURN_IF_NOT_OK(bits.ReadBits(12, &h->sync));  // not tested: no sync search is made
    RETURN_IF_NOT_OK(bits.ReadBits(1, &h->id));
    RETURN_IF_NOT_OK(bits.ReadBits(2, &h->layerCode));
    if (h->layerCode == 0) return S_FORMAT_INCOMPLETE;
    RETURN_IF_NOT_OK(bits.ReadBits(1, &h->protection));
    RETURN_IF_NOT_OK(bits.ReadBits(4, &h->bitrateIndex));
    if (h->bitrateIndex == 15) return S_FORMAT_INCOMPLETE;
    RETURN_IF_NOT_OK(bits.ReadBits(2, &h->rateIndex));
    if (h->rateIndex == 3) return S_FORMAT_INCOMPLETE;
    RETURN_IF_NOT_OK(bits.ReadBits(1, &h->padding));
    RETURN_IF_NOT_OK(bits.ReadBits(1, &h->privateBit));
    RETURN_IF_NOT_OK(bits.ReadBits(2, &h->mode));
    RETURN_IF_NOT_OK(bits.ReadBits(2, &h->modeExtension));
    RETURN_IF_NOT_OK(bits.ReadBits(1, &h->copyright));
    RETURN_IF_NOT_OK(bits.ReadBits(1, &h->original));
    RETURN_IF_NOT_OK(bits.ReadBits(2, &h->emphasis));
    return S_OK;
}

DWORD SamplingRate(const MpegHeader& h) {
    if (h.id == 1) return kMpeg1Rates[h.rateIndex];
    // MPEG 2.5 clears the last of the twelve sync bits.
    return (h.sync & 1) == 0 ? kMpeg25Rates[h.rateIndex] : kMpeg2Rates[h.rateIndex];
}

// The samples in one Layer III frame: MPEG-2 and 2.5 frames hold half as many.
constexpr DWORD kLayerIIISamplesMpeg1 = 1152;
constexpr DWORD kLayerIIISamplesMpeg2 = 576;

// MPEGLAYER3WAVEFORMAT.nBlockSize: the length in bytes of one frame without padding,
// its samples' share of the bitrate (144 x bitrate / rate for MPEG-1, 72 x for MPEG-2
// and 2.5). Never 0 (a decoder divides by it; a free-format stream of unknown
// bitrate gets 1) and at most what the field holds.
WORD Layer3BlockSize(DWORD frameSamples, DWORD bitrate, DWORD rate) {
    const ULONGLONG bytes = rate == 0 ? 0 : static_cast<ULONGLONG>(frameSamples / 8) * bitrate / rate;
    return bytes == 0 ? 1 : bytes > 0xFFFF ? 0xFFFF : static_cast<WORD>(bytes);
}

// Layer code 3, 2, 1 is Layer I, II, III.
DWORD TableBitrate(const MpegHeader& h) { return kMpeg1Bitrates[3 - h.layerCode][h.bitrateIndex] * 1000u; }

}  // namespace

CFlvAudioFormat::CFlvAudioFormat() : CFlvStreamFormat(kFlvTagAudio) { Reset(); }

void CFlvAudioFormat::Reset() {
    soundFormat_ = -1;
    std::memset(&wave_, 0, sizeof wave_);
    aac_ = AacConfig{};
    aacConfigBytes_.clear();
    aacStatus_ = S_OK;
    ex_.Reset();
    exStatus_ = S_FORMAT_INCOMPLETE;
}

size_t CFlvAudioFormat::FormatBytes(const FlvTagHeader& header, const BYTE* data, size_t size) const {
    if (data == nullptr || size == 0) return 1;
    switch (data[0] >> 4) {
    case kSoundMp3:
        return kMpegHeaderBytes;
    case kSoundEx:
        return header.dataSize;  // a multitrack tag's track list runs through it
    case kSoundAac:
        // A config longer than any real one is refused unread.
        if (size < kAacPacketHeaderBytes || data[1] != kAacPacketConfig ||
            header.dataSize > kAacPacketHeaderBytes + kAacMaxConfigBytes) {
            return kAacPacketHeaderBytes;
        }
        return kAacPacketHeaderBytes + kAacMaxConfigBytes;
    default:
        return 1;
    }
}

HRESULT CFlvAudioFormat::ReadFormat(const FlvTagHeader& header, const BYTE* data, size_t size, DWORD tagDurationMs) {
    if (data == nullptr && size != 0) return E_POINTER;
    if (header.dataSize == 0) return S_FORMAT_INCOMPLETE;
    if (size == 0) return S_FALSE;  // the file ends before the audio byte
    const BYTE tagByte = data[0];
    soundFormat_ = tagByte >> 4;
    WAVEFORMATEX& wfx = wave_.wfx;
    if (soundFormat_ == kSoundAac) return ReadAacFirstTag(header, data, size);
    if (soundFormat_ == kSoundEx) return ReadExTag(header, data, size);
    if (soundFormat_ == kSoundPcmPlatform || soundFormat_ == kSoundPcmLittle) {
        wfx.wFormatTag = WAVE_FORMAT_PCM;
    } else if (soundFormat_ != kSoundMp3) {
        return VFW_E_UNSUPPORTED_AUDIO;
    }
    // Sound rate (2 bits), sound size (1 bit: 16-bit), sound type (1 bit: stereo).
    wfx.nChannels = (tagByte & 0x01) ? 2 : 1;
    wfx.nSamplesPerSec = kFlvSoundRates[(tagByte >> 2) & 0x03];
    wfx.wBitsPerSample = (tagByte & 0x02) ? 16 : 8;
    wfx.cbSize = 0;
    wfx.nBlockAlign = static_cast<WORD>(wfx.nChannels * wfx.wBitsPerSample / 8);
    wfx.nAvgBytesPerSec = wfx.nSamplesPerSec * wfx.nChannels * wfx.wBitsPerSample / 8;
    if (soundFormat_ == kSoundMp3) return ReadMpeg1AudioHeader(header, data + 1, size - 1, tagDurationMs);
    return S_OK;
}

FlvStreamGap CFlvAudioFormat::Gap() const {
    const FlvCodecLabel label{FlvCodecLabel::Kind::kCodecId, static_cast<DWORD>(soundFormat_)};
    switch (soundFormat_) {
    case -1:
    case kSoundPcmPlatform:
    case kSoundMp3:
    case kSoundPcmLittle:
        return {};
    case kSoundAac:
        return aacStatus_ == S_OK ? FlvStreamGap{} : FlvStreamGap{FlvNoPinReason::kNoAacConfig, label};
    case kSoundEx:
        if (exStatus_ == S_OK) return {};
        if (ex_.Gap().reason != FlvNoPinReason::kNone) return ex_.Gap();
        // The stream ended before its track was described.
        return {ex_.Fourcc() == kFlvFourccAac ? FlvNoPinReason::kNoAacConfig : FlvNoPinReason::kNoCodecConfig,
                {FlvCodecLabel::Kind::kFourcc, ex_.Fourcc()}};
    default:
        return {FlvNoPinReason::kUnsupportedCodec, label};
    }
}

// The first AAC tag must be the config. Whatever is wrong with it is no failure of
// the scan: the status says it and the stream gets no media type. The FLV rate and
// channel bits are not used: the config says what the stream is.
HRESULT CFlvAudioFormat::ReadAacFirstTag(const FlvTagHeader& header, const BYTE* data, size_t size) {
    const HRESULT hr = ReadAacConfigTag(header, data, size);
    // A failure (out of memory) is passed on; only a missing or malformed config
    // leaves the stream without a pin.
    if (FAILED(hr) && hr != VFW_E_INVALID_FILE_FORMAT) return hr;
    if (hr == S_FALSE) {
        DmxTrace("\n(FLVDmx)ReadFormat: no AAC config before the first audio frame");
    } else if (hr != S_OK) {
        DmxTrace("\n(FLVDmx)ReadFormat: the AAC config does not parse: 0x%08X", static_cast<unsigned>(hr));
    }
    aacStatus_ = hr == S_OK ? S_OK : FAILED(hr) ? hr : VFW_E_INVALID_FILE_FORMAT;
    if (aacStatus_ == S_OK) FillAac();
    return S_OK;
}

// S_OK with the config read; S_FALSE for another packet type; S_FORMAT_INCOMPLETE
// for a payload without config bytes; VFW_E_INVALID_FILE_FORMAT for one too long,
// malformed or cut by the end of the file; E_OUTOFMEMORY.
HRESULT CFlvAudioFormat::ReadAacConfigTag(const FlvTagHeader& header, const BYTE* data, size_t size) {
    const BYTE* config = nullptr;
    DWORD length = 0;
    AacConfig parsed;
    RETURN_IF_NOT_OK(ParseAacConfigTag(header, data, size, &parsed, &config, &length));
    try {
        aacConfigBytes_.assign(config, config + length);
    } catch (const std::bad_alloc&) {
        aacConfigBytes_.clear();
        return E_OUTOFMEMORY;
    }
    aac_ = parsed;
    return S_OK;
}

// ReadAacConfigTag's results, with the parsed config and where its bytes are in data;
// nothing of the descriptor changes.
HRESULT CFlvAudioFormat::ParseAacConfigTag(const FlvTagHeader& header, const BYTE* data, size_t size, AacConfig* parsed,
                                           const BYTE** config, DWORD* length) {
    if (header.dataSize < kAacPacketHeaderBytes) return S_FORMAT_INCOMPLETE;
    if (size < kAacPacketHeaderBytes) return VFW_E_INVALID_FILE_FORMAT;
    if (data[1] != kAacPacketConfig) return S_FALSE;
    *length = header.dataSize - kAacPacketHeaderBytes;
    if (*length == 0) return S_FORMAT_INCOMPLETE;
    if (*length > kAacMaxConfigBytes) return VFW_E_INVALID_FILE_FORMAT;
    if (size - kAacPacketHeaderBytes < *length) return VFW_E_INVALID_FILE_FORMAT;
    *config = data + kAacPacketHeaderBytes;
    return ReadAacConfig(*config, *length, parsed);
}

void CFlvAudioFormat::FillAac() { AacWaveFormat(aac_, aacConfigBytes_.size(), &wave_.wfx); }

// The rate and channels as they are put out; the byte rate is the largest the
// frames can carry (6144 bits per channel per 1024 core samples).
void CFlvAudioFormat::AacWaveFormat(const AacConfig& aac, size_t configBytes, WAVEFORMATEX* format) {
    WAVEFORMATEX& wfx = *format;
    std::memset(format, 0, sizeof *format);
    wfx.wFormatTag = WAVE_FORMAT_RAW_AAC1;
    wfx.nChannels = static_cast<WORD>(aac.channels);
    wfx.nSamplesPerSec = aac.rate;
    wfx.wBitsPerSample = 16;
    wfx.nBlockAlign = 1;
    const ULONGLONG bytesPerSec = static_cast<ULONGLONG>(aac.coreRate) * 768 * aac.coreChannels / 1024;
    wfx.nAvgBytesPerSec = bytesPerSec > 0x7FFFFFFFu ? 0x7FFFFFFFu : static_cast<DWORD>(bytesPerSec);
    wfx.cbSize = static_cast<WORD>(configBytes);
}

HRESULT CFlvAudioFormat::ReadMpeg1AudioHeader(const FlvTagHeader& header, const BYTE* data, size_t size,
                                              DWORD tagDurationMs) {
    // The frame header must start right after the FLV audio byte; fewer bytes than
    // asked for mean the end of the file cut it.
    const bool cut = size < (header.dataSize - 1 < kMpegHeaderBytes - 1 ? header.dataSize - 1 : kMpegHeaderBytes - 1);
    CBitReader bits(data, size, cut ? header.dataSize - 1 : size);
    MpegHeader h;
    RETURN_IF_NOT_OK(ReadMpegHeader(bits, &h));
    if (h.layerCode == kLayerCodeI || h.layerCode == kLayerCodeII) {
        FillLayerIorII(h.layerCode == kLayerCodeI, h.mode, SamplingRate(h), TableBitrate(h));
        wave_.fwHeadModeExt = static_cast<WORD>(1u << h.modeExtension);
        wave_.wHeadEmphasis = static_cast<WORD>(h.emphasis);
        wave_.fwHeadFlags = static_cast<WORD>(
            ACM_MPEG_ID_MPEG1 | (h.protection ? ACM_MPEG_PROTECTIONBIT : 0) | (h.original ? ACM_MPEG_ORIGINALHOME : 0) |
            (h.copyright ? ACM_MPEG_COPYRIGHT : 0) | (h.privateBit ? ACM_MPEG_PRIVATEBIT : 0));
        return S_OK;
    }
    FillLayerIII(h.mode, SamplingRate(h), MeasuredBitrate(TableBitrate(h), header.dataSize, tagDurationMs),
                 h.id == 1 ? kLayerIIISamplesMpeg1 : kLayerIIISamplesMpeg2);
    return S_OK;
}

void CFlvAudioFormat::FillLayerIorII(bool layerI, DWORD mode, DWORD rate, DWORD bitrate) {
    WAVEFORMATEX& wfx = wave_.wfx;
    wfx.wFormatTag = WAVE_FORMAT_MPEG;
    wfx.nChannels = mode == kModeSingleChannel ? 1 : 2;
    wfx.nSamplesPerSec = rate;
    wave_.fwHeadLayer = layerI ? ACM_MPEG_LAYER1 : ACM_MPEG_LAYER2;
    wave_.dwHeadBitrate = bitrate;
    wfx.nAvgBytesPerSec = bitrate / 8;
    wave_.fwHeadMode = kModeFlags[mode];
    wave_.dwPTSLow = 0;
    wave_.dwPTSHigh = 0;
    wfx.cbSize = sizeof(MPEG1WAVEFORMAT) - sizeof(WAVEFORMATEX);
    wfx.wBitsPerSample = 0;
    if (bitrate == 0) {
        wfx.nBlockAlign = 1;
    } else {
        wfx.nBlockAlign = static_cast<WORD>(layerI ? (bitrate * 12 / rate) * 4 : bitrate * 144 / rate);
    }
}

// The bitrate of the first tag's bytes after the audio byte over its duration, which
// replaces the header's when the duration is known. Worked out in 64 bits and kept
// to the positive 32-bit range, so a large tag over a short time cannot wrap it.
DWORD CFlvAudioFormat::MeasuredBitrate(DWORD tableBitrate, DWORD dataSize, DWORD tagDurationMs) {
    if (tagDurationMs == 0) return tableBitrate;
    const ULONGLONG bytes = dataSize == 0 ? 0 : dataSize - 1;
    ULONGLONG measured = bytes * 8000 / tagDurationMs;
    if (measured > 0x7FFFFFFFu) measured = 0x7FFFFFFFu;
    if (measured != tableBitrate) {
        DmxTrace("\n(FLVDmx)ReadMpeg1AudioHeader: bitrate was corrected from %dbps to %dbps!",
                 static_cast<int>(tableBitrate), static_cast<int>(measured));
    }
    return static_cast<DWORD>(measured);
}

void CFlvAudioFormat::FillLayerIII(DWORD mode, DWORD rate, DWORD bitrate, DWORD frameSamples) {
    WAVEFORMATEX& wfx = wave_.wfx;
    wfx.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
    wfx.nChannels = mode == kModeSingleChannel ? 1 : 2;
    wfx.nSamplesPerSec = rate;
    wfx.nAvgBytesPerSec = bitrate / 8;
    wfx.nBlockAlign = 1;
    wfx.wBitsPerSample = 0;
    wfx.cbSize = sizeof(MPEGLAYER3WAVEFORMAT) - sizeof(WAVEFORMATEX);
    // The Layer III fields overlay the MPEG1WAVEFORMAT's; bytes 30 to 39 stay as
    // they are.
    MPEGLAYER3WAVEFORMAT layer3;
    std::memcpy(&layer3, &wave_, sizeof layer3);
    layer3.wID = MPEGLAYER3_ID_MPEG;
    layer3.fdwFlags = MPEGLAYER3_FLAG_PADDING_OFF;
    layer3.nBlockSize = Layer3BlockSize(frameSamples, bitrate, rate);
    layer3.nFramesPerBlock = 1;
    layer3.nCodecDelay = 1393;
    std::memcpy(&wave_, &layer3, sizeof layer3);
}

HRESULT CFlvAudioFormat::GetMediaType(int index, AM_MEDIA_TYPE* mediaType) {
    if (index != 0) return VFW_S_NO_MORE_ITEMS;
    if (soundFormat_ == kSoundAac) return GetAacMediaType(mediaType);
    // MP3 by FourCC has the classic MP3 type.
    const bool exMp3 = soundFormat_ == kSoundEx && exStatus_ == S_OK && ex_.Fourcc() == kFlvFourccMp3;
    if (soundFormat_ == kSoundEx && !exMp3) return GetExMediaType(mediaType);
    if (soundFormat_ != kSoundPcmPlatform && soundFormat_ != kSoundPcmLittle && soundFormat_ != kSoundMp3 && !exMp3) {
        return VFW_E_UNSUPPORTED_AUDIO;
    }
    if (mediaType == nullptr) return E_POINTER;
    const bool mpeg = soundFormat_ == kSoundMp3 || exMp3;
    const bool layerIorII = mpeg && wave_.wfx.wFormatTag == WAVE_FORMAT_MPEG;
    const ULONG size = !mpeg        ? sizeof(WAVEFORMATEX)
                       : layerIorII ? sizeof(MPEG1WAVEFORMAT)
                                    : sizeof(MPEGLAYER3WAVEFORMAT);
    auto* block = static_cast<BYTE*>(CoTaskMemAlloc(size));
    if (block == nullptr) return E_OUTOFMEMORY;
    std::memcpy(block, &wave_, size);

    std::memset(mediaType, 0, sizeof(AM_MEDIA_TYPE));
    mediaType->majortype = MEDIATYPE_Audio;
    mediaType->formattype = FORMAT_WaveFormatEx;
    mediaType->cbFormat = size;
    mediaType->pbFormat = block;
    if (mpeg) {
        mediaType->subtype = layerIorII ? MEDIASUBTYPE_MPEG1AudioPayload : FourccGuid(WAVE_FORMAT_MPEGLAYER3);
        mediaType->bTemporalCompression = TRUE;
        mediaType->bFixedSizeSamples = TRUE;
        mediaType->lSampleSize = 1;
    } else {
        // One second of audio per sample; a size of 0 means variable-size samples.
        mediaType->subtype = MEDIASUBTYPE_PCM;
        mediaType->lSampleSize = wave_.wfx.nAvgBytesPerSec;
        mediaType->bFixedSizeSamples = mediaType->lSampleSize != 0 ? TRUE : FALSE;
    }
    return S_OK;
}

size_t CFlvAudioFormat::TagBytes() const {
    return soundFormat_ == kSoundAac ? kAacPacketHeaderBytes : soundFormat_ == kSoundEx ? kWholePayload : 0;
}

HRESULT CFlvAudioFormat::DescribeTag(const FlvTagHeader& header, const BYTE* data, size_t size, FlvTagSample* sample) {
    if (sample == nullptr) return E_POINTER;
    *sample = FlvTagSample{};
    if (data == nullptr && size != 0) return E_POINTER;
    if (soundFormat_ == kSoundEx) {
        ex_.DescribeTag(data, size, sample);
        return S_OK;
    }
    if (soundFormat_ != kSoundAac) return S_OK;
    sample->leftOut = static_cast<LONG>(kAacPacketHeaderBytes);
    const bool whole = header.dataSize >= kAacPacketHeaderBytes && size >= kAacPacketHeaderBytes;
    sample->deliver = whole && data[1] == kAacPacketRaw;
    sample->describesFormat = whole && data[1] == kAacPacketConfig;
    return S_OK;
}

HRESULT CFlvAudioFormat::GetAacMediaType(AM_MEDIA_TYPE* mediaType) {
    if (aacStatus_ != S_OK) return aacStatus_;
    if (aacConfigBytes_.empty()) return VFW_E_INVALID_FILE_FORMAT;
    return AacMediaType(wave_.wfx, aacConfigBytes_.data(), aacConfigBytes_.size(), mediaType);
}

// A config met after the first: the type it gives, built as GetMediaType builds the
// first one's, with nothing of the descriptor changed.
HRESULT CFlvAudioFormat::MediaTypeOfTag(const FlvTagHeader& header, const BYTE* data, size_t size,
                                        AM_MEDIA_TYPE* mediaType) {
    if (soundFormat_ == kSoundEx) return ExMediaTypeOfTag(data, size, mediaType);
    if (soundFormat_ != kSoundAac) return E_NOTIMPL;
    if (data == nullptr && size != 0) return E_POINTER;
    const BYTE* config = nullptr;
    DWORD length = 0;
    AacConfig parsed;
    const HRESULT hr = ParseAacConfigTag(header, data, size, &parsed, &config, &length);
    if (hr != S_OK) return FAILED(hr) ? hr : VFW_E_INVALID_FILE_FORMAT;
    WAVEFORMATEX wfx;
    AacWaveFormat(parsed, length, &wfx);
    return AacMediaType(wfx, config, length, mediaType);
}

HRESULT CFlvAudioFormat::AacMediaType(const WAVEFORMATEX& wfx, const BYTE* config, size_t length,
                                      AM_MEDIA_TYPE* mediaType) {
    if (mediaType == nullptr) return E_POINTER;
    const ULONG size = static_cast<ULONG>(sizeof(WAVEFORMATEX) + length);
    auto* block = static_cast<BYTE*>(CoTaskMemAlloc(size));
    if (block == nullptr) return E_OUTOFMEMORY;
    std::memcpy(block, &wfx, sizeof(WAVEFORMATEX));
    std::memcpy(block + sizeof(WAVEFORMATEX), config, length);
    std::memset(mediaType, 0, sizeof(AM_MEDIA_TYPE));
    mediaType->majortype = MEDIATYPE_Audio;
    mediaType->subtype = MEDIASUBTYPE_RAW_AAC1;
    mediaType->formattype = FORMAT_WaveFormatEx;
    mediaType->bTemporalCompression = FALSE;
    mediaType->bFixedSizeSamples = FALSE;
    mediaType->lSampleSize = 0;
    mediaType->cbFormat = size;
    mediaType->pbFormat = block;
    return S_OK;
}

// One second of audio, within the bounds every descriptor keeps; for AAC the
// largest raw frame.
LONG CFlvAudioFormat::MaxSampleSize() {
    if (IsAac()) return kAacMaxFrameBytes;
    if (IsEnhanced() && ex_.Fourcc() != kFlvFourccMp3) return ex_.Type().maxSampleSize;
    const DWORD size = wave_.wfx.nAvgBytesPerSec;
    return size > static_cast<DWORD>(kFlvMaxSampleSize) ? kFlvMaxSampleSize : static_cast<LONG>(size);
}

// Enhanced FLV: each audio tag in turn until the pin's track is described (the scan
// offers them while the answer is S_FORMAT_INCOMPLETE). A FourCC, packet type or
// configuration the filter cannot play leaves the stream without a pin; the scan
// goes on either way. A payload cut by the end of the file is read as far as it goes.
HRESULT CFlvAudioFormat::ReadExTag(const FlvTagHeader&, const BYTE* data, size_t size) {
    if (exStatus_ != S_FORMAT_INCOMPLETE) return exStatus_ == S_OK ? S_OK : VFW_E_UNSUPPORTED_AUDIO;
    HRESULT hr = ex_.ReadTag(data, size);
    if (hr == S_OK) hr = SettleExTrack(data);
    if (FAILED(hr) && hr != VFW_E_UNSUPPORTED_AUDIO) return hr;
    if (hr == VFW_E_UNSUPPORTED_AUDIO) {
        DmxTrace("\n(FLVDmx)ReadFormat: Enhanced FLV audio without a pin: reason %u, FourCC 0x%08X",
                 static_cast<unsigned>(Gap().reason), static_cast<unsigned>(ex_.Fourcc()));
    }
    exStatus_ = hr;
    return hr;
}

// AAC and MP3 by FourCC go the classic formats' ways: the AudioSpecificConfig of the
// SequenceStart, the frame header of the first frame.
HRESULT CFlvAudioFormat::SettleExTrack(const BYTE* data) {
    const ::ExTrack& body = ex_.ConfigBody();
    const BYTE* bytes = data + body.offset;
    if (ex_.Fourcc() == kFlvFourccAac) {
        AacConfig config;
        if (body.size > kAacMaxConfigBytes || ReadAacConfig(bytes, body.size, &config) != S_OK) {
            aacStatus_ = VFW_E_INVALID_FILE_FORMAT;
            return VFW_E_UNSUPPORTED_AUDIO;
        }
        try {
            aacConfigBytes_.assign(bytes, bytes + body.size);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        aac_ = config;
        aacStatus_ = S_OK;
        FillAac();
        return S_OK;
    }
    if (ex_.Fourcc() == kFlvFourccMp3) {
        FlvTagHeader frame{};
        frame.dataSize = static_cast<DWORD>(body.size + 1);  // as if after a classic audio byte
        const HRESULT hr = ReadMpeg1AudioHeader(frame, bytes, body.size, 0);
        if (hr == S_OK) return S_OK;
        return FAILED(hr) && hr != VFW_E_INVALID_FILE_FORMAT ? hr : VFW_E_UNSUPPORTED_AUDIO;
    }
    return S_OK;
}

HRESULT CFlvAudioFormat::GetExMediaType(AM_MEDIA_TYPE* mediaType) {
    if (exStatus_ != S_OK) return VFW_E_UNSUPPORTED_AUDIO;
    if (ex_.Fourcc() == kFlvFourccAac) return GetAacMediaType(mediaType);
    if (mediaType == nullptr) return E_POINTER;
    const ExAudioType& type = ex_.Type();
    if (type.format.empty()) return VFW_E_UNSUPPORTED_AUDIO;
    auto* block = static_cast<BYTE*>(CoTaskMemAlloc(static_cast<ULONG>(type.format.size())));
    if (block == nullptr) return E_OUTOFMEMORY;
    std::memcpy(block, type.format.data(), type.format.size());
    std::memset(mediaType, 0, sizeof(AM_MEDIA_TYPE));
    mediaType->majortype = MEDIATYPE_Audio;
    mediaType->subtype = type.subtype;
    mediaType->formattype = FORMAT_WaveFormatEx;
    mediaType->bTemporalCompression = FALSE;
    mediaType->bFixedSizeSamples = FALSE;
    mediaType->lSampleSize = 0;
    mediaType->cbFormat = static_cast<ULONG>(type.format.size());
    mediaType->pbFormat = block;
    return S_OK;
}

// A new SequenceStart of the track: Opus and FLAC give their type, AAC its config.
HRESULT CFlvAudioFormat::ExMediaTypeOfTag(const BYTE* data, size_t size, AM_MEDIA_TYPE* mediaType) {
    if (exStatus_ != S_OK) return E_NOTIMPL;
    if (mediaType == nullptr || (data == nullptr && size != 0)) return E_POINTER;
    ::ExTrack track;
    if (ex_.FindSequenceStart(data, size, &track) != S_OK) return VFW_E_INVALID_FILE_FORMAT;
    const BYTE* body = data + track.offset;
    if (ex_.Fourcc() == kFlvFourccAac) {
        AacConfig config;
        if (track.size > kAacMaxConfigBytes || ReadAacConfig(body, track.size, &config) != S_OK) {
            return VFW_E_INVALID_FILE_FORMAT;
        }
        WAVEFORMATEX wfx;
        AacWaveFormat(config, track.size, &wfx);
        return AacMediaType(wfx, body, track.size, mediaType);
    }
    ExAudioType type;
    const HRESULT hr = CExAudioTrack::TypeOfConfig(ex_.Fourcc(), body, track.size, &type);
    if (hr != S_OK) return FAILED(hr) ? hr : VFW_E_INVALID_FILE_FORMAT;
    CFlvAudioFormat changed;
    changed.soundFormat_ = kSoundEx;
    changed.exStatus_ = S_OK;
    changed.ex_ = ex_;
    changed.ex_.SetType(std::move(type));
    return changed.GetExMediaType(mediaType);
}
