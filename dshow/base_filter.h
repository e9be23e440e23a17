// The filter base: IBaseFilter, IMediaFilter, IPersist and IAMovieSetup over a
// derived filter's pins (PinCount, PinAt). Keeps the state, the reference clock, the
// graph (weak) with the filter's name in it, the class id and the pin version, and
// sends events to the graph's IMediaEventSink.
//
// Locks: the filter lock (given by the derived filter) guards state changes, the
// clock and graph membership. The graph lock guards only the graph pointer and
// name, so that a streaming thread can send an event without the filter lock.
// GetState reads the state without any lock.
//
// The lock order of this layer's objects, written here once (the other headers say
// what their locks guard and point here; a filter built on them adds its own locks
// to this order, as demux/dmx_filter.h does). A thread takes the locks it needs in
// this order, outermost first:
//  1. an enumerator's lock (CEnumPins, CEnumMediaTypes: position and version);
//  2. the filter lock (state changes, connections; it is every pin's lock);
//  3. a worker's thread access lock (CAMThread: its owner's, for the whole of
//     starting or stopping the worker);
//  4. the leaves, inside which none of these locks is taken: a worker's command
//     channel lock (CAMThread), the graph lock (CBaseFilter), a pin's link lock
//     (CBasePin) and the pool allocator's lock (CPoolAllocator).
// Workers take neither the filter lock nor a thread access lock.
#pragma once

#include <atomic>

#include "com/com_ref.h"
#include "com/crit_sec.h"
#include "com/unknown.h"

class CBasePin;

class CBaseFilter : public CUnknown, public IBaseFilter, public IAMovieSetup {
public:
    // lock: the filter lock, not owned, must outlive the filter base.
    CBaseFilter(LPCWSTR objectName, IUnknown* outer, CCritSec* lock, REFCLSID clsid);
    ~CBaseFilter() override;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return GetOwner()->QueryInterface(riid, ppv); }
    STDMETHODIMP_(ULONG) AddRef() override { return GetOwner()->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return GetOwner()->Release(); }
    // IUnknown, IPersist, IMediaFilter, IBaseFilter, IAMovieSetup.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IPersist
    STDMETHODIMP GetClassID(CLSID* clsid) override;
    // IMediaFilter: the plain state machine; a derived filter wraps these.
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME start) override;
    STDMETHODIMP GetState(DWORD timeoutMs, FILTER_STATE* state) override;
    STDMETHODIMP SetSyncSource(IReferenceClock* clock) override;
    STDMETHODIMP GetSyncSource(IReferenceClock** clock) override;
    // IBaseFilter
    STDMETHODIMP EnumPins(IEnumPins** out) override;
    STDMETHODIMP FindPin(LPCWSTR id, IPin** pin) override;
    STDMETHODIMP QueryFilterInfo(FILTER_INFO* info) override;
    STDMETHODIMP JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
    STDMETHODIMP QueryVendorInfo(LPWSTR* info) override;
    // IAMovieSetup: the filter carries no setup data (registration is the server's).
    STDMETHODIMP Register() override { return S_FALSE; }
    STDMETHODIMP Unregister() override { return S_FALSE; }

    // The pins, numbered from 0. PinAt gives a pin without a reference added, or null.
    virtual int PinCount() = 0;
    virtual CBasePin* PinAt(int n) = 0;

    LONG GetPinVersion() const { return pinVersion_.load(); }
    void IncrementPinVersion() { pinVersion_.fetch_add(1); }

    FILTER_STATE State() const { return state_.load(); }
    BOOL IsStopped() const { return State() == State_Stopped; }
    BOOL IsActive() const { return State() != State_Stopped; }
    CCritSec* FilterBaseLock() const { return lock_; }
    REFERENCE_TIME StartTime() const { return start_; }

    // The graph the filter belongs to (weak: valid while the graph holds the filter),
    // or null.
    IFilterGraph* GetGraph();
    // Sends an event to the graph's event sink; E_NOTIMPL when there is none. Safe
    // on a streaming thread: takes only the graph lock, and not across Notify.
    HRESULT NotifyEvent(LONG code, LONG_PTR param1, LONG_PTR param2);

protected:
    void SetState(FILTER_STATE state) { state_.store(state); }

private:
    HRESULT ActivatePins();
    void DeactivatePins(int count);

    CCritSec* lock_;  // the filter lock, not owned
    CCritSec graphLock_;
    std::atomic<FILTER_STATE> state_{State_Stopped};
    std::atomic<LONG> pinVersion_{1};
    CComRef<IReferenceClock> clock_;
    IFilterGraph* graph_ = nullptr;  // weak: the graph holds the filter
    WCHAR* name_ = nullptr;          // owned copy (new[]), or null
    REFERENCE_TIME start_ = 0;
    CLSID clsid_;
};
