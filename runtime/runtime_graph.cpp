// The minimal filter graph of the runtime stand-ins.
#include "runtime/runtime_graph.h"

#include "runtime/pin_helpers.h"

#include <algorithm>
#include <new>

namespace {

// What the system's graph asks every filter at each Pause and Run, on the controlling
// thread; the answers are not needed here.
void ProbeLikeTheSystemGraph(IBaseFilter* f) {
    QueryRuntimeInterface<IMediaSeeking>(f, IID_IMediaSeeking);
    QueryRuntimeInterface<IUnknown>(f, IID_IMediaPosition);  // only asked for, never used
}

HRESULT CallPause(IBaseFilter* f, REFERENCE_TIME) {
    ProbeLikeTheSystemGraph(f);
    return f->Pause();
}
HRESULT CallRun(IBaseFilter* f, REFERENCE_TIME start) {
    ProbeLikeTheSystemGraph(f);
    return f->Run(start);
}
HRESULT CallStop(IBaseFilter* f, REFERENCE_TIME) { return f->Stop(); }

// The first failure wins; else S_FALSE if any call gave it.
HRESULT Combine(HRESULT sofar, HRESULT next) {
    if (FAILED(sofar)) return sofar;
    if (FAILED(next)) return next;
    return (sofar == S_FALSE || next == S_FALSE) ? S_FALSE : S_OK;
}

bool SameObject(IUnknown* a, IUnknown* b) {
    CRuntimeRef<IUnknown> ua = QueryRuntimeInterface<IUnknown>(a, IID_IUnknown);
    CRuntimeRef<IUnknown> ub = QueryRuntimeInterface<IUnknown>(b, IID_IUnknown);
    return ua && ua.Get() == ub.Get();
}

// Disconnects both ends of every connected pin of the filter, the peer first, as the
// system's graph does on removal.
void DisconnectPins(IBaseFilter* filter) {
    for (CRuntimeRef<IPin>& pin : EnumeratePins(filter)) {
        CRuntimeRef<IPin> peer;
        if (FAILED(pin->ConnectedTo(peer.Out())) || !peer) continue;
        peer->Disconnect();
        pin->Disconnect();
    }
}

// Indices of the filters fed by filters[i]'s output pins.
std::vector<size_t> DownstreamOf(const std::vector<CRuntimeRef<IBaseFilter>>& filters, size_t i) {
    std::vector<size_t> out;
    for (CRuntimeRef<IPin>& pin : EnumeratePins(filters[i].Get())) {
        if (PinDirection(pin.Get()) != PINDIR_OUTPUT) continue;
        CRuntimeRef<IPin> peer;
        if (FAILED(pin->ConnectedTo(peer.Out())) || !peer) continue;
        CRuntimeRef<IBaseFilter> owner = PinOwner(peer.Get());
        for (size_t j = 0; j < filters.size(); ++j)
            if (j != i && SameObject(owner.Get(), filters[j].Get())) out.push_back(j);
    }
    return out;
}

// Depth-first, each filter after everything downstream of it; a cycle (which a
// sound graph never has) is cut where it is met.
void VisitDownstreamFirst(const std::vector<CRuntimeRef<IBaseFilter>>& filters, size_t i, std::vector<int>& mark,
                          std::vector<CRuntimeRef<IBaseFilter>>& order) {
    if (mark[i] != 0) return;
    mark[i] = 1;
    for (size_t j : DownstreamOf(filters, i)) VisitDownstreamFirst(filters, j, mark, order);
    mark[i] = 2;
    order.push_back(filters[i]);
}

bool HasOutputPin(IBaseFilter* filter) {
    for (CRuntimeRef<IPin>& pin : EnumeratePins(filter))
        if (PinDirection(pin.Get()) == PINDIR_OUTPUT) return true;
    return false;
}

}  // namespace

CRuntimeGraph::CRuntimeGraph() = default;

CRuntimeGraph::~CRuntimeGraph() = default;

STDMETHODIMP CRuntimeGraph::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IFilterGraph) {
        *ppv = static_cast<IFilterGraph*>(this);
    } else if (riid == IID_IMediaEventSink) {
        *ppv = static_cast<IMediaEventSink*>(this);
    } else {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CRuntimeGraph::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_refs)); }

// The last release stops the graph and removes its filters. The count is held at 1
// meanwhile, so that a filter asking the graph for its event sink while it is torn
// down cannot bring it to 0 a second time.
STDMETHODIMP_(ULONG) CRuntimeGraph::Release() {
    const LONG left = InterlockedDecrement(&m_refs);
    if (left != 0) return static_cast<ULONG>(left);
    InterlockedExchange(&m_refs, 1);
    if (State() != State_Stopped) Stop();
    RemoveAll();
    delete this;
    return 0;
}

