// The recording sink's streaming side: state changes, samples, segments, end of
// stream and flushes, each recorded and checked against the stream rules.
#include "runtime/sink_filter.h"

#include "com/com_ref.h"
#include "com/media_type.h"
#include "runtime/sink_filter_data.h"

#include <string>

namespace {

// A Receive blocked this long is reported as a broken rule and let go, so that a
// faulty test fails instead of hanging.
constexpr DWORD kMaxBlockMs = 30000;

SinkCallKind CallFor(FILTER_STATE s) {
    switch (s) {
    case State_Stopped:
        return SinkCallKind::Stop;
    case State_Paused:
        return SinkCallKind::Pause;
    case State_Running:
        return SinkCallKind::Run;
    }
    return SinkCallKind::Stop;
}

std::string SampleTag(size_t index) { return "sample " + std::to_string(index) + ": "; }

}  // namespace

STDMETHODIMP CSinkFilter::Stop() {
    std::vector<IMediaSample*> drop;
    {
        CAutoLock hold(cond_.Lock());
        ChangeState(State_Stopped);
        drop = TakeHeld(0);
    }
    ReleaseSamples(drop);
    return S_OK;
}

STDMETHODIMP CSinkFilter::Pause() {
    CAutoLock hold(cond_.Lock());
    ChangeState(State_Paused);
    return S_OK;
}

// End of stream that came while paused completes now, as a renderer's does.
STDMETHODIMP CSinkFilter::Run(REFERENCE_TIME) {
    bool send = false;
    {
        CAutoLock hold(cond_.Lock());
        if (data_->state == State_Stopped) ChangeState(State_Paused);
        ChangeState(State_Running);
        send = data_->completionPending;
        data_->completionPending = false;
    }
    if (send) SendCompletion();
    return S_OK;
}

// Caller holds the lock. Leaving Stopped starts a new run; Stop releases blocked
// Receive calls.
void CSinkFilter::ChangeState(FILTER_STATE to) {
    Data& d = *data_;
    d.Log(CallFor(to), S_OK);
    if (d.state == State_Stopped && to != State_Stopped) {
        d.rules.StartRun();
        d.StartOver();
        d.runSamples = 0;
    }
    if (to == State_Stopped) {
        ++d.stops;
        d.completionPending = false;
    }
    d.state = to;
    cond_.Notify();
}

// The sample is recorded under the lock; what the behaviour asks next (observer,
// upstream probes, the delay and any block) happens outside it.
HRESULT CSinkFilter::PinReceive(IMediaSample* sample) {
    if (sample == nullptr) return E_POINTER;
    Accepted a;
    const HRESULT refusal = AcceptSample(sample, &a);
    if (refusal != S_OK) return refusal;
    ReleaseSamples(a.dropped);
    if (a.streamObserver != nullptr) a.streamObserver->OnSample(a.streamSink, a.runIndex, sample, a.seen, a.data);
    if (a.observer) a.observer(a.seen, a.data);
    if (a.probe) ProbeOnSample(a.probe.Get(), a.seen);
    if (a.delay != 0) Sleep(a.delay);
    if (a.seen.result != S_OK) return a.seen.result;
    return a.mayBlock ? WaitWhileBlocked(S_OK, a.index, a.callIndex) : S_OK;
}

// Records off: this runs for every sample a tool prints, so it takes no lock, allocates
// nothing and wakes no one (no one waits on records that are not kept). It relies on the
// delivery protocol, as the stream rules do (runtime/stream_rules.h): Receive,
// NewSegment and EndOfStream come on the one delivering thread, and what a new run
// resets is reset while no sample is on its way. The counters it moves are the
// delivering thread's.
HRESULT CSinkFilter::ReceiveLean(IMediaSample* sample) {
    Data& d = *data_;
    // As the capture of a renderer: the state and the flush are looked at, not locked.
    if (d.state == State_Stopped) return VFW_E_WRONG_STATE;
    if (d.rules.Admit() != S_OK) return S_FALSE;
    SinkSample seen;  // every field is set below
    seen.timeResult = sample->GetTime(&seen.start, &seen.stop);
    if (FAILED(seen.timeResult)) seen.start = seen.stop = 0;
    seen.hasMediaType = false;
    seen.hash = 0;
    seen.bytesKept = false;
    seen.syncPoint = sample->IsSyncPoint() == S_OK;
    seen.discontinuity = sample->IsDiscontinuity() == S_OK;
    seen.preroll = sample->IsPreroll() == S_OK;
    seen.size = sample->GetActualDataLength();
    seen.segment = SinkSample::kNoSegment;
    BYTE* p = nullptr;
    const bool pointer = SUCCEEDED(sample->GetPointer(&p)) && p != nullptr;
    if (seen.size < 0 || seen.size > sample->GetSize() || (!pointer && seen.size > 0)) {
        d.rules.Report(kSinkCheckSampleSane, SampleTag(d.received) + "actual length " + std::to_string(seen.size) +
                                                 " outside its buffer of " + std::to_string(sample->GetSize()));
        seen.size = 0;
    }
    d.rules.Sample(seen);
    d.prerolled = true;
    ++d.received;
    const LONGLONG n = d.runSamples++;
    seen.result = S_OK;
    if (d.streamObserver != nullptr)
        d.streamObserver->OnSample(d.streamSink, n, sample, seen, seen.size > 0 ? p : nullptr);
    return S_OK;
}

