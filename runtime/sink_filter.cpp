// The recording sink: filter face, connection, behaviour settings and record access.
// The streaming calls are in sink_stream.cpp.
#include "runtime/sink_filter.h"

#include "runtime/media_type_enumerator.h"
#include "runtime/pin_enumerator.h"
#include "runtime/pin_helpers.h"
#include "runtime/runtime_media_type.h"
#include "runtime/runtime_ref.h"
#include "runtime/runtime_text.h"
#include "runtime/sink_filter_data.h"

#include <new>

CSinkFilter::CSinkFilter(LPCWSTR pinName) : m_pinName(pinName != nullptr ? pinName : L"Input"), m_data(new Data) {}

CSinkFilter::~CSinkFilter() {
    Data& d = *m_data;
    if (d.peer != nullptr) d.peer->Release();
    if (d.notified != nullptr) d.notified->Release();
    if (d.own != nullptr) d.own->Release();
    for (IMediaSample* s : d.held) s->Release();
    if (d.clock != nullptr) d.clock->Release();
    FreeRuntimeMediaType(&d.type);
    FreeRuntimeMediaType(&d.accepted);
    delete m_data;
}

STDMETHODIMP CSinkFilter::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IPersist || riid == IID_IMediaFilter || riid == IID_IBaseFilter) {
        *ppv = static_cast<IBaseFilter*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CSinkFilter::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_refs)); }

STDMETHODIMP_(ULONG) CSinkFilter::Release() {
    const LONG left = InterlockedDecrement(&m_refs);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
}

STDMETHODIMP CSinkFilter::GetClassID(CLSID* clsid) {
    if (clsid == nullptr) return E_POINTER;
    *clsid = GUID_NULL;
    return S_OK;
}

STDMETHODIMP CSinkFilter::GetState(DWORD, FILTER_STATE* state) {
    if (state == nullptr) return E_POINTER;
    CRuntimeAutoLock hold(m_cond.Lock());
    const Data& d = *m_data;
    *state = d.state;
    const bool waiting = d.reportPreroll && d.state == State_Paused && !d.prerolled;
    return waiting ? VFW_S_STATE_INTERMEDIATE : S_OK;
}

STDMETHODIMP CSinkFilter::SetSyncSource(IReferenceClock* clock) {
    CRuntimeAutoLock hold(m_cond.Lock());
    if (clock != nullptr) clock->AddRef();
    if (m_data->clock != nullptr) m_data->clock->Release();
    m_data->clock = clock;
    return S_OK;
}

STDMETHODIMP CSinkFilter::GetSyncSource(IReferenceClock** clock) {
    if (clock == nullptr) return E_POINTER;
    CRuntimeAutoLock hold(m_cond.Lock());
    *clock = m_data->clock;
    if (*clock != nullptr) (*clock)->AddRef();
    return S_OK;
}

STDMETHODIMP CSinkFilter::EnumPins(IEnumPins** out) {
    if (out == nullptr) return E_POINTER;
    *out = new (std::nothrow) CRuntimePinEnum(this, {&m_pin});
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CSinkFilter::FindPin(LPCWSTR id, IPin** pin) {
    if (id == nullptr || pin == nullptr) return E_POINTER;
    *pin = nullptr;
    if (m_pinName != id) return VFW_E_NOT_FOUND;
    *pin = &m_pin;
    m_pin.AddRef();
    return S_OK;
}

STDMETHODIMP CSinkFilter::QueryFilterInfo(FILTER_INFO* info) {
    if (info == nullptr) return E_POINTER;
    CRuntimeAutoLock hold(m_cond.Lock());
    CopyRuntimeName(info->achName, MAX_FILTER_NAME, m_data->name);
    info->pGraph = m_data->graph;
    if (info->pGraph != nullptr) info->pGraph->AddRef();
    return S_OK;
}

STDMETHODIMP CSinkFilter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
    CRuntimeAutoLock hold(m_cond.Lock());
    m_data->graph = graph;
    m_data->name = name != nullptr ? name : L"";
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
        CRuntimeAutoLock hold(m_cond.Lock());
        if (m_data->peer != nullptr) return VFW_E_ALREADY_CONNECTED;
        if (m_data->state != State_Stopped) return VFW_E_NOT_STOPPED;
    }
    if (PinDirection(connector) != PINDIR_OUTPUT) return VFW_E_INVALID_DIRECTION;
    CRuntimeAutoLock hold(m_cond.Lock());
    if (m_data->hasAccepted && !RuntimeTypeMatches(m_data->accepted, *mt)) return VFW_E_TYPE_NOT_ACCEPTED;
    if (m_data->peer != nullptr) return VFW_E_ALREADY_CONNECTED;
    const HRESULT hr = CopyRuntimeMediaType(&m_data->type, *mt);
    if (FAILED(hr)) return hr;
    m_data->peer = connector;
    connector->AddRef();
    return S_OK;
}