STDMETHODIMP CRuntimeGraph::AddFilter(IBaseFilter* filter, LPCWSTR name) {
    if (filter == nullptr) return E_POINTER;
    std::wstring given;
    {
        CRuntimeAutoLock hold(m_filtersLock);
        for (const Member& m : m_members)
            if (m.filter == filter) return E_INVALIDARG;
        if (name != nullptr && name[0] != 0) given = name;
        else given = L"Filter " + std::to_wstring(++m_nameCounter);
    }
    if (given.size() >= static_cast<size_t>(MAX_FILTER_NAME)) given.resize(MAX_FILTER_NAME - 1);
    const HRESULT hr = filter->JoinFilterGraph(this, given.c_str());
    if (FAILED(hr)) return hr;
    CRuntimeAutoLock hold(m_filtersLock);
    filter->AddRef();
    m_members.push_back({filter, given});
    return S_OK;
}

STDMETHODIMP CRuntimeGraph::RemoveFilter(IBaseFilter* filter) {
    if (filter == nullptr) return E_POINTER;
    {
        CRuntimeAutoLock hold(m_filtersLock);
        auto it = std::find_if(m_members.begin(), m_members.end(),
                               [filter](const Member& m) { return m.filter == filter; });
        if (it == m_members.end()) return VFW_E_NOT_FOUND;
        m_members.erase(it);  // its reference is now ours, released below
    }
    DisconnectPins(filter);
    filter->JoinFilterGraph(nullptr, nullptr);
    filter->SetSyncSource(nullptr);
    filter->Release();
    return S_OK;
}

STDMETHODIMP CRuntimeGraph::EnumFilters(IEnumFilters** out) {
    if (out != nullptr) *out = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP CRuntimeGraph::FindFilterByName(LPCWSTR name, IBaseFilter** filter) {
    if (name == nullptr || filter == nullptr) return E_POINTER;
    *filter = nullptr;
    CRuntimeAutoLock hold(m_filtersLock);
    for (const Member& m : m_members) {
        if (m.name == name) {
            *filter = m.filter;
            m.filter->AddRef();
            return S_OK;
        }
    }
    return VFW_E_NOT_FOUND;
}

STDMETHODIMP CRuntimeGraph::ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* mt) {
    if (out == nullptr || in == nullptr) return E_POINTER;
    if (PinDirection(out) == PINDIR_INPUT && PinDirection(in) == PINDIR_OUTPUT) std::swap(out, in);
    return out->Connect(in, mt);
}

STDMETHODIMP CRuntimeGraph::Reconnect(IPin*) { return E_NOTIMPL; }

STDMETHODIMP CRuntimeGraph::Disconnect(IPin* pin) {
    if (pin == nullptr) return E_POINTER;
    return pin->Disconnect();
}

STDMETHODIMP CRuntimeGraph::SetDefaultSyncSource() { return S_OK; }

STDMETHODIMP CRuntimeGraph::Notify(LONG code, LONG_PTR param1, LONG_PTR param2) {
    CRuntimeAutoLock hold(m_events.Lock());
    m_eventLog.push_back({code, param1, param2});
    m_events.Notify();
    return S_OK;
}

HRESULT CRuntimeGraph::Pause() {
    if (State() == State_Stopped) MarkCompletionStart();
    const HRESULT hr = CallAll(CallPause, 0);
    m_state = State_Paused;
    return hr;
}

HRESULT CRuntimeGraph::Run(REFERENCE_TIME start) {
    HRESULT hr = S_OK;
    if (State() == State_Stopped) {
        MarkCompletionStart();
        hr = CallAll(CallPause, 0);
        m_state = State_Paused;
        if (FAILED(hr)) return hr;
        CheckFilterStates();  // polled once between the two, as the system's graph does
    }
    hr = Combine(hr, CallAll(CallRun, start));
    m_state = State_Running;
    return hr;
}

HRESULT CRuntimeGraph::Stop() {
    HRESULT hr = S_OK;
    if (State() == State_Running) {
        hr = CallAll(CallPause, 0);
        m_state = State_Paused;
    }
    hr = Combine(hr, CallAll(CallStop, 0));
    m_state = State_Stopped;
    return hr;
}

FILTER_STATE CRuntimeGraph::State() const { return m_state.load(); }

