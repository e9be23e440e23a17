// The recording sink: filter face, connection, behaviour settings and record access.
// The streaming calls are in sink_stream.cpp.
#include "runtime/sink_filter.h"

#include "com/com_ref.h"
#include "com/media_type.h"
#include "runtime/media_type_enumerator.h"
#include "runtime/pin_enumerator.h"
#include "runtime/pin_helpers.h"
#include "runtime/runtime_text.h"
#include "runtime/sink_filter_data.h"

#include <new>

// A null name becomes "Input"; the result is both the pin's displayed name and the id that FindPin
// compares.
CSinkFilter::CSinkFilter(LPCWSTR pinName) : pinName_(pinName != nullptr ? pinName : L"Input"), data_(new Data) {}

CSinkFilter::~CSinkFilter() {
    // Gives back the references the setters and pin calls counted. The graph is not among them, as
    // JoinFilterGraph stores it uncounted.
    Data& d = *data_;
    if (d.peer != nullptr) d.peer->Release();
    if (d.notified != nullptr) d.notified->Release();
    if (d.own != nullptr) d.own->Release();
    for (IMediaSample* s : d.held) s->Release();
    if (d.clock != nullptr) d.clock->Release();
    DmxFreeMediaType(&d.type);
    DmxFreeMediaType(&d.accepted);
    delete data_;
}

// The three interfaces lie on one inheritance chain, so a single pointer answers for all of them;
// any other id gives null.
IUnknown* CSinkFilter::FindFace(REFIID riid) {
    if (riid == IID_IPersist || riid == IID_IMediaFilter || riid == IID_IBaseFilter) return Identity();
    return nullptr;
}

STDMETHODIMP CSinkFilter::GetClassID(CLSID* clsid) {
    if (clsid == nullptr) return E_POINTER;
    *clsid = GUID_NULL;
    return S_OK;
}

// The timeout is ignored and the call returns at once. While a preroll is being reported, a paused
// sink without one still stores State_Paused and signals the pending change only through the
// success code VFW_S_STATE_INTERMEDIATE, so callers must compare codes and not just test
// SUCCEEDED.
STDMETHODIMP CSinkFilter::GetState(DWORD, FILTER_STATE* state) {
    if (state == nullptr) return E_POINTER;
    CAutoLock hold(cond_.Lock());
    const Data& d = *data_;
    *state = d.state;
    const bool waiting = d.reportPreroll && d.state == State_Paused && !d.prerolled;
    return waiting ? VFW_S_STATE_INTERMEDIATE : S_OK;
}

STDMETHODIMP CSinkFilter::SetSyncSource(IReferenceClock* clock) {
    CAutoLock hold(cond_.Lock());
    // The new clock is counted before the old one is released; with the same clock set twice, the
    // other order could destroy it in between.
    if (clock != nullptr) clock->AddRef();
    if (data_->clock != nullptr) data_->clock->Release();
    data_->clock = clock;
    return S_OK;
}

STDMETHODIMP CSinkFilter::GetSyncSource(IReferenceClock** clock) {
    if (clock == nullptr) return E_POINTER;
    CAutoLock hold(cond_.Lock());
    *clock = data_->clock;
    // Counted under the lock, so a concurrent SetSyncSource cannot release the clock before the
    // caller has its own reference.
    if (*clock != nullptr) (*clock)->AddRef();
    return S_OK;
}

// The enumerator is given the sink's single pin. The nothrow form turns a failed allocation into
// E_OUTOFMEMORY instead of an exception crossing the COM call.
STDMETHODIMP CSinkFilter::EnumPins(IEnumPins** out) {
    if (out == nullptr) return E_POINTER;
    *out = new (std::nothrow) CRuntimePinEnum(this, {&pin_});
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CSinkFilter::FindPin(LPCWSTR id, IPin** pin) {
    if (id == nullptr || pin == nullptr) return E_POINTER;
    *pin = nullptr;
    // The match is exact and case-sensitive. On a miss *pin stays null, so the caller has nothing
    // to release.
    if (pinName_ != id) return VFW_E_NOT_FOUND;
    *pin = &pin_;
    pin_.AddRef();
    return S_OK;
}

STDMETHODIMP CSinkFilter::QueryFilterInfo(FILTER_INFO* info) {
    if (info == nullptr) return E_POINTER;
    CAutoLock hold(cond_.Lock());
    CopyRuntimeName(info->achName, MAX_FILTER_NAME, data_->name);
    info->pGraph = data_->graph;
    // The caller owns this reference and must release pGraph when it is not null.
    if (info->pGraph != nullptr) info->pGraph->AddRef();
    return S_OK;
}

STDMETHODIMP CSinkFilter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
    CAutoLock hold(cond_.Lock());
    // Stored without AddRef, as DirectShow expects: the graph holds its filters, and a counted
    // pointer back would form a cycle that never frees either.
    data_->graph = graph;
    data_->name = name != nullptr ? name : L"";
    return S_OK;
}

