// The audio stream's format descriptor: PCM (both byte orders) and MPEG audio
// (Layers I/II as MPEG1WAVEFORMAT, Layer III as MPEGLAYER3WAVEFORMAT).
#pragma once

#include "formats/stream_format.h"

class CFlvAudioFormat : public CFlvStreamFormat {
public:
    CFlvAudioFormat();

    HRESULT GetMediaType(int index, AM_MEDIA_TYPE* mediaType) override;
    HRESULT ReadFormat(IAsyncReader* source, LONGLONG payloadPos, const FlvTagHeader& header,
                       DWORD tagDurationMs) override;
    // nAvgBytesPerSec (one second of audio), at most kFlvMaxSampleSize.
    LONG MaxSampleSize() override;

    // Back to the state of construction; the scan starts with it, so nothing of an
    // earlier file describes the next one.
    void Reset();
    LONG SoundFormat() const { return soundFormat_; }
    const MPEG1WAVEFORMAT& WaveFormat() const { return wave_; }

private:
    HRESULT ReadMpeg1AudioHeader(IAsyncReader* source, LONGLONG headerPos, const FlvTagHeader& header,
                                 DWORD tagDurationMs);
    void FillLayerIorII(bool layerI, DWORD mode, DWORD rate, DWORD bitrate);
    void FillLayerIII(DWORD mode, DWORD rate, DWORD bitrate);
    static DWORD MeasuredBitrate(DWORD tableBitrate, DWORD dataSize, DWORD tagDurationMs);

    LONG soundFormat_ = -1;
    MPEG1WAVEFORMAT wave_;  // the first 18 bytes are the WAVEFORMATEX, 30 an MPEGLAYER3WAVEFORMAT
};
