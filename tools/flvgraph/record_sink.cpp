/*
 * Stream calls land on the nested pin and end up in the sink, which checks them against rules_,
 * counts them and appends records to the log. Connection, flush and segment calls pass through the
 * base pin first, and the sink reacts only if that succeeded; samples and end of stream go
 * straight to the sink. The application thread looks on through short locked getters and ends a
 * held sample with ReleaseHold. Leaving Stopped resets the per-run state, so Pause and Run must
 * test the state before the base changes it.
 */
#include "tools/flvgraph/record_sink.h"

#include <cstdio>
#include <new>
#include <utility>

#include "dshow/base_input_pin.h"
#include "tools/flvgraph/sha256.h"

namespace {

// {6B1C3F52-0D7E-4B8A-9C21-5E4F7A0B3D19}: the player's sink.
const CLSID CLSID_FlvGraphSink = {0x6b1c3f52, 0x0d7e, 0x4b8a, {0x9c, 0x21, 0x5e, 0x4f, 0x7a, 0x0b, 0x3d, 0x19}};
const wchar_t kPinId[] = L"In";
// A blocked Receive gives up after this long rather than hang the run.
const DWORD kHoldTimeoutMs = 20000;

}  // namespace

// The input pin: the base pin's connection protocol and flushing state; whatever
// arrives goes to the sink to be checked and recorded. Its count is the filter's.
class RecordSink::Pin final : public CBaseInputPin {
public:
    Pin(RecordSink* sink, HRESULT* hr)
        : CBaseInputPin(L"flvgraph sink pin", sink, &sink->lock_, hr, kPinId), sink_(sink) {}

    // Whatever it is offered.
    HRESULT CheckMediaType(const AM_MEDIA_TYPE*) override { return S_OK; }
    HRESULT CompleteConnect(IPin* peer) override {
        HRESULT hr = CBaseInputPin::CompleteConnect(peer);
        if (SUCCEEDED(hr)) sink_->OnConnected(peer);
        return hr;
    }
    // The sink forgets the allocator before the base drops the connection, so HasAllocator does
    // not report one for a pin that is being disconnected.
    HRESULT BreakConnect() override {
        sink_->OnDisconnected();
        return CBaseInputPin::BreakConnect();
    }

    STDMETHODIMP EndOfStream() override { return sink_->OnEndOfStream(); }
    STDMETHODIMP BeginFlush() override {
        HRESULT hr = CBaseInputPin::BeginFlush();
        if (SUCCEEDED(hr)) sink_->OnBeginFlush();
        return hr;
    }
    STDMETHODIMP EndFlush() override {
        HRESULT hr = CBaseInputPin::EndFlush();
        if (SUCCEEDED(hr)) sink_->OnEndFlush();
        return hr;
    }
    STDMETHODIMP NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override {
        HRESULT hr = CBaseInputPin::NewSegment(start, stop, rate);
        if (SUCCEEDED(hr)) sink_->OnNewSegment(start, stop, rate);
        return hr;
    }

    // No allocator of its own: the upstream pin brings one, commits and decommits it.
    STDMETHODIMP GetAllocator(IMemAllocator** allocator) override {
        if (allocator == nullptr) return E_POINTER;
        *allocator = nullptr;
        // This answer makes the output pin fall back on an allocator of its own, which then
        // arrives through NotifyAllocator.
        return VFW_E_NO_ALLOCATOR;
    }
    STDMETHODIMP NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override {
        if (allocator == nullptr) return E_POINTER;
        ALLOCATOR_PROPERTIES props{};
        // The properties are read before the base accepts the allocator, so a failure here refuses
        // it with the pin unchanged.
        HRESULT hr = allocator->GetProperties(&props);
        if (FAILED(hr)) return hr;
        hr = CBaseInputPin::NotifyAllocator(allocator, readOnly);
        if (SUCCEEDED(hr)) sink_->OnNotifyAllocator(props);
        return hr;
    }
    // With no allocator of its own there is nothing to commit or decommit when the filter changes
    // state.
    HRESULT Active() override { return S_OK; }
    HRESULT Inactive() override { return S_OK; }

    STDMETHODIMP Receive(IMediaSample* sample) override { return sink_->OnReceive(sample); }
    // holdAt_ is const, so no lock is needed. With 0 or more Receive may wait, and upstream is
    // told so; with -1 it never waits for a hold.
    STDMETHODIMP ReceiveCanBlock() override { return sink_->holdAt_ >= 0 ? S_OK : S_FALSE; }

private:
    RecordSink* sink_;  // the owner
};

RecordSink* RecordSink::Create(OutputLog* log, bool hash, long long holdAt) {
    RecordSink* sink = new (std::nothrow) RecordSink(log, hash, holdAt);
    if (sink == nullptr) return nullptr;
    sink->AddRef();
    // The constructor cannot return a failure, so a pin that could not be allocated shows up here
    // as null. Release then gives back the only reference.
    if (sink->pin_ == nullptr) {
        sink->Release();
        return nullptr;
    }
    return sink;
}