STDMETHODIMP CSinkFilter::QueryVendorInfo(LPWSTR* info) {
    if (info != nullptr) *info = nullptr;
    return E_NOTIMPL;
}

// ---- connection ------------------------------------------------------------------

HRESULT CSinkFilter::PinReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) {
    if (connector == nullptr || mt == nullptr) return E_POINTER;
    {
        // Early tests in a scope of their own, so the lock is let go before PinDirection is handed
        // the foreign connector pin.
        CAutoLock hold(cond_.Lock());
        if (data_->peer != nullptr) return VFW_E_ALREADY_CONNECTED;
        if (data_->state != State_Stopped) return VFW_E_NOT_STOPPED;
    }
    if (PinDirection(connector) != PINDIR_OUTPUT) return VFW_E_INVALID_DIRECTION;
    CAutoLock hold(cond_.Lock());
    if (data_->hasAccepted && !DmxMatchesPartialType(mt, &data_->accepted)) return VFW_E_TYPE_NOT_ACCEPTED;
    // Tested again because another connection may have been made while the lock was free.
    if (data_->peer != nullptr) return VFW_E_ALREADY_CONNECTED;
    // The peer is stored only after the type copy succeeds, so a failed copy leaves the sink
    // unconnected. IsConnected and the other pin calls take a non-null peer as the sign of a
    // connection.
    const HRESULT hr = DmxCopyMediaType(&data_->type, mt);
    if (FAILED(hr)) return hr;
    data_->peer = connector;
    connector->AddRef();
    return S_OK;
}

// Returns S_FALSE when there was no connection, and refuses while the sink is paused or running.
// The notified allocator goes with the connection, but the sink's own allocator is kept for the
// next one.
HRESULT CSinkFilter::PinDisconnect() {
    CAutoLock hold(cond_.Lock());
    Data& d = *data_;
    if (d.peer == nullptr) return S_FALSE;
    if (d.state != State_Stopped) return VFW_E_NOT_STOPPED;
    d.peer->Release();
    d.peer = nullptr;
    if (d.notified != nullptr) d.notified->Release();
    d.notified = nullptr;
    DmxFreeMediaType(&d.type);
    return S_OK;
}

HRESULT CSinkFilter::PinConnectedTo(IPin** pin) {
    if (pin == nullptr) return E_POINTER;
    CAutoLock hold(cond_.Lock());
    *pin = data_->peer;
    if (*pin == nullptr) return VFW_E_NOT_CONNECTED;
    (*pin)->AddRef();
    return S_OK;
}

HRESULT CSinkFilter::PinConnectionMediaType(AM_MEDIA_TYPE* mt) {
    if (mt == nullptr) return E_POINTER;
    CAutoLock hold(cond_.Lock());
    // Without a peer the output is zeroed, so a caller that frees it regardless finds no format
    // block.
    if (data_->peer == nullptr) {
        *mt = AM_MEDIA_TYPE{};
        return VFW_E_NOT_CONNECTED;
    }
    return DmxCopyMediaType(mt, &data_->type);
}

HRESULT CSinkFilter::PinQueryPinInfo(PIN_INFO* info) {
    if (info == nullptr) return E_POINTER;
    info->pFilter = this;
    // Pays for the pFilter pointer just stored; the caller releases it.
    AddRef();
    info->dir = PINDIR_INPUT;
    CopyRuntimeName(info->achName, MAX_PIN_NAME, pinName_);
    return S_OK;
}

