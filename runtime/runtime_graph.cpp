// The minimal filter graph of the runtime stand-ins.
#include "runtime/runtime_graph.h"

#include "runtime/pin_helpers.h"

#include <algorithm>
#include <new>

namespace {

// What the system's graph asks every filter at each Pause and Run, on the controlling
// thread; the answers are not needed here.
void ProbeLikeTheSystemGraph(IBaseFilter* f) {
    // Each returned reference is dropped at the end of its statement, so probing leaves the
    // filter's count as it was.
    QueryRef<IMediaSeeking>(f, IID_IMediaSeeking);
    QueryRef<IUnknown>(f, IID_IMediaPosition);  // only asked for, never used
}

// The unused time gives all three callers one signature, so CallAll can take any of them as a
// function pointer.
[[nodiscard]] HRESULT CallPause(IBaseFilter* f, REFERENCE_TIME) {
    ProbeLikeTheSystemGraph(f);
    return f->Pause();
}
[[nodiscard]] HRESULT CallRun(IBaseFilter* f, REFERENCE_TIME start) {
    ProbeLikeTheSystemGraph(f);
    return f->Run(start);
}
[[nodiscard]] HRESULT CallStop(IBaseFilter* f, REFERENCE_TIME) { return f->Stop(); }

// The first failure wins; else S_FALSE if any call gave it.
[[nodiscard]] HRESULT Combine(HRESULT sofar, HRESULT next) {
    // For S_FALSE, E_FAIL, E_UNEXPECTED in turn the running result goes S_FALSE, E_FAIL, E_FAIL.
    if (FAILED(sofar)) return sofar;
    if (FAILED(next)) return next;
    return (sofar == S_FALSE || next == S_FALSE) ? S_FALSE : S_OK;
}

// Two interface pointers to one COM object may differ, but its IUnknown pointer is the same for
// each query. Testing ua keeps two failed queries from matching as null and null.
bool SameObject(IUnknown* a, IUnknown* b) {
    CComRef<IUnknown> ua = QueryRef<IUnknown>(a, IID_IUnknown);
    CComRef<IUnknown> ub = QueryRef<IUnknown>(b, IID_IUnknown);
    return ua && ua.Get() == ub.Get();
}

// Disconnects both ends of every connected pin of the filter, the peer first, as the
// system's graph does on removal.
void DisconnectPins(IBaseFilter* filter) {
    // The pins are collected before the first Disconnect, so the loop does not depend on an
    // enumerator while connections change.
    for (CComRef<IPin>& pin : EnumeratePins(filter)) {
        CComRef<IPin> peer;
        if (FAILED(pin->ConnectedTo(peer.Out())) || !peer) continue;
        peer->Disconnect();
        pin->Disconnect();
    }
}

// Indices of the filters fed by filters[i]'s output pins.
std::vector<size_t> DownstreamOf(const std::vector<CComRef<IBaseFilter>>& filters, size_t i) {
    std::vector<size_t> out;
    for (CComRef<IPin>& pin : EnumeratePins(filters[i].Get())) {
        if (PinDirection(pin.Get()) != PINDIR_OUTPUT) continue;
        CComRef<IPin> peer;
        if (FAILED(pin->ConnectedTo(peer.Out())) || !peer) continue;
        CComRef<IBaseFilter> owner = PinOwner(peer.Get());
        // Two links to the same filter put its index in the list twice; the marks in
        // VisitDownstreamFirst make the second visit do nothing.
        for (size_t j = 0; j < filters.size(); ++j)
            if (j != i && SameObject(owner.Get(), filters[j].Get())) out.push_back(j);
    }
    return out;
}

// Depth-first, each filter after everything downstream of it; a cycle (which a
// sound graph never has) is cut where it is met.
void VisitDownstreamFirst(const std::vector<CComRef<IBaseFilter>>& filters, size_t i, std::vector<int>& mark,
                          std::vector<CComRef<IBaseFilter>>& order) {
    // Mark 0 is unvisited, 1 in progress, 2 done. Returning on either non-zero mark cuts cycles
    // and keeps a filter fed by two others from being listed twice.
    if (mark[i] != 0) return;
    mark[i] = 1;
    for (size_t j : DownstreamOf(filters, i)) VisitDownstreamFirst(filters, j, mark, order);
    mark[i] = 2;
    // Appending after the recursion gives the order: for source, split, sink in a chain, a visit
    // to source appends sink, then split, then source.
    order.push_back(filters[i]);
}

bool HasOutputPin(IBaseFilter* filter) {
    for (CComRef<IPin>& pin : EnumeratePins(filter))
        if (PinDirection(pin.Get()) == PINDIR_OUTPUT) return true;
    return false;
}

}  // namespace

CRuntimeGraph::CRuntimeGraph() = default;

CRuntimeGraph::~CRuntimeGraph() = default;