RecordSink::RecordSink(OutputLog* log, bool hash, long long holdAt)
    : CBaseFilter(L"flvgraph sink", nullptr, &lock_, CLSID_FlvGraphSink), log_(log), hash_(hash), holdAt_(holdAt) {
    HRESULT hr = S_OK;
    pin_ = new (std::nothrow) Pin(this, &hr);
}

// The pin has no count of its own to release, so the sink deletes it directly.
RecordSink::~RecordSink() { delete pin_; }

STDMETHODIMP RecordSink::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    // The cast chooses which interface pointer the caller gets; with several COM bases in one
    // object, a plain this would not name one of them.
    if (riid == IID_IAMFilterMiscFlags) return GetInterface(static_cast<IAMFilterMiscFlags*>(this), ppv);
    if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

CBasePin* RecordSink::PinAt(int n) { return n == 0 ? pin_ : nullptr; }

// ---- observations for the application thread

bool RecordSink::AtEndOfStream() {
    CAutoLock hold(&lock_);
    return rules_.Ended();
}

bool RecordSink::IsHeld() {
    CAutoLock hold(&lock_);
    return held_;
}

// Upstream calls only count themselves (Touch); the clock is read here, by the thread
// that watches, which dates the last call to the first look that saw the count move.
DWORD RecordSink::IdleMilliseconds() {
    CAutoLock hold(&lock_);
    const DWORD now = GetTickCount();
    // Example: calls_ was 5 at the last look and is 7 at tick 1200, so this look returns 0; if it
    // is still 7 at tick 1500, the next returns 300.
    if (calls_ != callsSeen_) {
        callsSeen_ = calls_;
        lastCall_ = now;
    }
    // Unsigned subtraction stays right when the tick count wraps: 50 minus 4294967246 gives 100.
    return now - lastCall_;
}

bool RecordSink::HasAllocator(ALLOCATOR_PROPERTIES* props) {
    CAutoLock hold(&lock_);
    if (!hasAllocator_) return false;
    *props = props_;
    return true;
}

std::string RecordSink::PinName() {
    CAutoLock hold(&lock_);
    return pinName_;
}

long RecordSink::Violations() {
    CAutoLock hold(&lock_);
    // The sink's own count is not reset by a new run, so a hold that timed out in an earlier run
    // still shows here.
    return violations_ + static_cast<long>(rules_.Violations().size());
}

IPin* RecordSink::InputPin() { return pin_; }

// A release signalled while the sink is stopped is lost, because the next start clears the event.
void RecordSink::ReleaseHold() { release_.Set(); }

// ---- IMediaFilter

STDMETHODIMP RecordSink::Stop() {
    CAutoLock hold(&lock_);
    completePending_ = false;
    // Wakes a Receive that is being held. That thread waits without the lock, so Stop can get in;
    // it then needs the lock to finish, and gets it after Stop has let go.
    unblock_.Set();
    return CBaseFilter::Stop();
}

// A start from Stopped begins a new run: counts and end of stream start over. The hold
// happens once in the sink's life, in its first run.
void RecordSink::StartRunLocked() {
    // The caller holds lock_. holdDone_ is left alone, which is what limits the hold to one.
    rules_.StartRun();
    completePending_ = false;
    count_ = 0;
    release_.Clear();
    unblock_.Clear();
    // Forgetting earlier calls and restarting the clock makes the idle time count from the start
    // of the run, not from the previous one.
    callsSeen_ = calls_;
    lastCall_ = GetTickCount();
}

STDMETHODIMP RecordSink::Pause() {
    CAutoLock hold(&lock_);
    // Going from Running to Paused is not a new run and keeps the counts and the end of stream.
    if (IsStopped()) StartRunLocked();
    return CBaseFilter::Pause();
}

STDMETHODIMP RecordSink::Run(REFERENCE_TIME start) {
    bool complete = false;
    {
        CAutoLock hold(&lock_);
        if (IsStopped()) StartRunLocked();
        HRESULT hr = CBaseFilter::Run(start);
        if (FAILED(hr)) return hr;
        // An end of stream that came while paused is announced now. The flag is taken and cleared
        // under the lock, so it leads to one EC_COMPLETE; if the base's Run fails, it stays set
        // for the next attempt.
        complete = completePending_;
        completePending_ = false;
    }
    if (complete) NotifyComplete();
    return S_OK;
}

// The flag lets the graph manager count this filter among the renderers whose EC_COMPLETE it waits
// for.
STDMETHODIMP_(ULONG) RecordSink::GetMiscFlags() { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }

// ---- calls from the pin