HRESULT CSinkFilter::PinQueryAccept(const AM_MEDIA_TYPE* mt) {
    if (mt == nullptr) return E_POINTER;
    CAutoLock hold(cond_.Lock());
    // The conditional binds last: S_OK when no accepted type is set or when mt matches it, else
    // S_FALSE. The stored type is compared only when hasAccepted is true.
    return !data_->hasAccepted || DmxMatchesPartialType(mt, &data_->accepted) ? S_OK : S_FALSE;
}

HRESULT CSinkFilter::PinEnumMediaTypes(IEnumMediaTypes** out) {
    std::vector<AM_MEDIA_TYPE> types;
    CAutoLock hold(cond_.Lock());
    // A plain struct copy that shares its format block with data_->accepted. The lock is therefore
    // held until the enumerator is built, which keeps SetAcceptedType from freeing the block
    // meanwhile. Without an accepted type the list is empty.
    if (data_->hasAccepted) types.push_back(data_->accepted);
    return CreateRuntimeMediaTypeEnum(types, out);
}

// The system allocator is created outside the lock at the first request.
HRESULT CSinkFilter::PinGetAllocator(IMemAllocator** allocator) {
    if (allocator == nullptr) return E_POINTER;
    *allocator = nullptr;
    {
        CAutoLock hold(cond_.Lock());
        if (!data_->offerAllocator) return VFW_E_NO_ALLOCATOR;
        if (data_->own != nullptr) {
            *allocator = data_->own;
            data_->own->AddRef();
            return S_OK;
        }
    }
    CComRef<IMemAllocator> created;
    const HRESULT hr = CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                                        reinterpret_cast<void**>(created.Out()));
    if (FAILED(hr)) return hr;
    CAutoLock hold(cond_.Lock());
    // Two first callers may both get here with a new allocator. The first to take the lock stores
    // its own; the second finds own set and hands out that same one, so every caller shares a
    // single allocator.
    if (data_->own == nullptr) data_->own = created.Detach();
    *allocator = data_->own;
    data_->own->AddRef();
    return S_OK;
}

HRESULT CSinkFilter::PinNotifyAllocator(IMemAllocator* allocator, BOOL readOnly) {
    if (allocator == nullptr) return E_POINTER;
    CAutoLock hold(cond_.Lock());
    Data& d = *data_;
    // A configured failure is returned before anything is stored, leaving the earlier allocator in
    // place. A configured success code other than S_OK still stores the allocator and is returned
    // at the end.
    if (FAILED(d.notifyResult)) return d.notifyResult;
    // AddRef comes before the old release, so being notified of the same allocator twice does not
    // drop its last reference.
    allocator->AddRef();
    if (d.notified != nullptr) d.notified->Release();
    d.notified = allocator;
    d.notifiedReadOnly = readOnly;
    return d.notifyResult;
}

HRESULT CSinkFilter::PinGetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) {
    if (props == nullptr) return E_POINTER;
    CAutoLock hold(cond_.Lock());
    if (!data_->hasRequirements) return E_NOTIMPL;
    *props = data_->requirements;
    return S_OK;
}

// ---- behaviour ---------------------------------------------------------------------

void CSinkFilter::SetStreamObserver(ISinkStreamObserver* observer, int sink) {
    CAutoLock hold(cond_.Lock());
    // Kept as a plain pointer with no count taken, so the caller has to keep the observer alive.
    data_->streamObserver = observer;
    data_->streamSink = sink;
}

void CSinkFilter::SetKeepRecords(bool keep) {
    CAutoLock hold(cond_.Lock());
    data_->keepRecords = keep;
    // lean_ is the inverse of keepRecords held outside Data; change the two together.
    lean_ = !keep;
}

void CSinkFilter::SetAcceptedType(const AM_MEDIA_TYPE* mt) {
    CAutoLock hold(cond_.Lock());
    DmxFreeMediaType(&data_->accepted);
    // A null mt lifts the restriction: hasAccepted becomes false, and PinQueryAccept then says yes
    // to any type.
    data_->hasAccepted = mt != nullptr && SUCCEEDED(DmxCopyMediaType(&data_->accepted, mt));
}

