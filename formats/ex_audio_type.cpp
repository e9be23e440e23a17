#include "formats/ex_audio_type.h"

#include <cstring>
#include <new>

#include "formats/ac3_sync_frame.h"
#include "formats/flac_stream_info.h"
#include "formats/opus_head.h"
#include "formats/stream_format.h"

namespace {

// An Opus packet holds at most 48 frames of at most 1275 bytes each (RFC 6716,
// section 3.2.5) plus its table of frame lengths; one per stream.
constexpr LONG kOpusMaxPacketBytes = 48 * 1275 + 2 * 48 + 2;
// An AC-3 frame is at most 3840 bytes, an E-AC-3 one 4096; a tag may carry an
// independent frame with the dependent ones that complete it (up to eight).
constexpr LONG kAc3MaxTagBytes = 8 * 4096;
// A FLAC frame header is at most 16 bytes, a subframe header 5 (with wasted bits),
// the footer 2; a verbatim subframe stores every sample, one bit more for the side
// channel of a stereo pair.
constexpr ULONGLONG kFlacFrameOverhead = 16 + 2;
constexpr ULONGLONG kFlacSubframeOverhead = 5;

HRESULT Fill(const WAVEFORMATEX& wfx, const BYTE* extra, size_t extraSize, ExAudioType* type) {
    try {
        type->format.resize(sizeof(WAVEFORMATEX) + extraSize);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    WAVEFORMATEX header = wfx;
    header.cbSize = static_cast<WORD>(extraSize);
    std::memcpy(type->format.data(), &header, sizeof header);
    if (extraSize != 0) std::memcpy(type->format.data() + sizeof header, extra, extraSize);
    type->rate = wfx.nSamplesPerSec;
    type->channels = wfx.nChannels;
    return S_OK;
}

LONG Bounded(ULONGLONG size) {
    return size > static_cast<ULONGLONG>(kFlvMaxSampleSize) ? kFlvMaxSampleSize : static_cast<LONG>(size);
}

}  // namespace

HRESULT MakeOpusType(const BYTE* head, size_t size, ExAudioType* type) {
    if (type == nullptr || (head == nullptr && size != 0)) return E_POINTER;
    BYTE made[kOpusHeadFamily0Bytes];
    if (size == 0) {
        WriteDefaultOpusHead(2, made);
        head = made;
        size = sizeof made;
    }
    OpusHead h;
    const HRESULT hr = ReadOpusHead(head, size, &h);
    if (hr != S_OK) return hr;
    // The header's own length: the family's fields and the mapping table, nothing after.
    const size_t length = h.mappingFamily == 0 ? kOpusHeadFamily0Bytes : kOpusHeadFamily0Bytes + 2 + h.channels;
    WAVEFORMATEX wfx = {};
    wfx.wFormatTag = WAVE_FORMAT_OPUS;
    wfx.nChannels = static_cast<WORD>(h.channels);
    wfx.nSamplesPerSec = kOpusOutputRate;
    wfx.nBlockAlign = 1;
    type->subtype = FourccGuid(WAVE_FORMAT_OPUS);
    type->maxSampleSize = Bounded(static_cast<ULONGLONG>(kOpusMaxPacketBytes) * h.streamCount);
    return Fill(wfx, head, length, type);
}

HRESULT MakeFlacType(const BYTE* header, size_t size, ExAudioType* type) {
    if (type == nullptr || header == nullptr) return E_POINTER;
    FlacStreamInfo f;
    const HRESULT hr = ReadFlacStreamInfo(header, size, &f);
    if (hr != S_OK) return hr;
    // The decoder gets the marker and one STREAMINFO block, marked as the last.
    BYTE extra[kFlacHeaderBytes];
    std::memcpy(extra, header, kFlacHeaderBytes);
    extra[kFlacMarkerBytes] = 0x80;
    extra[kFlacMarkerBytes + 1] = 0;
    extra[kFlacMarkerBytes + 2] = 0;
    extra[kFlacMarkerBytes + 3] = static_cast<BYTE>(kFlacStreamInfoBytes);
    const ULONGLONG bytesPerSec = static_cast<ULONGLONG>(f.rate) * f.channels * ((f.bitsPerSample + 7) / 8);
    WAVEFORMATEX wfx = {};
    wfx.wFormatTag = WAVE_FORMAT_FLAC;
    wfx.nChannels = static_cast<WORD>(f.channels);
    wfx.nSamplesPerSec = f.rate;
    wfx.nAvgBytesPerSec = bytesPerSec > 0x7FFFFFFFu ? 0x7FFFFFFFu : static_cast<DWORD>(bytesPerSec);
    wfx.nBlockAlign = 1;
    wfx.wBitsPerSample = static_cast<WORD>(f.bitsPerSample);
    type->subtype = FourccGuid(WAVE_FORMAT_FLAC);
    const ULONGLONG verbatimBits = static_cast<ULONGLONG>(f.maxBlockSize) * f.channels * (f.bitsPerSample + 1);
    type->maxSampleSize = Bounded(kFlacFrameOverhead + kFlacSubframeOverhead * f.channels + (verbatimBits + 7) / 8);
    return Fill(wfx, extra, sizeof extra, type);
}

HRESULT MakeAc3Type(bool eac3, const BYTE* frame, size_t size, ExAudioType* type) {
    if (type == nullptr || frame == nullptr) return E_POINTER;
    Ac3SyncFrame f;
    const HRESULT hr = ReadAc3SyncFrame(frame, size, &f);
    if (hr != S_OK) return hr;
    if ((f.kind == Ac3Kind::Eac3) != eac3) return VFW_E_INVALID_FILE_FORMAT;
    WAVEFORMATEX wfx = {};
    wfx.wFormatTag = eac3 ? WAVE_FORMAT_UNKNOWN : WAVE_FORMAT_DVM;
    wfx.nChannels = static_cast<WORD>(f.channels);
    wfx.nSamplesPerSec = f.rate;
    wfx.nAvgBytesPerSec = f.bitrate / 8;
    wfx.nBlockAlign = static_cast<WORD>(f.frameBytes);
    type->subtype = eac3 ? MFAudioFormat_Dolby_DDPlus : MEDIASUBTYPE_DOLBY_AC3;
    type->maxSampleSize = kAc3MaxTagBytes;
    return Fill(wfx, nullptr, 0, type);
}