void RecordSink::Violation(const char* what) {
    fprintf(stderr, "flvgraph: %s: %s\n", pinName_.c_str(), what);
    ++violations_;
}

void RecordSink::Touch() { ++calls_; }

void RecordSink::Record(OutputRecord r) {
    // Callers hold lock_, which keeps this sink's records in the order of its calls.
    r.pin = pinName_;
    log_->Add(std::move(r));
}

// Under the pin lock (the connection protocol's CompleteConnect).
void RecordSink::OnConnected(IPin* peer) {
    PIN_INFO info{};
    if (FAILED(peer->QueryPinInfo(&info))) return;
    // QueryPinInfo hands out a counted reference to the filter, which would leak if it were not
    // released.
    if (info.pFilter != nullptr) info.pFilter->Release();
    pinName_ = Utf8(info.achName);
}

// Under the pin lock (BreakConnect).
void RecordSink::OnDisconnected() { hasAllocator_ = false; }

void RecordSink::OnNotifyAllocator(const ALLOCATOR_PROPERTIES& props) {
    CAutoLock hold(&lock_);
    hasAllocator_ = true;
    props_ = props;
}

HRESULT RecordSink::OnReceive(IMediaSample* sample) {
    if (sample == nullptr) return E_POINTER;
    OutputRecord r;
    REFERENCE_TIME start = 0, stop = 0;
    // The exact result is kept for the rules, since success has more than one form: a sample with
    // a start but no stop time also counts as having a time.
    HRESULT t = sample->GetTime(&start, &stop);
    r.hasTime = SUCCEEDED(t);
    r.start = start;
    r.stop = stop;
    r.size = sample->GetActualDataLength();
    r.sync = sample->IsSyncPoint() == S_OK;
    r.discontinuity = sample->IsDiscontinuity() == S_OK;
    r.preroll = sample->IsPreroll() == S_OK;
    BYTE* data = nullptr;
    // Hashing is done before the lock is taken, so a large sample does not hold up the application
    // thread's getters. An empty sample with a valid pointer is hashed too.
    if (hash_ && SUCCEEDED(sample->GetPointer(&data)) && data && r.size >= 0)
        r.sha256 = Sha256Hex(data, static_cast<size_t>(r.size));

    bool holdHere = false;
    {
        CAutoLock hold(&lock_);
        Touch();
        // A sample that arrives when stopped counts as a call but gets neither a number nor a
        // record.
        if (IsStopped()) return VFW_E_WRONG_STATE;
        if (rules_.Admit() != S_OK) return S_FALSE;  // flushing, or after end of stream (a broken rule)
        SinkSample seen{};
        seen.timeResult = t;
        seen.start = start;
        seen.stop = stop;
        seen.size = r.size;
        seen.syncPoint = r.sync;
        seen.discontinuity = r.discontinuity;
        seen.preroll = r.preroll;
        rules_.Sample(seen);
        // Numbers start at 0 and refused samples use none up: with holdAt_ 2, the third admitted
        // sample of the run is held. The number must be read before r is moved into the log.
        r.n = count_++;
        holdHere = holdAt_ >= 0 && r.n == holdAt_ && !holdDone_;
        Record(std::move(r));
        if (holdHere) {
            holdDone_ = true;
            // Set in the same locked stretch as the record, so once IsHeld returns true the held
            // sample is already in the log.
            held_ = true;
        }
    }
    if (!holdHere) return S_OK;
    HANDLE wake[2] = {release_.Handle(), unblock_.Handle()};
    // Either event ends the wait. The lock must be free here, or Stop and BeginFlush could not get
    // in to set unblock_ and the wait would run to its timeout.
    DWORD w = WaitForMultipleObjects(2, wake, FALSE, kHoldTimeoutMs);
    CAutoLock hold(&lock_);
    held_ = false;
    Touch();
    if (w == WAIT_TIMEOUT) Violation("held sample never released");
    return S_OK;
}

HRESULT RecordSink::OnEndOfStream() {
    bool complete = false;
    {
        CAutoLock hold(&lock_);
        Touch();
        if (rules_.Flushing()) return S_OK;  // dropped with the flushed data
        // Asked before the rules hear of this call, since afterwards the first end of stream could
        // not be told from a second.
        const bool second = rules_.Ended();
        rules_.EndOfStream();  // a second one is a broken rule
        if (second) return S_OK;
        OutputRecord r;
        r.kind = OutputRecord::EndOfStream;
        Record(r);
        // Running announces completion at once, Paused leaves it for Run, and Stopped does
        // neither.
        complete = State() == State_Running;
        completePending_ = State() == State_Paused;
    }
    if (complete) NotifyComplete();
    return S_OK;
}

// EC_COMPLETE as a renderer raises it, through the graph's event sink.
void RecordSink::NotifyComplete() {
    static_cast<void>(NotifyEvent(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this))));
}