IUnknown* CRuntimeGraph::FindFace(REFIID riid) {
    if (riid == IID_IFilterGraph) return Identity();
    // The event sink is a second base with its own pointer, so it needs this cast; Identity()
    // would hand out the wrong interface.
    if (riid == IID_IMediaEventSink) return static_cast<IMediaEventSink*>(this);
    return nullptr;
}

// A filter asking the graph for its event sink while it is torn down takes and gives
// back a reference; the count cannot reach 0 a second time meanwhile (CComObject).
void CRuntimeGraph::FinalRelease() {
    // Stopping comes first, so that filters are told to stop before their pins are disconnected
    // and they leave the graph.
    if (State() != State_Stopped) static_cast<void>(Stop());
    RemoveAll();
}

// Checks and names the filter under the lock, lets it join with the lock released, then locks
// again to store it. Between the two locks nothing reserves the place, so this relies on the
// single controlling thread.
STDMETHODIMP CRuntimeGraph::AddFilter(IBaseFilter* filter, LPCWSTR name) {
    if (filter == nullptr) return E_POINTER;
    std::wstring given;
    {
        CAutoLock hold(&filtersLock_);
        for (const Member& m : members_)
            if (m.filter == filter) return E_INVALIDARG;
        // A null or empty name becomes "Filter 1", "Filter 2" and so on. The number is used up
        // even if the filter then refuses to join.
        if (name != nullptr && name[0] != 0)
            given = name;
        else
            given = L"Filter " + std::to_wstring(++nameCounter_);
    }
    // MAX_FILTER_NAME includes the terminating zero, so a name of that length or more is cut to
    // one character less.
    if (given.size() >= static_cast<size_t>(MAX_FILTER_NAME)) given.resize(MAX_FILTER_NAME - 1);
    const HRESULT hr = filter->JoinFilterGraph(this, given.c_str());
    // A refusal returns before the reference is taken, so there is nothing to undo.
    if (FAILED(hr)) return hr;
    CAutoLock hold(&filtersLock_);
    filter->AddRef();
    members_.push_back({filter, given});
    return S_OK;
}

