#include "demux/delivery_run.h"

#include <algorithm>
#include <new>

#include "com/com_ref.h"
#include "com/dmx_trace.h"
#include "demux/dmx_output_pin.h"
#include "demux/flv_dmx.h"
#include "demux/sample_times.h"
#include "flv/format_reads.h"

namespace {

// How many of length bytes at position the stream holds, by its total length.
LONG BytesPresent(IAsyncReader* reader, LONGLONG position, LONG length) {
    LONGLONG total = 0, available = 0;
    if (FAILED(reader->Length(&total, &available)) || total <= position) return 0;
    return total - position < length ? static_cast<LONG>(total - position) : length;
}

// How many tags of its stream a new start looks back over for the codec config in
// force there, beyond the configs the runs met. A config change further back that no
// run has passed is not seen: the samples then keep the type they had.
constexpr int kFormatLookBack = 256;

const char* DeliverFailedText(LONG tagType) {
    if (tagType == kFlvTagAudio) return "  Process: Audio Deliver failed: 0x%08X";
    if (tagType == kFlvTagVideo) return "  Process: Video Deliver failed: 0x%08X";
    return "  Process: Non Audio/Video Deliver failed: 0x%08X";
}

}  // namespace

CDeliveryRun::CDeliveryRun(CDmxOutputPin& pin, CFlvDmx& filter, CFlvReader& flv)
    : pin_(pin),
      filter_(filter),
      flv_(flv),
      tagType_(static_cast<BYTE>(pin.StreamFormat()->StreamTagType())),
      index_(filter.SeekIndex(tagType_)),
      writesPosition_(filter.WritesCurrentPosition(pin)) {
    // The type the connected pin has: the connection's, or the last a sample carried.
    const AM_MEDIA_TYPE& delivered =
        pin.deliveredType_.majortype != GUID_NULL ? pin.deliveredType_ : pin.ConnectionType();
    DmxCopyMediaType(&currentType_, &delivered);
}

bool CDeliveryRun::IsVP6() const {
    return tagType_ == kFlvTagVideo && pin_.StreamFormat() == filter_.VideoFormat() && filter_.VideoFormat()->IsVP6();
}

HRESULT CDeliveryRun::Run() {
    RunOutcome outcome = Start();
    while (outcome.step == RunStep::Continue || outcome.step == RunStep::Restart) {
        outcome = outcome.step == RunStep::Restart ? Start() : DeliverTag();
    }
    switch (outcome.step) {
    case RunStep::EndNormal:
        return EndNormally();
    case RunStep::EndReported:
        return filter_.ReportStreamError(outcome.hr);
    default:
        return outcome.hr;
    }
}

HRESULT CDeliveryRun::EndNormally() {
    pin_.DeliverEndOfStream();
    return S_OK;
}

// Reads the positions, announces the segment and positions the stream.
CDeliveryRun::RunOutcome CDeliveryRun::Start() {
    pin_.restart_.store(FALSE);
    REFERENCE_TIME start = 0, stop = kNoStopTime;
    double rate = pin_.rate_;
    if (SUCCEEDED(filter_.GetMediaTimePositions(&start, &stop, &rate))) {
        start_ = start;
        stop_ = stop;
        pin_.rate_ = rate;
    }
    pin_.DeliverNewSegment(start_, stop_, pin_.rate_);
    stopLimit_ = StopLimit(start_, stop_, pin_.rate_);
    return Position();
}

