/*
 * Carries a filter through its stopped, paused and running states by walking its connected pins,
 * and keeps its clock, name and graph. State changes and the clock are guarded by lock_, the name
 * and graph by graphLock_. JoinFilterGraph takes lock_ first and graphLock_ second, so code
 * holding graphLock_ must not ask for lock_. Queries about the graph and event notifications take
 * graphLock_ alone and so do not wait for a state change in progress.
 */
#include "dshow/base_filter.h"

#include <cwchar>
#include <new>

#include "com/auto_lock.h"
#include "dshow/base_pin.h"
#include "dshow/enum_pins.h"

namespace {

// A copy of text cut to at most room - 1 characters, plus the terminating zero.
void CopyName(WCHAR* target, size_t room, LPCWSTR text) {
    // The terminator is written in every case, so room must be at least 1. With room 4, "abcde"
    // becomes "abc" plus the zero; a null text gives an empty string.
    size_t i = 0;
    if (text != nullptr) {
        for (; i + 1 < room && text[i] != 0; ++i) target[i] = text[i];
    }
    target[i] = 0;
}

}  // namespace

// The name argument is ignored; name_ is set by JoinFilterGraph. The lock is borrowed and must
// outlive the filter.
CBaseFilter::CBaseFilter(LPCWSTR, IUnknown* outer, CCritSec* lock, REFCLSID clsid)
    : CUnknown(outer), lock_(lock), clsid_(clsid) {}

CBaseFilter::~CBaseFilter() { delete[] name_; }