STDMETHODIMP CRuntimeGraph::RemoveFilter(IBaseFilter* filter) {
    if (filter == nullptr) return E_POINTER;
    {
        CAutoLock hold(&filtersLock_);
        auto it =
            std::find_if(members_.begin(), members_.end(), [filter](const Member& m) { return m.filter == filter; });
        if (it == members_.end()) return VFW_E_NOT_FOUND;
        members_.erase(it);  // its reference is now ours, released below
    }
    // From here the filter is no longer in the list, but the reference taken over from it keeps
    // the filter valid. Release must therefore stay the last call.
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
    CAutoLock hold(&filtersLock_);
    // Names need not be unique; the filter added first wins. Its reference is added while the lock
    // still keeps the member in place.
    for (const Member& m : members_) {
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
    // Swaps only a clearly reversed pair. Two pins of the same direction go on as given, and
    // Connect decides.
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
    // Logging and waking happen under the lock the waiters test their condition with, so an event
    // cannot slip in unseen between a test and the wait.
    CAutoLock hold(events_.Lock());
    eventLog_.push_back({code, param1, param2});
    events_.Notify();
    return S_OK;
}

HRESULT CRuntimeGraph::Pause() {
    // The mark is set before any filter is called, so completions sent during Pause already count.
    // Pausing from Running keeps the old mark.
    if (State() == State_Stopped) MarkCompletionStart();
    const HRESULT hr = CallAll(CallPause, 0);
    // Set even after a failure: the state is the one commanded, and a later Stop still reaches the
    // filters.
    state_ = State_Paused;
    return hr;
}

HRESULT CRuntimeGraph::Run(REFERENCE_TIME start) {
    HRESULT hr = S_OK;
    if (State() == State_Stopped) {
        MarkCompletionStart();
        hr = CallAll(CallPause, 0);
        state_ = State_Paused;
        // The graph then stays Paused and no filter is told to run.
        if (FAILED(hr)) return hr;
        static_cast<void>(CheckFilterStates());  // polled once between the two, as the system's graph does
    }
    // Combining keeps an S_FALSE from the pause even when each Run answers S_OK.
    hr = Combine(hr, CallAll(CallRun, start));
    state_ = State_Running;
    return hr;
}

HRESULT CRuntimeGraph::Stop() {
    HRESULT hr = S_OK;
    if (State() == State_Running) {
        hr = CallAll(CallPause, 0);
        state_ = State_Paused;
    }
    hr = Combine(hr, CallAll(CallStop, 0));
    state_ = State_Stopped;
    return hr;
}

FILTER_STATE CRuntimeGraph::State() const { return state_.load(); }

HRESULT CRuntimeGraph::CheckFilterStates() {
    const FILTER_STATE commanded = State();
    HRESULT result = S_OK;
    for (CComRef<IBaseFilter>& f : FiltersDownstreamFirst()) {
        FILTER_STATE state = commanded;
        const HRESULT hr = f->GetState(0, &state);
        if (FAILED(hr)) return hr;
        // A filter in the wrong state ends the check at once, while an intermediate answer is only
        // remembered, so a later filter can still turn the result into a failure.
        if (state != commanded) return E_FAIL;
        if (hr == VFW_S_STATE_INTERMEDIATE) result = hr;
    }
    return result;
}

std::vector<GraphEvent> CRuntimeGraph::Events() const {
    CAutoLock hold(events_.Lock());
    return eventLog_;
}

size_t CRuntimeGraph::CountEvents(LONG code) const {
    CAutoLock hold(events_.Lock());
    return CountLocked(code, 0);
}

bool CRuntimeGraph::WaitForEvent(LONG code, DWORD timeoutMs, size_t count) {
    CAutoLock hold(events_.Lock());
    return events_.WaitFor([&] { return CountLocked(code, 0) >= count; }, timeoutMs);
}

bool CRuntimeGraph::WaitForCompletion(DWORD timeoutMs) {
    // Counted before the event lock is taken, because it calls into filters. With no renderers the
    // condition holds from the start.
    const size_t renderers = RendererCount();
    CAutoLock hold(events_.Lock());
    return events_.WaitFor([&] { return CountLocked(EC_COMPLETE, completionMark_) >= renderers; }, timeoutMs);
}

void CRuntimeGraph::ClearEvents() {
    CAutoLock hold(events_.Lock());
    eventLog_.clear();
    // The mark is an index into the log. Left at 10 after clearing, it would hide the next ten
    // events from WaitForCompletion.
    completionMark_ = 0;
}

HRESULT CRuntimeGraph::ConnectFilters(IBaseFilter* upstream, IBaseFilter* downstream, const AM_MEDIA_TYPE* mt) {
    if (upstream == nullptr || downstream == nullptr) return E_POINTER;
    CComRef<IPin> out;
    CComRef<IPin> in;
    HRESULT hr = FindPinByDirection(upstream, PINDIR_OUTPUT, true, out.Out());
    if (SUCCEEDED(hr)) hr = FindPinByDirection(downstream, PINDIR_INPUT, true, in.Out());
    if (FAILED(hr)) return hr;
    return ConnectDirect(out.Get(), in.Get(), mt);
}

std::vector<CComRef<IBaseFilter>> CRuntimeGraph::FiltersDownstreamFirst() const {
    const std::vector<CComRef<IBaseFilter>> filters = Snapshot();
    std::vector<CComRef<IBaseFilter>> order;
    std::vector<int> mark(filters.size(), 0);
    // Starting from each index also reaches unconnected filters; those already placed return at
    // once through their mark.
    for (size_t i = 0; i < filters.size(); ++i) VisitDownstreamFirst(filters, i, mark, order);
    return order;
}

size_t CRuntimeGraph::FilterCount() const {
    CAutoLock hold(&filtersLock_);
    return members_.size();
}

void CRuntimeGraph::RemoveAll() {
    // Loops over a copy, since RemoveFilter erases from members_.
    for (CComRef<IBaseFilter>& f : Snapshot()) RemoveFilter(f.Get());
}

std::vector<CComRef<IBaseFilter>> CRuntimeGraph::Snapshot() const {
    CAutoLock hold(&filtersLock_);
    std::vector<CComRef<IBaseFilter>> filters;
    for (const Member& m : members_) filters.emplace_back(m.filter);
    return filters;
}

// Calls every filter, downstream first, with no lock of the graph held.
HRESULT CRuntimeGraph::CallAll(HRESULT (*call)(IBaseFilter*, REFERENCE_TIME), REFERENCE_TIME start) {
    HRESULT hr = S_OK;
    // The call is made before Combine looks at earlier results, so a failure does not keep later
    // filters from being called.
    for (CComRef<IBaseFilter>& f : FiltersDownstreamFirst()) hr = Combine(hr, call(f.Get(), start));
    return hr;
}

size_t CRuntimeGraph::RendererCount() const {
    size_t renderers = 0;
    // A filter without any pins also counts as a renderer.
    for (CComRef<IBaseFilter>& f : Snapshot())
        if (!HasOutputPin(f.Get())) ++renderers;
    return renderers;
}

void CRuntimeGraph::MarkCompletionStart() {
    CAutoLock hold(events_.Lock());
    // With five events logged the mark is 5, so counting starts at the next event to come.
    completionMark_ = eventLog_.size();
}

// Caller holds the event lock. Events with this code from index `from` on.
size_t CRuntimeGraph::CountLocked(LONG code, size_t from) const {
    size_t n = 0;
    for (size_t i = from; i < eventLog_.size(); ++i)
        if (eventLog_[i].code == code) ++n;
    return n;
}