CDeliveryRun::RunOutcome CDeliveryRun::Position() {
    DWORD targetMs = TargetTimeMs(start_);
    tagPos_ = static_cast<LONGLONG>(filter_.GetDataOffset());
    pin_.sampleCounter_ = 0;
    onChain_ = false;
    HRESULT hr = flv_.SeekToTime(tagType_, &tagPos_, &targetMs, &header_, &pin_.sampleCounter_, index_);
    if (FAILED(hr)) return {RunStep::EndReported, hr};
    if (hr == S_OK && tagType_ == kFlvTagVideo) {
        const RunOutcome backed = BackUpVideo();
        if (backed.step != RunStep::Continue) return backed;
    }
    if (hr == S_OK && pin_.StreamFormat()->HasFormatTags()) AnnounceTypeInForce(tagPos_, header_);
    // After the type in force at the tag found: the tags of its time passed on the way
    // to it are the walk's to meet.
    if (hr == S_OK && tagType_ == kFlvTagAudio) BackToFirstOfItsTime();
    // The walk back follows back-pointers and links, which need not lead along the
    // chain the index records: only a tag found on it lets delivery extend the index.
    onChain_ = index_ != nullptr && flv_.IsChainTag(tagType_, *index_, pin_.sampleCounter_, tagPos_);
    chainOrdinal_ = pin_.sampleCounter_;
    chainPos_ = tagPos_;
    hr = FindNextDelivered(tagPos_, 0, &header_, &tagPos_, &tagSample_);
    if (hr == S_FALSE) return {RunStep::EndNormal, S_OK};
    if (hr != S_OK) return {RunStep::EndReported, hr};
    TakeNextType();
    return {RunStep::Continue, S_OK};
}

// Several audio tags may share a time (a codec config and the first frame; in
// Enhanced FLV the tags of other tracks): delivery starts at the first of the time
// found, so that no sample of that time is passed over. A failed step back leaves
// the tag found.
void CDeliveryRun::BackToFirstOfItsTime() {
    FlvTagHeader walk = header_;
    LONGLONG walkPos = tagPos_;
    while (flv_.FindPrevTag(walkPos, tagType_, &walk, &walkPos) == S_OK && walk.timestamp == header_.timestamp) {
        header_ = walk;
        tagPos_ = walkPos;
        if (pin_.sampleCounter_ > 0) --pin_.sampleCounter_;
    }
}

// To the key frame at or before the tag found; for VP6, unless that key frame is at
// 0 ms, one video tag further back and to the key frame before it. Running out of
// earlier tags (S_FALSE) is no failure: delivery starts from where the walk stopped.
CDeliveryRun::RunOutcome CDeliveryRun::BackUpVideo() {
    HRESULT hr = BackUpToKeyFrame(&tagPos_, &header_);
    if (FAILED(hr)) return {RunStep::EndReported, hr};
    if (hr != S_OK || header_.timestamp == 0 || !IsVP6()) return {RunStep::Continue, S_OK};
    hr = flv_.FindPrevTag(tagPos_, kFlvTagVideo, &header_, &tagPos_);
    if (FAILED(hr)) return {RunStep::EndReported, hr};
    if (hr != S_OK) return {RunStep::Continue, S_OK};
    hr = BackUpToKeyFrame(&tagPos_, &header_);
    if (FAILED(hr)) return {RunStep::EndReported, hr};
    return {RunStep::Continue, S_OK};
}

// The first tag from pos on that the stream format delivers; the tags passed over on
// the way (codec configs, end markers) are looked at for a new media type. S_OK,
// S_FALSE at the end of the stream, or a failure.
HRESULT CDeliveryRun::FindNextDelivered(LONGLONG pos, DWORD expected, FlvTagHeader* header, LONGLONG* found,
                                        FlvTagSample* sample) {
    for (;;) {
        HRESULT hr = flv_.FindNextTag(pos, tagType_, header, found, expected);
        if (hr != S_OK) return hr;
        IndexTag(*found, *header);
        hr = DescribeTagAt(flv_, *pin_.StreamFormat(), *found, *header, sample);
        if (FAILED(hr)) return hr;
        if (sample->describesFormat) OnFormatTag(*found, *header);
        if (sample->deliver) return S_OK;
        pos = CFlvReader::NextTagPos(*found, *header);
        expected = header->dataSize + 11;
    }
}