void RecordSink::OnBeginFlush() {
    CAutoLock hold(&lock_);
    Touch();
    rules_.BeginFlush();
    // Frees a held sample, so that the upstream thread can return from Receive during the flush.
    unblock_.Set();
    OutputRecord r;
    r.kind = OutputRecord::BeginFlush;
    Record(r);
}

void RecordSink::OnEndFlush() {
    CAutoLock hold(&lock_);
    Touch();
    rules_.EndFlush();
    // The flush cancels an end of stream not yet announced; the data that follows has to bring its
    // own.
    completePending_ = false;
    // Left set, the event would end a later hold at once.
    unblock_.Clear();
    OutputRecord r;
    r.kind = OutputRecord::EndFlush;
    Record(r);
}

void RecordSink::OnNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    CAutoLock hold(&lock_);
    Touch();
    rules_.NewSegment();
    OutputRecord r;
    r.kind = OutputRecord::NewSegment;
    r.start = start;
    r.stop = stop;
    r.rate = rate;
    Record(r);
}

// ---- IMediaSeeking, passed on to the upstream pin

HRESULT RecordSink::UpstreamSeeking(CComRef<IMediaSeeking>& out) {
    CComRef<IPin> peer;
    {
        CAutoLock hold(&lock_);  // the pin lock, under which the connection changes
        peer = CComRef<IPin>(pin_->GetConnected());
    }
    // An unconnected pin and a peer without IMediaSeeking give the caller the same answer,
    // whatever error the query returned.
    if (!peer) return E_NOTIMPL;
    HRESULT hr = peer.As(&out, IID_IMediaSeeking);
    return FAILED(hr) ? E_NOTIMPL : S_OK;
}

// Declares locals and returns, so it must be the whole body of a method whose parameters are not
// called up or hr. The call is pasted in after the check and its arguments reach upstream
// unchanged.
#define FORWARD_SEEKING(call)         \
    CComRef<IMediaSeeking> up;        \
    HRESULT hr = UpstreamSeeking(up); \
    return FAILED(hr) ? hr : up->call

STDMETHODIMP RecordSink::GetCapabilities(DWORD* caps) { FORWARD_SEEKING(GetCapabilities(caps)); }
STDMETHODIMP RecordSink::CheckCapabilities(DWORD* caps) { FORWARD_SEEKING(CheckCapabilities(caps)); }
STDMETHODIMP RecordSink::IsFormatSupported(const GUID* f) { FORWARD_SEEKING(IsFormatSupported(f)); }
STDMETHODIMP RecordSink::QueryPreferredFormat(GUID* f) { FORWARD_SEEKING(QueryPreferredFormat(f)); }
STDMETHODIMP RecordSink::GetTimeFormat(GUID* f) { FORWARD_SEEKING(GetTimeFormat(f)); }
STDMETHODIMP RecordSink::IsUsingTimeFormat(const GUID* f) { FORWARD_SEEKING(IsUsingTimeFormat(f)); }
STDMETHODIMP RecordSink::SetTimeFormat(const GUID* f) { FORWARD_SEEKING(SetTimeFormat(f)); }
STDMETHODIMP RecordSink::GetDuration(LONGLONG* d) { FORWARD_SEEKING(GetDuration(d)); }
STDMETHODIMP RecordSink::GetStopPosition(LONGLONG* s) { FORWARD_SEEKING(GetStopPosition(s)); }
STDMETHODIMP RecordSink::GetCurrentPosition(LONGLONG* c) { FORWARD_SEEKING(GetCurrentPosition(c)); }
STDMETHODIMP RecordSink::ConvertTimeFormat(LONGLONG* t, const GUID* tf, LONGLONG s, const GUID* sf) {
    FORWARD_SEEKING(ConvertTimeFormat(t, tf, s, sf));
}
STDMETHODIMP RecordSink::SetPositions(LONGLONG* c, DWORD cf, LONGLONG* s, DWORD sf) {
    FORWARD_SEEKING(SetPositions(c, cf, s, sf));
}
STDMETHODIMP RecordSink::GetPositions(LONGLONG* c, LONGLONG* s) { FORWARD_SEEKING(GetPositions(c, s)); }
STDMETHODIMP RecordSink::GetAvailable(LONGLONG* e, LONGLONG* l) { FORWARD_SEEKING(GetAvailable(e, l)); }
STDMETHODIMP RecordSink::SetRate(double r) { FORWARD_SEEKING(SetRate(r)); }
STDMETHODIMP RecordSink::GetRate(double* r) { FORWARD_SEEKING(GetRate(r)); }
STDMETHODIMP RecordSink::GetPreroll(LONGLONG* p) { FORWARD_SEEKING(GetPreroll(p)); }

#undef FORWARD_SEEKING
