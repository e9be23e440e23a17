// The audio stream's format descriptor: PCM (both byte orders), MPEG audio
// (Layers I/II as MPEG1WAVEFORMAT, Layer III as MPEGLAYER3WAVEFORMAT) and AAC (raw
// frames, a WAVEFORMATEX followed by the AudioSpecificConfig); in Enhanced FLV's
// extended header (sound format 9) also Opus, FLAC, AC-3 and E-AC-3 (ex_audio_type.h),
// and AAC and MP3 by FourCC with the same types as without it.
#pragma once

#include <vector>

#include "formats/aac_config.h"
#include "formats/ex_audio_track.h"
#include "formats/stream_format.h"
#include "formats/stream_gap.h"

// The AAC packet types after the FLV audio byte.
constexpr BYTE kAacPacketConfig = 0;
constexpr BYTE kAacPacketRaw = 1;
// The payload bytes before the config or the raw frame.
constexpr DWORD kAacPacketHeaderBytes = 2;
// Longer configs are refused: a real one is 2 to a few dozen bytes.
constexpr DWORD kAacMaxConfigBytes = 1024;

class CFlvAudioFormat : public CFlvStreamFormat {
public:
    CFlvAudioFormat();

    HRESULT GetMediaType(int index, AM_MEDIA_TYPE* mediaType) override;
    // MP3 the audio byte and the frame header (5 bytes), AAC its packet header and the
    // config of a config tag (none when it is too long to take); 1 for the others.
    size_t FormatBytes(const FlvTagHeader& header, const BYTE* data, size_t size) const override;
    // An empty payload has no audio byte: S_FORMAT_INCOMPLETE.
    HRESULT ReadFormat(const FlvTagHeader& header, const BYTE* data, size_t size, DWORD tagDurationMs) override;
    // nAvgBytesPerSec (one second of audio), at most kFlvMaxSampleSize.
    LONG MaxSampleSize() override;
    // AAC: its two packet header bytes; an Enhanced FLV stream the whole payload (a
    // multitrack tag's track list runs through it); none for the others.
    size_t TagBytes() const override;
    // AAC leaves out its two header bytes and delivers only raw-frame tags; its
    // config tags describe the format. An Enhanced FLV stream delivers the
    // CodedFrames data of its track alone; the track's SequenceStart describes it.
    HRESULT DescribeTag(const FlvTagHeader& header, const BYTE* data, size_t size, FlvTagSample* sample) override;
    // AAC: its config tags; an Enhanced FLV stream: its track's SequenceStart.
    bool HasFormatTags() const override { return IsAac() || IsEnhanced(); }
    // AAC: the type of a config tag (FormatBytes of it), as GetMediaType gives the
    // first one's; for an Enhanced FLV stream, of its track's SequenceStart (Opus,
    // FLAC, AAC); E_NOTIMPL for the other formats.
    HRESULT MediaTypeOfTag(const FlvTagHeader& header, const BYTE* data, size_t size,
                           AM_MEDIA_TYPE* mediaType) override;

    // Back to the state of construction; the scan starts with it, so nothing of an
    // earlier file describes the next one.
    void Reset();
    LONG SoundFormat() const { return soundFormat_; }
    const MPEG1WAVEFORMAT& WaveFormat() const { return wave_; }
    bool IsAac() const { return soundFormat_ == 10 || (IsEnhanced() && ex_.Fourcc() == kFlvFourccAac); }
    // Enhanced FLV's extended header (sound format 9): the track the pin carries.
    bool IsEnhanced() const { return soundFormat_ == kFlvSoundFormatExHeader; }
    const CExAudioTrack& ExTrack() const { return ex_; }
    // For an enhanced stream: S_OK once its track is described, S_FORMAT_INCOMPLETE
    // while the tags read so far do not (the scan offers it the next audio tag).
    HRESULT ExStatus() const { return exStatus_; }
    // For AAC: S_OK once a config was read; otherwise why there is no media type
    // (VFW_E_INVALID_FILE_FORMAT for a first tag that is no config, or a config that
    // does not parse). S_OK for the other formats.
    HRESULT AacStatus() const { return aacStatus_; }
    const AacConfig& Aac() const { return aac_; }
    // Why GetMediaType gives no media type after the ReadFormat calls so far: kNone
    // when it gives one (PCM, MPEG audio, AAC with its config) and before any;
    // otherwise the reason with the sound format as the label.
    FlvStreamGap Gap() const;
    const std::vector<BYTE>& AacConfigBytes() const { return aacConfigBytes_; }

private:
    // data: the bytes after the audio byte.
    HRESULT ReadMpeg1AudioHeader(const FlvTagHeader& header, const BYTE* data, size_t size, DWORD tagDurationMs);
    void FillLayerIorII(bool layerI, DWORD mode, DWORD rate, DWORD bitrate);
    void FillLayerIII(DWORD mode, DWORD rate, DWORD bitrate, DWORD frameSamples);
    HRESULT ReadAacFirstTag(const FlvTagHeader& header, const BYTE* data, size_t size);
    HRESULT ReadAacConfigTag(const FlvTagHeader& header, const BYTE* data, size_t size);
    static HRESULT ParseAacConfigTag(const FlvTagHeader& header, const BYTE* data, size_t size, AacConfig* parsed,
                                     const BYTE** config, DWORD* length);
    void FillAac();
    static void AacWaveFormat(const AacConfig& aac, size_t configBytes, WAVEFORMATEX* format);
    HRESULT GetAacMediaType(AM_MEDIA_TYPE* mediaType);
    static HRESULT AacMediaType(const WAVEFORMATEX& wfx, const BYTE* config, size_t length, AM_MEDIA_TYPE* mediaType);
    HRESULT ReadExTag(const FlvTagHeader& header, const BYTE* data, size_t size);
    HRESULT SettleExTrack(const BYTE* data);
    HRESULT GetExMediaType(AM_MEDIA_TYPE* mediaType);
    HRESULT ExMediaTypeOfTag(const BYTE* data, size_t size, AM_MEDIA_TYPE* mediaType);
    static DWORD MeasuredBitrate(DWORD tableBitrate, DWORD dataSize, DWORD tagDurationMs);

    LONG soundFormat_ = -1;
    MPEG1WAVEFORMAT wave_;  // the first 18 bytes are the WAVEFORMATEX, 30 an MPEGLAYER3WAVEFORMAT
    AacConfig aac_;
    std::vector<BYTE> aacConfigBytes_;
    HRESULT aacStatus_ = S_OK;
    CExAudioTrack ex_;
    HRESULT exStatus_ = S_FORMAT_INCOMPLETE;
};