// Every tag of the stream that delivery walks to, delivered or passed over, is the
// next of the chain once the run started on it.
void CDeliveryRun::IndexTag(LONGLONG tagPos, const FlvTagHeader& header) {
    if (!onChain_ || tagPos == chainPos_) return;
    chainPos_ = tagPos;
    index_->Record(++chainOrdinal_, tagPos, header);
}

// A codec config met in delivery: a type that differs from the samples' current one
// goes with the next sample once the connected pin's QueryAccept takes it. Refused,
// delivery goes on in the current type (the decoder may then fail on the samples).
void CDeliveryRun::OnFormatTag(LONGLONG tagPos, const FlvTagHeader& header) {
    RecordFormatTag(tagPos);
    CDmxMediaType type;
    if (MediaTypeOfTagAt(flv_, *pin_.StreamFormat(), tagPos, header, &type) != S_OK) return;
    ChangeTypeTo(type);
}

void CDeliveryRun::ChangeTypeTo(const AM_MEDIA_TYPE& type) {
    if (DmxMediaTypesEqual(&type, &currentType_)) return;
    IPin* peer = pin_.GetConnected();
    const HRESULT hr = peer != nullptr ? peer->QueryAccept(&type) : VFW_E_NOT_CONNECTED;
    if (hr != S_OK) {
        DmxTrace("  Process: the new media type was not accepted: 0x%08X", static_cast<unsigned>(hr));
        return;
    }
    DmxFreeMediaType(&nextType_);
    DmxFreeMediaType(&currentType_);
    if (DmxCopyMediaType(&nextType_, &type) != S_OK) return;
    DmxCopyMediaType(&currentType_, &type);
}

void CDeliveryRun::RecordFormatTag(LONGLONG tagPos) {
    std::vector<LONGLONG>& tags = pin_.formatTags_;
    const auto at = std::lower_bound(tags.begin(), tags.end(), tagPos);
    if ((at != tags.end() && *at == tagPos) || tags.size() >= CDmxOutputPin::kMaxFormatTags) return;
    try {
        tags.insert(at, tagPos);
    } catch (const std::bad_alloc&) {
        // Not recorded: a later start looks back for it instead.
    }
}

// The last codec config before the tag at tagPos (whose header is given): among the
// kFormatLookBack tags of the stream before it, else the last one a run met there.
bool CDeliveryRun::FindFormatTagBefore(LONGLONG tagPos, FlvTagHeader header, LONGLONG* found,
                                       FlvTagHeader* foundHeader) {
    LONGLONG pos = tagPos;
    for (int step = 0; step < kFormatLookBack; ++step) {
        if (flv_.FindPrevTag(pos, tagType_, &header, &pos) != S_OK) return false;  // none before: the first type
        FlvTagSample sample;
        if (DescribeTagAt(flv_, *pin_.StreamFormat(), pos, header, &sample) != S_OK) return false;
        if (sample.describesFormat) {
            *found = pos;
            *foundHeader = header;
            return true;
        }
    }
    const std::vector<LONGLONG>& tags = pin_.formatTags_;
    const auto after = std::lower_bound(tags.begin(), tags.end(), pos);
    if (after == tags.begin()) return false;
    *found = *(after - 1);
    return flv_.ReadTagHeader(*found, foundHeader) == S_OK;
}

// After positioning on the tag at tagPos: the type of the codec config in force there
// (the connection's when none comes before it) goes with the first sample, when it
// is not the type the samples have. Configs from tagPos on are met by the delivery.
void CDeliveryRun::AnnounceTypeInForce(LONGLONG tagPos, const FlvTagHeader& header) {
    LONGLONG configPos = 0;
    FlvTagHeader configHeader{};
    CDmxMediaType type;
    if (FindFormatTagBefore(tagPos, header, &configPos, &configHeader)) {
        RecordFormatTag(configPos);
        if (MediaTypeOfTagAt(flv_, *pin_.StreamFormat(), configPos, configHeader, &type) != S_OK) return;
    } else if (DmxCopyMediaType(&type, &pin_.ConnectionType()) != S_OK) {
        return;
    }
    ChangeTypeTo(type);
}