HRESULT CRuntimeGraph::CheckFilterStates() {
    const FILTER_STATE commanded = State();
    HRESULT result = S_OK;
    for (CRuntimeRef<IBaseFilter>& f : FiltersDownstreamFirst()) {
        FILTER_STATE state = commanded;
        const HRESULT hr = f->GetState(0, &state);
        if (FAILED(hr)) return hr;
        if (state != commanded) return E_FAIL;
        if (hr == VFW_S_STATE_INTERMEDIATE) result = hr;
    }
    return result;
}

std::vector<GraphEvent> CRuntimeGraph::Events() const {
    CRuntimeAutoLock hold(m_events.Lock());
    return m_eventLog;
}

size_t CRuntimeGraph::CountEvents(LONG code) const {
    CRuntimeAutoLock hold(m_events.Lock());
    return CountLocked(code, 0);
}

bool CRuntimeGraph::WaitForEvent(LONG code, DWORD timeoutMs, size_t count) {
    CRuntimeAutoLock hold(m_events.Lock());
    return m_events.WaitFor([&] { return CountLocked(code, 0) >= count; }, timeoutMs);
}

bool CRuntimeGraph::WaitForCompletion(DWORD timeoutMs) {
    const size_t renderers = RendererCount();
    CRuntimeAutoLock hold(m_events.Lock());
    return m_events.WaitFor([&] { return CountLocked(EC_COMPLETE, m_completionMark) >= renderers; }, timeoutMs);
}

void CRuntimeGraph::ClearEvents() {
    CRuntimeAutoLock hold(m_events.Lock());
    m_eventLog.clear();
    m_completionMark = 0;
}

HRESULT CRuntimeGraph::ConnectFilters(IBaseFilter* upstream, IBaseFilter* downstream, const AM_MEDIA_TYPE* mt) {
    if (upstream == nullptr || downstream == nullptr) return E_POINTER;
    CRuntimeRef<IPin> out;
    CRuntimeRef<IPin> in;
    HRESULT hr = FindPinByDirection(upstream, PINDIR_OUTPUT, true, out.Out());
    if (SUCCEEDED(hr)) hr = FindPinByDirection(downstream, PINDIR_INPUT, true, in.Out());
    if (FAILED(hr)) return hr;
    return ConnectDirect(out.Get(), in.Get(), mt);
}

std::vector<CRuntimeRef<IBaseFilter>> CRuntimeGraph::FiltersDownstreamFirst() const {
    const std::vector<CRuntimeRef<IBaseFilter>> filters = Snapshot();
    std::vector<CRuntimeRef<IBaseFilter>> order;
    std::vector<int> mark(filters.size(), 0);
    for (size_t i = 0; i < filters.size(); ++i) VisitDownstreamFirst(filters, i, mark, order);
    return order;
}

size_t CRuntimeGraph::FilterCount() const {
    CRuntimeAutoLock hold(m_filtersLock);
    return m_members.size();
}

void CRuntimeGraph::RemoveAll() {
    for (CRuntimeRef<IBaseFilter>& f : Snapshot()) RemoveFilter(f.Get());
}

std::vector<CRuntimeRef<IBaseFilter>> CRuntimeGraph::Snapshot() const {
    CRuntimeAutoLock hold(m_filtersLock);
    std::vector<CRuntimeRef<IBaseFilter>> filters;
    for (const Member& m : m_members) filters.emplace_back(m.filter);
    return filters;
}

// Calls every filter, downstream first, with no lock of the graph held.
HRESULT CRuntimeGraph::CallAll(HRESULT (*call)(IBaseFilter*, REFERENCE_TIME), REFERENCE_TIME start) {
    HRESULT hr = S_OK;
    for (CRuntimeRef<IBaseFilter>& f : FiltersDownstreamFirst()) hr = Combine(hr, call(f.Get(), start));
    return hr;
}

size_t CRuntimeGraph::RendererCount() const {
    size_t renderers = 0;
    for (CRuntimeRef<IBaseFilter>& f : Snapshot())
        if (!HasOutputPin(f.Get())) ++renderers;
    return renderers;
}

void CRuntimeGraph::MarkCompletionStart() {
    CRuntimeAutoLock hold(m_events.Lock());
    m_completionMark = m_eventLog.size();
}

// Caller holds the event lock. Events with this code from index `from` on.
size_t CRuntimeGraph::CountLocked(LONG code, size_t from) const {
    size_t n = 0;
    for (size_t i = from; i < m_eventLog.size(); ++i)
        if (m_eventLog[i].code == code) ++n;
    return n;
}