void CSinkFilter::SetReceiveResult(HRESULT hr, size_t after) {
    CAutoLock hold(cond_.Lock());
    data_->receiveResult = hr;
    // The threshold is absolute, counted from the samples already answered OK: with answeredOk at
    // 5, an after of 3 gives 8. ClearRecords rebases it when it zeroes answeredOk.
    data_->receiveAfter = data_->answeredOk + after;
}

void CSinkFilter::SetBlockReceive(bool block) {
    CAutoLock hold(cond_.Lock());
    data_->blockReceive = block;
    // Notified under the lock after the change, so a waiting call re-tests its condition with the
    // new value instead of sleeping out its slice.
    cond_.Notify();
}

void CSinkFilter::SetBlockWhilePaused(bool block) {
    CAutoLock hold(cond_.Lock());
    data_->blockWhilePaused = block;
    cond_.Notify();
}

void CSinkFilter::SetReportPreroll(bool report) {
    CAutoLock hold(cond_.Lock());
    data_->reportPreroll = report;
}

void CSinkFilter::SetHoldSamples(size_t count) {
    std::vector<IMediaSample*> drop;
    {
        CAutoLock hold(cond_.Lock());
        data_->holdCount = count;
        // Lowering the limit takes effect at once: with 5 samples held and a count of 2, the 3
        // oldest are taken out. Raising it removes nothing.
        drop = TakeHeld(count);
    }
    ReleaseSamples(drop);
}

void CSinkFilter::ReleaseHeld() {
    std::vector<IMediaSample*> drop;
    {
        CAutoLock hold(cond_.Lock());
        drop = TakeHeld(0);
    }
    ReleaseSamples(drop);
}

size_t CSinkFilter::HeldCount() const {
    CAutoLock hold(cond_.Lock());
    return data_->held.size();
}

// Call with the lock held. It only moves the oldest samples from the queue to the returned list;
// their references move along, so the caller must pass the list to ReleaseSamples once the lock is
// let go.
std::vector<IMediaSample*> CSinkFilter::TakeHeld(size_t keep) {
    std::vector<IMediaSample*> drop;
    std::deque<IMediaSample*>& held = data_->held;
    while (held.size() > keep) {
        drop.push_back(held.front());
        held.pop_front();
    }
    return drop;
}

// Outside the lock: a sample's last release reaches its allocator.
void CSinkFilter::ReleaseSamples(const std::vector<IMediaSample*>& samples) {
    for (IMediaSample* s : samples) s->Release();
}

void CSinkFilter::ReleaseBlocked() {
    CAutoLock hold(cond_.Lock());
    // A counter rather than a flag, so there is nothing to reset and two releases in a row remain
    // distinguishable.
    ++data_->releases;
    cond_.Notify();
}

void CSinkFilter::SetSampleDelay(DWORD ms) {
    CAutoLock hold(cond_.Lock());
    data_->sampleDelay = ms;
}

void CSinkFilter::SetOfferAllocator(bool offer) {
    CAutoLock hold(cond_.Lock());
    data_->offerAllocator = offer;
}

void CSinkFilter::SetAllocatorRequirements(const ALLOCATOR_PROPERTIES* props) {
    CAutoLock hold(cond_.Lock());
    // Null withdraws the requirements, after which PinGetAllocatorRequirements answers E_NOTIMPL
    // instead of handing out zeroed properties.
    data_->hasRequirements = props != nullptr;
    data_->requirements = props != nullptr ? *props : ALLOCATOR_PROPERTIES{};
}

void CSinkFilter::SetNotifyAllocatorResult(HRESULT hr) {
    CAutoLock hold(cond_.Lock());
    data_->notifyResult = hr;
}

void CSinkFilter::SetSendCompletion(bool send) {
    CAutoLock hold(cond_.Lock());
    data_->sendCompletion = send;
}

void CSinkFilter::SetProbeUpstream(bool probe) {
    CAutoLock hold(cond_.Lock());
    data_->probeUpstream = probe;
}

void CSinkFilter::SetChecks(unsigned checks) {
    CAutoLock hold(cond_.Lock());
    data_->rules.SetChecks(checks);
}

void CSinkFilter::SetByteBudget(size_t bytes) {
    CAutoLock hold(cond_.Lock());
    data_->byteBudget = bytes;
}