// The type met on the way to the tag to deliver next goes with its sample.
void CDeliveryRun::TakeNextType() {
    if (nextType_.majortype == GUID_NULL) return;
    DmxFreeMediaType(&pendingType_);
    static_cast<AM_MEDIA_TYPE&>(pendingType_) = nextType_;  // the record and what it owns move
    DmxInitMediaType(&nextType_);
}

// One sample from the current tag, at its presentation time, lasting up to the next
// delivered tag of the stream (or 26 ms when there is none), then on to that tag.
CDeliveryRun::RunOutcome CDeliveryRun::DeliverTag() {
    LONGLONG nextPos = 0;
    FlvTagHeader next{};
    FlvTagSample nextSample{};
    const bool noNext = FindNextDelivered(CFlvReader::NextTagPos(tagPos_, header_), header_.dataSize + 11, &next,
                                          &nextPos, &nextSample) != S_OK;
    // A ModEx nanosecond offset moves the tag's time, and with it the end of the
    // sample before it.
    const REFERENCE_TIME tagTime = TagTime(header_.timestamp) + tagSample_.timeOffset;
    const REFERENCE_TIME sampleStart = tagTime + tagSample_.compositionMs * 10000LL;
    const REFERENCE_TIME sampleStop = noNext ? sampleStart + kLastSampleDuration
                                             : sampleStart + TagTime(next.timestamp) + nextSample.timeOffset - tagTime;
    REFERENCE_TIME scaledStop = 0;
    const RunOutcome delivered = MakeAndDeliver(sampleStart, sampleStop, &scaledStop);
    if (delivered.step != RunStep::Continue) return delivered;
    // The run ends by decode times: a reordered frame's presentation may lie past the
    // stop while frames after it in the file still come before it.
    if (tagSample_.compositionMs != 0) {
        scaledStop = ScaleSampleTime(sampleStop - tagSample_.compositionMs * 10000LL, start_, pin_.rate_);
    }

    ++pin_.sampleCounter_;
    header_ = next;
    tagPos_ = nextPos;
    tagSample_ = nextSample;
    TakeNextType();
    return AfterSample(scaledStop, noNext);
}

// Obtains, fills, stamps and delivers the sample of the current tag; *scaledStop gets
// its stop as delivered.
CDeliveryRun::RunOutcome CDeliveryRun::MakeAndDeliver(REFERENCE_TIME sampleStart, REFERENCE_TIME sampleStop,
                                                      REFERENCE_TIME* scaledStop) {
    CComRef<IMediaSample> sample;
    HRESULT hr = pin_.GetDeliveryBuffer(sample.Out(), &sampleStart, &sampleStop, 0);
    if (FAILED(hr)) {
        DmxTrace("  Process: GetDeliveryBuffer failed: 0x%08X", static_cast<unsigned>(hr));
        pin_.DeliverEndOfStream();
        return {RunStep::EndPlain, hr};
    }
    hr = FillSample(sample.Get(), tagPos_, header_, tagSample_, &sync_);
    if (FAILED(hr)) {
        pin_.DeliverEndOfStream();
        filter_.ReportStreamError(hr);
        return {RunStep::EndPlain, hr};
    }
    if (writesPosition_) filter_.SetCurrentPosition(sampleStart, pin_.sampleCounter_);
    REFERENCE_TIME scaledStart = ScaleSampleTime(sampleStart, start_, pin_.rate_);
    *scaledStop = ScaleSampleTime(sampleStop, start_, pin_.rate_);
    sample->SetPreroll(*scaledStop <= 0 ? TRUE : FALSE);
    sample->SetTime(&scaledStart, scaledStop);
    sample->SetSyncPoint(sync_);
    sample->SetDiscontinuity(firstSample_);
    firstSample_ = FALSE;
    const bool carriesType = pendingType_.majortype != GUID_NULL;
    if (carriesType) sample->SetMediaType(&pendingType_);
    hr = pin_.Deliver(sample.Get());
    sample.Reset();
    if (carriesType && hr == S_OK) {
        // The connected pin has it now.
        DmxFreeMediaType(&pin_.deliveredType_);
        static_cast<AM_MEDIA_TYPE&>(pin_.deliveredType_) = pendingType_;  // the record and what it owns move
        DmxInitMediaType(&pendingType_);
    }
    DmxFreeMediaType(&pendingType_);
    if (hr != S_OK) {
        DmxTrace(DeliverFailedText(tagType_), static_cast<unsigned>(hr));
        return {RunStep::EndPlain, hr};
    }
    return {RunStep::Continue, S_OK};
}