HRESULT CSinkFilter::PinDisconnect() {
    CRuntimeAutoLock hold(m_cond.Lock());
    Data& d = *m_data;
    if (d.peer == nullptr) return S_FALSE;
    if (d.state != State_Stopped) return VFW_E_NOT_STOPPED;
    d.peer->Release();
    d.peer = nullptr;
    if (d.notified != nullptr) d.notified->Release();
    d.notified = nullptr;
    FreeRuntimeMediaType(&d.type);
    return S_OK;
}

HRESULT CSinkFilter::PinConnectedTo(IPin** pin) {
    if (pin == nullptr) return E_POINTER;
    CRuntimeAutoLock hold(m_cond.Lock());
    *pin = m_data->peer;
    if (*pin == nullptr) return VFW_E_NOT_CONNECTED;
    (*pin)->AddRef();
    return S_OK;
}

HRESULT CSinkFilter::PinConnectionMediaType(AM_MEDIA_TYPE* mt) {
    if (mt == nullptr) return E_POINTER;
    CRuntimeAutoLock hold(m_cond.Lock());
    if (m_data->peer == nullptr) {
        *mt = AM_MEDIA_TYPE{};
        return VFW_E_NOT_CONNECTED;
    }
    return CopyRuntimeMediaType(mt, m_data->type);
}

HRESULT CSinkFilter::PinQueryPinInfo(PIN_INFO* info) {
    if (info == nullptr) return E_POINTER;
    info->pFilter = this;
    AddRef();
    info->dir = PINDIR_INPUT;
    CopyRuntimeName(info->achName, MAX_PIN_NAME, m_pinName);
    return S_OK;
}

HRESULT CSinkFilter::PinQueryAccept(const AM_MEDIA_TYPE* mt) {
    if (mt == nullptr) return E_POINTER;
    CRuntimeAutoLock hold(m_cond.Lock());
    return !m_data->hasAccepted || RuntimeTypeMatches(m_data->accepted, *mt) ? S_OK : S_FALSE;
}

HRESULT CSinkFilter::PinEnumMediaTypes(IEnumMediaTypes** out) {
    std::vector<AM_MEDIA_TYPE> types;
    CRuntimeAutoLock hold(m_cond.Lock());
    if (m_data->hasAccepted) types.push_back(m_data->accepted);
    return CreateRuntimeMediaTypeEnum(types, out);
}

// The system allocator is created outside the lock at the first request.
HRESULT CSinkFilter::PinGetAllocator(IMemAllocator** allocator) {
    if (allocator == nullptr) return E_POINTER;
    *allocator = nullptr;
    {
        CRuntimeAutoLock hold(m_cond.Lock());
        if (!m_data->offerAllocator) return VFW_E_NO_ALLOCATOR;
        if (m_data->own != nullptr) {
            *allocator = m_data->own;
            m_data->own->AddRef();
            return S_OK;
        }
    }
    CRuntimeRef<IMemAllocator> created;
    const HRESULT hr = CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                                        reinterpret_cast<void**>(created.Out()));
    if (FAILED(hr)) return hr;
    CRuntimeAutoLock hold(m_cond.Lock());
    if (m_data->own == nullptr) m_data->own = created.Detach();
    *allocator = m_data->own;
    m_data->own->AddRef();
    return S_OK;
}

HRESULT CSinkFilter::PinNotifyAllocator(IMemAllocator* allocator, BOOL readOnly) {
    if (allocator == nullptr) return E_POINTER;
    CRuntimeAutoLock hold(m_cond.Lock());
    Data& d = *m_data;
    if (FAILED(d.notifyResult)) return d.notifyResult;
    allocator->AddRef();
    if (d.notified != nullptr) d.notified->Release();
    d.notified = allocator;
    d.notifiedReadOnly = readOnly;
    return d.notifyResult;
}

