#include "tools/flvdmx/filter_facts.h"

#include "demux/dmx_output_pin.h"
#include "demux/flv_dmx.h"

namespace {

std::string VideoReason(const CFlvVideoFormat& video, HRESULT hr) {
    if (video.IsAvc()) return "no usable AVC sequence header";
    if (hr == VFW_E_UNSUPPORTED_VIDEO)
        return "unsupported video codec (FLV codec id " + std::to_string(video.CodecId()) + ")";
    return "no usable codec header";
}

std::string AudioReason(const CFlvAudioFormat& audio, HRESULT hr) {
    if (audio.IsAac()) return "no usable AAC config";
    if (hr == VFW_E_UNSUPPORTED_AUDIO)
        return "unsupported audio format (FLV sound format " + std::to_string(audio.SoundFormat()) + ")";
    return "no usable codec header";
}

// The result of a descriptor that gives no media type, or S_OK.
HRESULT MediaTypeResult(CFlvStreamFormat* format) {
    AM_MEDIA_TYPE mt{};
    const HRESULT hr = format->GetMediaType(0, &mt);
    if (hr == S_OK && mt.pbFormat != nullptr) CoTaskMemFree(mt.pbFormat);
    return hr;
}

}  // namespace

bool ReadFilterFacts(INonDelegatingUnknown* filter, FilterFacts* facts) {
    CFlvDmx* dmx = dynamic_cast<CFlvDmx*>(filter);
    if (dmx == nullptr) return false;
    facts->dataOffset = dmx->GetDataOffset();
    facts->avgTimePerFrame = dmx->FileInfo().avgTimePerFrame;
    facts->links = static_cast<ULONGLONG>(dmx->LinkTable()->Count());
    facts->maxSampleSizes.clear();
    for (int i = 0; i < dmx->GetOutputPinCount(); ++i) {
        CDmxOutputPin* pin = dmx->GetOutputPin(i);
        facts->maxSampleSizes.push_back(pin != nullptr ? pin->MaxSampleSize() : 0);
    }
    facts->withoutPin.clear();
    const DWORD streams = dmx->FileInfo().streamFlags;
    HRESULT hr = MediaTypeResult(dmx->VideoFormat());
    if ((streams & kFlvFlagVideo) && hr != S_OK)
        facts->withoutPin.push_back({"Video", hr, VideoReason(*dmx->VideoFormat(), hr)});
    hr = MediaTypeResult(dmx->AudioFormat());
    if ((streams & kFlvFlagAudio) && hr != S_OK)
        facts->withoutPin.push_back({"Audio", hr, AudioReason(*dmx->AudioFormat(), hr)});
    return true;
}