// Refuses the sample by state (VFW_E_WRONG_STATE stopped, S_FALSE flushing or after
// end of stream), else records and checks it and fills *a; returns S_OK then.
HRESULT CSinkFilter::AcceptSample(IMediaSample* sample, Accepted* a) {
    CAutoLock hold(cond_.Lock());
    Data& d = *data_;
    const HRESULT refusal = d.state == State_Stopped ? VFW_E_WRONG_STATE : d.rules.Admit();
    if (refusal != S_OK) {
        d.Log(SinkCallKind::Sample, refusal);
        cond_.Notify();
        return refusal;
    }
    SinkSample rec = ReadSample(sample, &a->data);
    d.rules.Sample(rec);
    d.prerolled = true;
    rec.result = S_OK;
    if (d.receiveResult != S_OK && d.answeredOk >= d.receiveAfter)
        rec.result = d.receiveResult;
    else
        ++d.answeredOk;
    a->index = d.samples.size();
    a->callIndex = d.calls.size();
    a->runIndex = d.runSamples++;
    ++d.received;
    d.Log(SinkCallKind::Sample, rec.result, a->index);
    if (d.keepRecords) {
        a->seen = rec;
        a->seen.bytes.clear();
        d.samples.push_back(std::move(rec));
    } else {
        a->seen = std::move(rec);  // it has no bytes
    }
    if (d.waiters > 0) cond_.Notify();  // the wake-up costs a second lock: only for a waiter
    a->mayBlock = d.blockReceive || d.blockWhilePaused;
    if (d.holdCount > 0) {
        sample->AddRef();
        d.held.push_back(sample);
        a->dropped = TakeHeld(d.holdCount);
    }
    a->observer = d.observer;
    a->streamObserver = d.streamObserver;
    a->streamSink = d.streamSink;
    a->delay = d.sampleDelay;
    if (d.probeUpstream) a->probe = CComRef<IPin>(d.peer);
    return S_OK;
}

// Caller holds the lock. The sample as the sender left it; *data points at its bytes
// for the observer (null when it has none usable).
SinkSample CSinkFilter::ReadSample(IMediaSample* sample, const BYTE** data) {
    Data& d = *data_;
    SinkSample s{};
    s.timeResult = sample->GetTime(&s.start, &s.stop);
    if (FAILED(s.timeResult)) s.start = s.stop = 0;
    s.syncPoint = sample->IsSyncPoint() == S_OK;
    s.discontinuity = sample->IsDiscontinuity() == S_OK;
    s.preroll = sample->IsPreroll() == S_OK;
    AM_MEDIA_TYPE* mt = nullptr;
    s.hasMediaType = sample->GetMediaType(&mt) == S_OK && mt != nullptr;
    DmxDeleteMediaType(mt);
    s.size = sample->GetActualDataLength();
    BYTE* p = nullptr;
    const bool pointer = SUCCEEDED(sample->GetPointer(&p)) && p != nullptr;
    if (s.size < 0 || s.size > sample->GetSize() || (!pointer && s.size > 0)) {
        d.rules.Report(kSinkCheckSampleSane, SampleTag(d.received) + "actual length " + std::to_string(s.size) +
                                                 " outside its buffer of " + std::to_string(sample->GetSize()));
        s.size = 0;
    }
    const size_t n = static_cast<size_t>(s.size);
    s.hash = d.keepRecords ? SinkPayloadHash(p, n) : 0;
    s.bytesKept = d.keepRecords && d.bytesKept + n <= d.byteBudget;
    if (s.bytesKept && n > 0) {
        s.bytes.assign(p, p + n);
        d.bytesKept += n;
    }
    s.segment = d.rules.SegmentSeen() && !d.segments.empty() ? d.segments.size() - 1 : SinkSample::kNoSegment;
    *data = n > 0 ? p : nullptr;
    return s;
}

// Caller holds the lock.