HRESULT CSinkFilter::PinGetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) {
    if (props == nullptr) return E_POINTER;
    CRuntimeAutoLock hold(m_cond.Lock());
    if (!m_data->hasRequirements) return E_NOTIMPL;
    *props = m_data->requirements;
    return S_OK;
}

// ---- behaviour ---------------------------------------------------------------------

void CSinkFilter::SetStreamObserver(ISinkStreamObserver* observer, int sink) {
    CRuntimeAutoLock hold(m_cond.Lock());
    m_data->streamObserver = observer;
    m_data->streamSink = sink;
}

void CSinkFilter::SetKeepRecords(bool keep) {
    CRuntimeAutoLock hold(m_cond.Lock());
    m_data->keepRecords = keep;
    m_lean = !keep;
}

void CSinkFilter::SetAcceptedType(const AM_MEDIA_TYPE* mt) {
    CRuntimeAutoLock hold(m_cond.Lock());
    FreeRuntimeMediaType(&m_data->accepted);
    m_data->hasAccepted = mt != nullptr && SUCCEEDED(CopyRuntimeMediaType(&m_data->accepted, *mt));
}

void CSinkFilter::SetReceiveResult(HRESULT hr, size_t after) {
    CRuntimeAutoLock hold(m_cond.Lock());
    m_data->receiveResult = hr;
    m_data->receiveAfter = m_data->answeredOk + after;
}

void CSinkFilter::SetBlockReceive(bool block) {
    CRuntimeAutoLock hold(m_cond.Lock());
    m_data->blockReceive = block;
    m_cond.Notify();
}

void CSinkFilter::SetBlockWhilePaused(bool block) {
    CRuntimeAutoLock hold(m_cond.Lock());
    m_data->blockWhilePaused = block;
    m_cond.Notify();
}

void CSinkFilter::SetReportPreroll(bool report) {
    CRuntimeAutoLock hold(m_cond.Lock());
    m_data->reportPreroll = report;
}

void CSinkFilter::SetHoldSamples(size_t count) {
    std::vector<IMediaSample*> drop;
    {
        CRuntimeAutoLock hold(m_cond.Lock());
        m_data->holdCount = count;
        drop = TakeHeld(count);
    }
    ReleaseSamples(drop);
}

void CSinkFilter::ReleaseHeld() {
    std::vector<IMediaSample*> drop;
    {
        CRuntimeAutoLock hold(m_cond.Lock());
        drop = TakeHeld(0);
    }
    ReleaseSamples(drop);
}

size_t CSinkFilter::HeldCount() const {
    CRuntimeAutoLock hold(m_cond.Lock());
    return m_data->held.size();
}

std::vector<IMediaSample*> CSinkFilter::TakeHeld(size_t keep) {
    std::vector<IMediaSample*> drop;
    std::deque<IMediaSample*>& held = m_data->held;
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
    CRuntimeAutoLock hold(m_cond.Lock());
    ++m_data->releases;
    m_cond.Notify();
}

void CSinkFilter::SetSampleDelay(DWORD ms) {
    CRuntimeAutoLock hold(m_cond.Lock());
    m_data->sampleDelay = ms;
}

void CSinkFilter::SetOfferAllocator(bool offer) {
    CRuntimeAutoLock hold(m_cond.Lock());
    m_data->offerAllocator = offer;
}

void CSinkFilter::SetAllocatorRequirements(const ALLOCATOR_PROPERTIES* props) {
    CRuntimeAutoLock hold(m_cond.Lock());
    m_data->hasRequirements = props != nullptr;
    m_data->requirements = props != nullptr ? *props : ALLOCATOR_PROPERTIES{};
}

void CSinkFilter::SetNotifyAllocatorResult(HRESULT hr) {
    CRuntimeAutoLock hold(m_cond.Lock());
    m_data->notifyResult = hr;
}

void CSinkFilter::SetSendCompletion(bool send) {
    CRuntimeAutoLock hold(m_cond.Lock());
    m_data->sendCompletion = send;
}

void CSinkFilter::SetProbeUpstream(bool probe) {
    CRuntimeAutoLock hold(m_cond.Lock());
    m_data->probeUpstream = probe;
}

