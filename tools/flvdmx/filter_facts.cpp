/*
 * Copies what the demultiplexer knows after its scan into plain structs: sizes, streams left
 * without a pin, tracks and metadata codec ids. Both functions first cast the filter to CFlvDmx
 * and cope with any other object. Each list is cleared before it is filled, so a FilterFacts can
 * be reused.
 */
#include "tools/flvdmx/filter_facts.h"

#include "demux/dmx_output_pin.h"
#include "demux/flv_dmx.h"
#include "tools/common/refusal_reason.h"
#include "tools/flvdmx/refusal_text.h"

namespace {

// The result of a descriptor that gives no media type, or S_OK.
HRESULT MediaTypeResult(CFlvStreamFormat* format) {
    // Only the result matters, so a format block that came with the type is freed at once.
    AM_MEDIA_TYPE mt{};
    const HRESULT hr = format->GetMediaType(0, &mt);
    if (hr == S_OK && mt.pbFormat != nullptr) CoTaskMemFree(mt.pbFormat);
    return hr;
}

}  // namespace

bool ReadFilterFacts(INonDelegatingUnknown* filter, FilterFacts* facts) {
    CFlvDmx* dmx = dynamic_cast<CFlvDmx*>(filter);
    // Leaves facts untouched when the filter is of another class.
    if (dmx == nullptr) return false;
    facts->dataOffset = dmx->GetDataOffset();
    facts->avgTimePerFrame = dmx->FileInfo().avgTimePerFrame;
    facts->links = static_cast<ULONGLONG>(dmx->LinkTable()->Count());
    facts->maxSampleSizes.clear();
    for (int i = 0; i < dmx->GetOutputPinCount(); ++i) {
        CDmxOutputPin* pin = dmx->GetOutputPin(i);
        // A missing pin still gets an entry, 0, so that the index in the list stays the pin
        // number.
        facts->maxSampleSizes.push_back(pin != nullptr ? pin->MaxSampleSize() : 0);
    }
    facts->withoutPin.clear();
    const FlvFileInfo& info = dmx->FileInfo();
    // Any reason other than kNone means the file has the stream but no pin carries it.
    if (info.videoGap.reason != FlvNoPinReason::kNone) {
        facts->withoutPin.push_back({"Video", MediaTypeResult(dmx->VideoFormat()), StreamGapText(info.videoGap, true)});
    }
    if (info.audioGap.reason != FlvNoPinReason::kNone) {
        facts->withoutPin.push_back(
            {"Audio", MediaTypeResult(dmx->AudioFormat()), StreamGapText(info.audioGap, false)});
    }
    facts->videoTracks.clear();
    const CFlvVideoFormat& video = *dmx->VideoFormat();
    if (video.IsEnhanced()) {
        // The stream has a selected track even when it got no pin, so the track id alone is not
        // enough. With tracks 0 and 1 and 0 selected, onPin is true and false; with a gap
        // recorded, both are false.
        const bool hasPin = info.videoGap.reason == FlvNoPinReason::kNone;
        for (const ExTrackInfo& t : video.ExStream().Tracks()) {
            facts->videoTracks.push_back({t.trackId, t.fourcc, hasPin && t.trackId == video.ExStream().TrackId()});
        }
    }
    facts->metadataCodecs.clear();
    const FlvMetadataCodecs& m = info.metadata;
    // The stream's own ids come first, under track -1, and only when present; the track map
    // entries after them are listed even without a codec id.
    if (m.hasVideoCodecId) facts->metadataCodecs.push_back({"Video", -1, true, m.videoCodecId});
    if (m.hasAudioCodecId) facts->metadataCodecs.push_back({"Audio", -1, true, m.audioCodecId});
    for (int i = 0; i < m.trackCount; ++i) {
        const FlvMetadataTrack& t = m.tracks[i];
        facts->metadataCodecs.push_back({t.video ? "Video" : "Audio", t.trackId, t.hasCodecId, t.codecId});
    }
    facts->audioTracks.clear();
    const CFlvAudioFormat* audio = dmx->AudioFormat();
    if (audio->IsEnhanced()) {
        const CExAudioTrack& ex = audio->ExTrack();
        for (const CExAudioTrack::Named& t : ex.Tracks()) {
            // For audio, HasTrack takes the place of the gap test used for video.
            facts->audioTracks.push_back({t.trackId, t.fourcc, ex.HasTrack() && t.trackId == ex.TrackId()});
        }
    }
    return true;
}

std::string DescribeRefusal(INonDelegatingUnknown* filter, HRESULT hr) {
    const CFlvDmx* dmx = dynamic_cast<CFlvDmx*>(filter);
    if (dmx == nullptr) return RefusalReason(hr);
    return RefusalText(dmx->FileInfo(), hr);
}