// Between samples: a command for the worker ends the run, a raised restart flag
// re-positions, the stop limit or the end of the stream ends it.
CDeliveryRun::RunOutcome CDeliveryRun::AfterSample(REFERENCE_TIME scaledStop, bool noNext) {
    DWORD command = 0;
    if (pin_.CheckRequest(&command)) return {RunStep::EndNormal, S_OK};
    if (pin_.restart_.load()) {
        DmxTrace("  Process: RestartProcessLoop");
        return {RunStep::Restart, S_OK};
    }
    if (scaledStop > stopLimit_ || noNext) return {RunStep::EndNormal, S_OK};
    return {RunStep::Continue, S_OK};
}

// The payload less the header bytes the stream format leaves out (the FLV audio or
// video byte, for VP6 also the adjustment byte, for AVC and AAC their packet
// headers), or of it the part the format names (one track of an Enhanced FLV tag).
// A read that ends short at the end of the stream gives a sample of the
// bytes that are there, never stale bytes of an earlier sample.
HRESULT CDeliveryRun::FillSample(IMediaSample* sample, LONGLONG tagPos, const FlvTagHeader& header,
                                 const FlvTagSample& tagSample, BOOL* sync) {
    IAsyncReader* pinReader = pin_.PinReader();
    if (!sample || !sync || !pin_.Filter() || !pinReader) return E_POINTER;
    const LONG leftOut = tagSample.leftOut;
    // dataSize < 2^24. A length past the payload's end stops at it.
    const LONG rest = static_cast<LONG>(header.dataSize) - leftOut;
    const LONG length = tagSample.length >= 0 && tagSample.length <= rest ? tagSample.length : rest;
    HRESULT hr = sample->SetActualDataLength(length);
    if (FAILED(hr)) return hr;
    if (length < 0) return VFW_E_BUFFER_OVERFLOW;  // a sample that failed to refuse it
    BYTE* buffer = nullptr;
    hr = sample->GetPointer(&buffer);
    if (FAILED(hr)) return hr;
    const LONGLONG payloadPos = tagPos + kFlvTagPayloadOffset + leftOut;
    hr = flv_.Window().Read(payloadPos, length, buffer);
    if (hr == S_OK) {
        *sync = IsSyncTagAt(flv_, tagPos, header);
    } else if (SUCCEEDED(hr)) {
        sample->SetActualDataLength(BytesPresent(pinReader, payloadPos, length));
    }
    return hr;
}

// Tags the stream format does not deliver (an AVC sequence header is marked as a key
// frame) are passed over too.
HRESULT CDeliveryRun::BackUpToKeyFrame(LONGLONG* tagPos, FlvTagHeader* header) {
    FlvTagSample sample;
    while (!IsSyncTagAt(flv_, *tagPos, *header) ||
           (DescribeTagAt(flv_, *pin_.StreamFormat(), *tagPos, *header, &sample) == S_OK && !sample.deliver)) {
        const HRESULT hr = flv_.FindPrevTag(*tagPos, kFlvTagVideo, header, tagPos);
        if (hr != S_OK) return hr;
        if (pin_.sampleCounter_ > 0) --pin_.sampleCounter_;
    }
    return S_OK;
}