STDMETHODIMP CBaseFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IBaseFilter) return GetInterface(static_cast<IBaseFilter*>(this), ppv);
    if (riid == IID_IMediaFilter) return GetInterface(static_cast<IMediaFilter*>(this), ppv);
    if (riid == IID_IPersist) return GetInterface(static_cast<IPersist*>(this), ppv);
    if (riid == IID_IAMovieSetup) return GetInterface(static_cast<IAMovieSetup*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBaseFilter::GetClassID(CLSID* clsid) {
    if (clsid == nullptr) return E_POINTER;
    *clsid = clsid_;
    return S_OK;
}

// Every connected pin goes inactive, even after a failure; the first failure is the
// result, and the filter is stopped in any case.
STDMETHODIMP CBaseFilter::Stop() {
    CAutoLock hold(lock_);
    HRESULT result = S_OK;
    // Stopping a stopped filter leaves the pins alone and succeeds.
    if (State() != State_Stopped) {
        for (int n = 0; n < PinCount(); ++n) {
            CBasePin* pin = PinAt(n);
            if (pin == nullptr || !pin->IsConnected()) continue;
            HRESULT hr = pin->Inactive();
            if (FAILED(hr) && SUCCEEDED(result)) result = hr;
        }
    }
    SetState(State_Stopped);
    return result;
}

// From Stopped every connected pin goes active in pin order; the first failure is
// returned at once with the filter still stopped, after the pins that had gone
// active went inactive again (a stopped filter has no running workers).
STDMETHODIMP CBaseFilter::Pause() {
    CAutoLock hold(lock_);
    // Coming from Running, the pins are not called; only the state changes.
    if (State() == State_Stopped) {
        HRESULT hr = ActivatePins();
        if (FAILED(hr)) return hr;
    }
    SetState(State_Paused);
    return S_OK;
}

HRESULT CBaseFilter::ActivatePins() {
    for (int n = 0; n < PinCount(); ++n) {
        CBasePin* pin = PinAt(n);
        if (pin == nullptr || !pin->IsConnected()) continue;
        HRESULT hr = pin->Active();
        if (FAILED(hr)) {
            // If pin 2 fails, n is 2 and pins 0 and 1 are undone. The failing pin gets no Inactive
            // call, so its Active has to clean up after itself.
            DeactivatePins(n);
            return hr;
        }
    }
    return S_OK;
}

// Takes the first count pins. Results of Inactive are dropped so that the caller can report the
// original failure.
void CBaseFilter::DeactivatePins(int count) {
    for (int n = 0; n < count; ++n) {
        CBasePin* pin = PinAt(n);
        if (pin != nullptr && pin->IsConnected()) pin->Inactive();
    }
}

STDMETHODIMP CBaseFilter::Run(REFERENCE_TIME start) {
    CAutoLock hold(lock_);
    // Stored even when the filter is running already; in that case the pins are not told the new
    // start.
    start_ = start;
    if (State() == State_Stopped) {
        // Pause takes lock_ again on this thread, so the lock has to allow nested entry.
        HRESULT hr = Pause();  // the derived filter's own pause
        if (FAILED(hr)) return hr;
    }
    if (State() != State_Running) {
        for (int n = 0; n < PinCount(); ++n) {
            CBasePin* pin = PinAt(n);
            if (pin == nullptr || !pin->IsConnected()) continue;
            HRESULT hr = pin->Run(start);
            // The state is not set to Running when a pin refuses.
            if (FAILED(hr)) return hr;
        }
    }
    SetState(State_Running);
    return S_OK;
}

// Answers at once: the time-out is unused, and no lock is taken, so a transition on another thread
// is not waited for.
STDMETHODIMP CBaseFilter::GetState(DWORD, FILTER_STATE* state) {
    if (state == nullptr) return E_POINTER;
    *state = State();
    return S_OK;
}

STDMETHODIMP CBaseFilter::SetSyncSource(IReferenceClock* clock) {
    CAutoLock hold(lock_);
    clock_ = CComRef<IReferenceClock>(clock);
    return S_OK;
}

STDMETHODIMP CBaseFilter::GetSyncSource(IReferenceClock** clock) {
    if (clock == nullptr) return E_POINTER;
    CAutoLock hold(lock_);
    clock_.CopyTo(clock);
    return S_OK;
}

STDMETHODIMP CBaseFilter::EnumPins(IEnumPins** out) {
    if (out == nullptr) return E_POINTER;
    *out = new (std::nothrow) CEnumPins(this, 0, GetPinVersion());
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CBaseFilter::FindPin(LPCWSTR id, IPin** pin) {
    if (id == nullptr || pin == nullptr) return E_POINTER;
    *pin = nullptr;
    for (int n = 0; n < PinCount(); ++n) {
        CBasePin* candidate = PinAt(n);
        if (candidate == nullptr) continue;
        LPWSTR candidateId = nullptr;
        if (FAILED(candidate->QueryId(&candidateId))) continue;
        // The comparison is case-sensitive, and its result is kept so that the id can be freed on
        // both paths. With duplicate ids the lowest pin index wins.
        const bool match = std::wcscmp(candidateId, id) == 0;
        CoTaskMemFree(candidateId);
        if (match) {
            *pin = candidate;
            candidate->AddRef();
            return S_OK;
        }
    }
    return VFW_E_NOT_FOUND;
}

STDMETHODIMP CBaseFilter::QueryFilterInfo(FILTER_INFO* info) {
    if (info == nullptr) return E_POINTER;
    CAutoLock hold(&graphLock_);
    CopyName(info->achName, MAX_FILTER_NAME, name_);
    info->pGraph = graph_;
    // Counted under the lock, so JoinFilterGraph cannot swap the graph between the copy and the
    // AddRef. The caller releases this reference.
    if (graph_ != nullptr) graph_->AddRef();
    return S_OK;
}

// The graph holds the filter, so the filter never counts the graph.
STDMETHODIMP CBaseFilter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
    CAutoLock hold(lock_);
    // The new name is prepared before anything changes, so running out of memory leaves the old
    // name and graph in place. A null name is kept as null, which QueryFilterInfo reports as an
    // empty string.
    WCHAR* copy = nullptr;
    if (name != nullptr) {
        copy = new (std::nothrow) WCHAR[MAX_FILTER_NAME];
        if (copy == nullptr) return E_OUTOFMEMORY;
        CopyName(copy, MAX_FILTER_NAME, name);
    }
    CAutoLock holdGraph(&graphLock_);
    delete[] name_;
    name_ = copy;
    graph_ = graph;
    return S_OK;
}

STDMETHODIMP CBaseFilter::QueryVendorInfo(LPWSTR* info) {
    if (info == nullptr) return E_POINTER;
    *info = nullptr;
    return E_NOTIMPL;
}

// The pointer is returned uncounted, and the lock covers only reading it; the caller must not
// release it.
IFilterGraph* CBaseFilter::GetGraph() {
    CAutoLock hold(&graphLock_);
    return graph_;
}

HRESULT CBaseFilter::NotifyEvent(LONG code, LONG_PTR param1, LONG_PTR param2) {
    CComRef<IMediaEventSink> sink;
    {
        // The lock is held just long enough to obtain the sink. Notify runs outside it, so a graph
        // that calls back into the filter, even from another thread, does not block on graphLock_.
        CAutoLock hold(&graphLock_);
        sink = QueryRef<IMediaEventSink>(graph_, IID_IMediaEventSink);
    }
    if (!sink) return E_NOTIMPL;
    return sink->Notify(code, param1, param2);
}