void CSinkFilter::SetSampleObserver(SinkSampleObserver observer) {
    CAutoLock hold(cond_.Lock());
    data_->observer = std::move(observer);
}

// ---- records -----------------------------------------------------------------------

std::vector<SinkCall> CSinkFilter::Calls() const {
    CAutoLock hold(cond_.Lock());
    return data_->calls;
}

std::vector<SinkSample> CSinkFilter::Samples() const {
    CAutoLock hold(cond_.Lock());
    return data_->samples;
}

std::vector<SinkSegment> CSinkFilter::Segments() const {
    CAutoLock hold(cond_.Lock());
    return data_->segments;
}

std::vector<std::string> CSinkFilter::Violations() const {
    CAutoLock hold(cond_.Lock());
    return data_->rules.Violations();
}

size_t CSinkFilter::SampleCount() const {
    CAutoLock hold(cond_.Lock());
    return data_->samples.size();
}

size_t CSinkFilter::EndOfStreamCount() const {
    CAutoLock hold(cond_.Lock());
    return data_->endOfStreams;
}

size_t CSinkFilter::CountCalls(SinkCallKind kind) const {
    CAutoLock hold(cond_.Lock());
    return CountCallsLocked(kind);
}

size_t CSinkFilter::BlockedCount() const {
    CAutoLock hold(cond_.Lock());
    return data_->blocked;
}

IMemAllocator* CSinkFilter::NotifiedAllocator() const {
    CAutoLock hold(cond_.Lock());
    return data_->notified;
}

BOOL CSinkFilter::NotifiedReadOnly() const {
    CAutoLock hold(cond_.Lock());
    return data_->notifiedReadOnly;
}

bool CSinkFilter::IsConnected() const {
    CAutoLock hold(cond_.Lock());
    return data_->peer != nullptr;
}

FILTER_STATE CSinkFilter::State() const {
    CAutoLock hold(cond_.Lock());
    return data_->state;
}

void CSinkFilter::ClearViolations() { data_->rules.ClearViolations(); }

void CSinkFilter::ClearRecords() {
    CAutoLock hold(cond_.Lock());
    Data& d = *data_;
    d.calls.clear();
    d.samples.clear();
    d.segments.clear();
    // Turns the absolute threshold back into what is left: receiveAfter 8 with answeredOk 5
    // becomes 3, and 0 if the threshold was already reached. It must run before answeredOk is
    // zeroed. Held samples, violations and the blocked count are left alone.
    d.receiveAfter = d.receiveAfter > d.answeredOk ? d.receiveAfter - d.answeredOk : 0;  // keeps the countdown
    d.answeredOk = 0;
    d.endOfStreams = 0;
    d.bytesKept = 0;
}

bool CSinkFilter::WaitForSamples(size_t count, DWORD timeoutMs) {
    CAutoLock hold(cond_.Lock());
    // The test is on the current number of records, so samples that arrived before the call count
    // too, and after ClearRecords the count starts again from zero.
    return WaitLocked([&] { return data_->samples.size() >= count; }, timeoutMs);
}

bool CSinkFilter::WaitForEndOfStream(DWORD timeoutMs, size_t count) {
    CAutoLock hold(cond_.Lock());
    // Counts ends of stream since the last ClearRecords, not since this call; one that was already
    // recorded satisfies a count of 1 at once.
    return WaitLocked([&] { return data_->endOfStreams >= count; }, timeoutMs);
}

bool CSinkFilter::WaitForCalls(SinkCallKind kind, size_t count, DWORD timeoutMs) {
    CAutoLock hold(cond_.Lock());
    // Uses the Locked variant because the lock is already held here. Each test scans the whole
    // call list again, so a long record makes the wait costlier.
    return WaitLocked([&] { return CountCallsLocked(kind) >= count; }, timeoutMs);
}

bool CSinkFilter::WaitForBlocked(size_t count, DWORD timeoutMs) {
    CAutoLock hold(cond_.Lock());
    return WaitLocked([&] { return data_->blocked >= count; }, timeoutMs);
}

// Call with the lock held: a call appended during the scan could move the vector's storage.
size_t CSinkFilter::CountCallsLocked(SinkCallKind kind) const {
    size_t n = 0;
    for (const SinkCall& c : data_->calls)
        if (c.kind == kind) ++n;
    return n;
}