// Holds an accepted sample as the behaviour asks: until ReleaseBlocked, a flush (S_OK),
// Stop (VFW_E_WRONG_STATE), the end of the block setting or, for a paused block, Run.
// The records of the sample and its call are updated with the final answer.
HRESULT CSinkFilter::WaitWhileBlocked(HRESULT result, size_t sampleIndex, size_t callIndex) {
    CAutoLock hold(cond_.Lock());
    Data& d = *data_;
    auto blocking = [&d] { return d.blockReceive || (d.blockWhilePaused && d.state == State_Paused); };
    if (!blocking()) return result;
    // A flush or a stop may have come between the acceptance and this wait (the lock
    // was let go): it ends the wait before it begins, as it would have ended it.
    if (d.rules.Flushing()) return result;
    if (d.state == State_Stopped) {
        result = VFW_E_WRONG_STATE;
        if (sampleIndex < d.samples.size()) d.samples[sampleIndex].result = result;
        if (callIndex < d.calls.size()) d.calls[callIndex].result = result;
        return result;
    }
    const unsigned releases = d.releases;
    const unsigned flushes = d.flushes;
    const unsigned stops = d.stops;
    ++d.blocked;
    cond_.Notify();
    const bool ended = WaitLocked(
        [&] { return d.releases != releases || d.flushes != flushes || d.stops != stops || !blocking(); }, kMaxBlockMs);
    --d.blocked;
    cond_.Notify();
    if (!ended) d.rules.Report(kSinkCheckSampleSane, "a Receive stayed blocked for 30 s");
    if (d.stops != stops) result = VFW_E_WRONG_STATE;
    if (sampleIndex < d.samples.size()) d.samples[sampleIndex].result = result;
    if (callIndex < d.calls.size()) d.calls[callIndex].result = result;
    return result;
}

HRESULT CSinkFilter::PinEndOfStream() {
    bool send = false;
    CComRef<IPin> probe;
    ISinkStreamObserver* observer = nullptr;
    int sink = 0;
    {
        CAutoLock hold(cond_.Lock());
        Data& d = *data_;
        const bool flushing = d.rules.Flushing();
        if (flushing || d.state == State_Stopped) {
            // Dropped by a flush; while stopped only noted (the run is over).
            d.Log(SinkCallKind::EndOfStream, flushing ? S_FALSE : S_OK);
            cond_.Notify();
            return flushing ? S_FALSE : S_OK;
        }
        d.rules.EndOfStream();
        d.prerolled = true;
        ++d.endOfStreams;
        d.Log(SinkCallKind::EndOfStream, S_OK);
        cond_.Notify();
        if (d.sendCompletion && d.state == State_Running)
            send = true;
        else if (d.sendCompletion)
            d.completionPending = true;
        if (d.probeUpstream) probe = CComRef<IPin>(d.peer);
        observer = d.streamObserver;
        sink = d.streamSink;
    }
    if (observer != nullptr) observer->OnEndOfStream(sink);
    if (probe) ProbeAtEnd(probe.Get());
    if (send) SendCompletion();
    return S_OK;
}

HRESULT CSinkFilter::PinBeginFlush() {
    std::vector<IMediaSample*> drop;
    {
        CAutoLock hold(cond_.Lock());
        Data& d = *data_;
        d.Log(SinkCallKind::BeginFlush, S_OK);
        d.rules.BeginFlush();
        ++d.flushes;
        d.completionPending = false;
        drop = TakeHeld(0);
        cond_.Notify();
    }
    ReleaseSamples(drop);
    return S_OK;
}

HRESULT CSinkFilter::PinEndFlush() {
    CAutoLock hold(cond_.Lock());
    Data& d = *data_;
    d.Log(SinkCallKind::EndFlush, S_OK);
    d.rules.EndFlush();
    d.StartOver();
    cond_.Notify();
    return S_OK;
}

HRESULT CSinkFilter::PinNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    ISinkStreamObserver* observer = nullptr;
    int sink = 0;
    {
        CAutoLock hold(cond_.Lock());
        Data& d = *data_;
        d.Log(SinkCallKind::NewSegment, S_OK, SinkCall::kNoSample, start, stop, rate);
        d.rules.NewSegment();
        if (d.keepRecords) d.segments.push_back({start, stop, rate});
        cond_.Notify();
        observer = d.streamObserver;
        sink = d.streamSink;
    }
    if (observer != nullptr) observer->OnNewSegment(sink, start, stop, rate);
    return S_OK;
}

// EC_COMPLETE to the graph, with no lock held: the graph is not counted by us, so a
// reference is taken under the lock for the call.
void CSinkFilter::SendCompletion() {
    CComRef<IFilterGraph> graph;
    {
        CAutoLock hold(cond_.Lock());
        graph = CComRef<IFilterGraph>(data_->graph);
    }
    CComRef<IMediaEventSink> events = QueryRef<IMediaEventSink>(graph.Get(), IID_IMediaEventSink);
    if (events) events->Notify(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this)));
}

// What the system's renderers call back on the delivering thread.
void CSinkFilter::ProbeOnSample(IPin* peer, const SinkSample& s) {
    CComRef<IQualityControl> quality = QueryRef<IQualityControl>(peer, IID_IQualityControl);
    if (!quality) return;
    Quality q{};
    q.Type = Famine;
    q.Proportion = 1000;
    q.Late = 0;
    q.TimeStamp = s.start;
    quality->Notify(this, q);
}

void CSinkFilter::ProbeAtEnd(IPin* peer) {
    CComRef<IMediaSeeking> seeking = QueryRef<IMediaSeeking>(peer, IID_IMediaSeeking);
    LONGLONG stop = 0;
    if (seeking) seeking->GetStopPosition(&stop);
}