void CSinkFilter::SetChecks(unsigned checks) {
    CRuntimeAutoLock hold(m_cond.Lock());
    m_data->rules.SetChecks(checks);
}

void CSinkFilter::SetByteBudget(size_t bytes) {
    CRuntimeAutoLock hold(m_cond.Lock());
    m_data->byteBudget = bytes;
}

void CSinkFilter::SetSampleObserver(SinkSampleObserver observer) {
    CRuntimeAutoLock hold(m_cond.Lock());
    m_data->observer = std::move(observer);
}

// ---- records -----------------------------------------------------------------------

std::vector<SinkCall> CSinkFilter::Calls() const {
    CRuntimeAutoLock hold(m_cond.Lock());
    return m_data->calls;
}

std::vector<SinkSample> CSinkFilter::Samples() const {
    CRuntimeAutoLock hold(m_cond.Lock());
    return m_data->samples;
}

std::vector<SinkSegment> CSinkFilter::Segments() const {
    CRuntimeAutoLock hold(m_cond.Lock());
    return m_data->segments;
}

std::vector<std::string> CSinkFilter::Violations() const {
    CRuntimeAutoLock hold(m_cond.Lock());
    return m_data->rules.Violations();
}

size_t CSinkFilter::SampleCount() const {
    CRuntimeAutoLock hold(m_cond.Lock());
    return m_data->samples.size();
}

size_t CSinkFilter::EndOfStreamCount() const {
    CRuntimeAutoLock hold(m_cond.Lock());
    return m_data->endOfStreams;
}

size_t CSinkFilter::CountCalls(SinkCallKind kind) const {
    CRuntimeAutoLock hold(m_cond.Lock());
    return CountCallsLocked(kind);
}

size_t CSinkFilter::BlockedCount() const {
    CRuntimeAutoLock hold(m_cond.Lock());
    return m_data->blocked;
}

IMemAllocator* CSinkFilter::NotifiedAllocator() const {
    CRuntimeAutoLock hold(m_cond.Lock());
    return m_data->notified;
}

BOOL CSinkFilter::NotifiedReadOnly() const {
    CRuntimeAutoLock hold(m_cond.Lock());
    return m_data->notifiedReadOnly;
}

bool CSinkFilter::IsConnected() const {
    CRuntimeAutoLock hold(m_cond.Lock());
    return m_data->peer != nullptr;
}

FILTER_STATE CSinkFilter::State() const {
    CRuntimeAutoLock hold(m_cond.Lock());
    return m_data->state;
}

void CSinkFilter::ClearViolations() {
    m_data->rules.ClearViolations();
}

void CSinkFilter::ClearRecords() {
    CRuntimeAutoLock hold(m_cond.Lock());
    Data& d = *m_data;
    d.calls.clear();
    d.samples.clear();
    d.segments.clear();
    d.receiveAfter = d.receiveAfter > d.answeredOk ? d.receiveAfter - d.answeredOk : 0;  // keeps the countdown
    d.answeredOk = 0;
    d.endOfStreams = 0;
    d.bytesKept = 0;
}

bool CSinkFilter::WaitForSamples(size_t count, DWORD timeoutMs) {
    CRuntimeAutoLock hold(m_cond.Lock());
    return WaitLocked([&] { return m_data->samples.size() >= count; }, timeoutMs);
}

bool CSinkFilter::WaitForEndOfStream(DWORD timeoutMs, size_t count) {
    CRuntimeAutoLock hold(m_cond.Lock());
    return WaitLocked([&] { return m_data->endOfStreams >= count; }, timeoutMs);
}

bool CSinkFilter::WaitForCalls(SinkCallKind kind, size_t count, DWORD timeoutMs) {
    CRuntimeAutoLock hold(m_cond.Lock());
    return WaitLocked([&] { return CountCallsLocked(kind) >= count; }, timeoutMs);
}

bool CSinkFilter::WaitForBlocked(size_t count, DWORD timeoutMs) {
    CRuntimeAutoLock hold(m_cond.Lock());
    return WaitLocked([&] { return m_data->blocked >= count; }, timeoutMs);
}

size_t CSinkFilter::CountCallsLocked(SinkCallKind kind) const {
    size_t n = 0;
    for (const SinkCall& c : m_data->calls)
        if (c.kind == kind) ++n;
    return n;
}
