// The pin base: IPin and IQualityControl, the connection protocol and the pin's
// media type of the connection. A derived pin supplies the checks and hooks
// (CheckMediaType, CheckConnect, CompleteConnect, BreakConnect, GetMediaType, and the
// state hooks Active, Inactive and Run that the filter calls).
//
// Identity: a pin is an object of its own (its own IUnknown). By default its
// AddRef and Release are the filter's; a pin with a count of its own overrides the
// non-delegating pair.
//
// The filter link: the pin names its filter without a reference. A pin that may
// outlive its filter is detached by the filter before the filter goes
// (DetachFilter); afterwards every COM entry point answers as for a pin without a
// filter (VFW_E_NOT_CONNECTED, E_UNEXPECTED, ...) and touches nothing of the filter.
// Each entry point first holds the filter (CFilterHold: a reference added unless the
// filter is already being destroyed), then takes the pin lock, which is the filter
// lock. The link lock guards the link only. The order of the locks: dshow/base_filter.h.
#pragma once

#include <atomic>

#include "com/crit_sec.h"
#include "com/media_type.h"
#include "com/unknown.h"

class CBaseFilter;

class CBasePin : public CUnknown, public IPin, public IQualityControl {
public:
    // filter: not counted. lock: the pin lock (the filter lock), not owned.
    // phr is not written by the base. name: copied.
    CBasePin(LPCWSTR objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR name,
             PIN_DIRECTION direction, LONG initialCount = 0);
    ~CBasePin() override;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return GetOwner()->QueryInterface(riid, ppv); }
    STDMETHODIMP_(ULONG) AddRef() override { return GetOwner()->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return GetOwner()->Release(); }
    // IUnknown, IPin, IQualityControl.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    // The filter's count (see Identity above).
    STDMETHODIMP_(ULONG) NonDelegatingAddRef() override;
    STDMETHODIMP_(ULONG) NonDelegatingRelease() override;

    // IPin
    STDMETHODIMP Connect(IPin* receiver, const AM_MEDIA_TYPE* mt) override;
    STDMETHODIMP ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) override;
    STDMETHODIMP Disconnect() override;
    STDMETHODIMP ConnectedTo(IPin** pin) override;
    STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE* mt) override;
    STDMETHODIMP QueryPinInfo(PIN_INFO* info) override;
    STDMETHODIMP QueryDirection(PIN_DIRECTION* direction) override;
    STDMETHODIMP QueryId(LPWSTR* id) override;
    // S_OK, or what CheckMediaType says; failures become S_FALSE.
    STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE* mt) override;
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** out) override;
    STDMETHODIMP QueryInternalConnections(IPin** pins, ULONG* count) override;
    // Records the segment.
    STDMETHODIMP NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

    // IQualityControl: no quality management here.
    STDMETHODIMP Notify(IBaseFilter* sender, Quality q) override;
    STDMETHODIMP SetSink(IQualityControl* sink) override;

    // Hooks of the connection protocol, called under the pin lock.
    // S_OK accepts; anything else refuses the type. Also called without the pin lock
    // (QueryAccept): it must read only what stays fixed while the pin is connected.
    virtual HRESULT CheckMediaType(const AM_MEDIA_TYPE* mt) = 0;
    // Keeps a copy of the type of the connection (E_OUTOFMEMORY when it cannot).
    virtual HRESULT SetMediaType(const AM_MEDIA_TYPE* mt);
    // The peer's direction must differ from this pin's: VFW_E_INVALID_DIRECTION.
    virtual HRESULT CheckConnect(IPin* peer);
    virtual HRESULT CompleteConnect(IPin* peer);
    virtual HRESULT BreakConnect();
    // The pin's proposal at a position: S_OK, VFW_S_NO_MORE_ITEMS past the last, or
    // an error. The base proposes nothing. Called without the pin lock by the media
    // type enumerator, like CheckMediaType.
    virtual HRESULT GetMediaType(int position, AM_MEDIA_TYPE* mt);
    virtual LONG GetMediaTypeVersion() const { return typeVersion_.load(); }

    // State hooks, called by the filter under the filter lock on connected pins.
    virtual HRESULT Active() { return S_OK; }
    virtual HRESULT Inactive() { return S_OK; }
    virtual HRESULT Run(REFERENCE_TIME) { return S_OK; }

    BOOL IsConnected() const { return connected_.load() != nullptr; }
    // The peer (not counted), or null.
    IPin* GetConnected() const { return connected_.load(); }
    PIN_DIRECTION Direction() const { return direction_; }
    // The filter (not counted), or null once detached.
    CBaseFilter* FilterLink();
    // Replaces the name with a copy; E_OUTOFMEMORY leaves the pin without a name.
    HRESULT SetName(LPCWSTR name);
    // The connection's media type; valid while connected, under the pin lock.
    const AM_MEDIA_TYPE& ConnectionType() const { return mt_; }

    // The proposal at a position for the media type enumerator, under a filter hold.
    // E_UNEXPECTED once detached.
    HRESULT EnumeratedMediaType(int position, AM_MEDIA_TYPE* mt);

    // Holds the pin's filter for the length of a COM call: a reference added unless
    // the pin has been detached or the filter is already being destroyed; with
    // lockPin, also the pin lock, and the link is checked again under it.
    class CFilterHold {
    public:
        explicit CFilterHold(CBasePin* pin, BOOL lockPin = TRUE);
        ~CFilterHold();
        CFilterHold(const CFilterHold&) = delete;
        CFilterHold& operator=(const CFilterHold&) = delete;
        explicit operator bool() const { return filter_ != nullptr; }
        CBaseFilter* Filter() const { return filter_; }

    private:
        void Drop();

        CBaseFilter* filter_ = nullptr;  // counted while held
        CCritSec* lock_ = nullptr;       // held when not null
    };

protected:
    // Forgets the filter and its lock, under the pin lock; the filter calls this
    // before it drops the pin.
    void DetachFilter();
    // The pin lock (the filter lock), or null once detached; use only under a
    // CFilterHold or on a call from the filter.
    CCritSec* PinLock();
    BOOL IsFilterStopped();
    void BumpMediaTypeVersion() { typeVersion_.fetch_add(1); }
    // Forgets the peer and the connection's type (after BreakConnect).
    void ReleaseConnection();

    REFERENCE_TIME segmentStart_ = 0;
    REFERENCE_TIME segmentStop_ = 0;
    double segmentRate_ = 1.0;

private:
    HRESULT ConnectLocked(IPin* receiver, const AM_MEDIA_TYPE* mt);
    HRESULT TryTypesOf(IEnumMediaTypes* types, IPin* receiver, const AM_MEDIA_TYPE* pattern, HRESULT* failure);
    HRESULT TryOwnTypes(IPin* receiver, const AM_MEDIA_TYPE* pattern, HRESULT* failure);
    HRESULT AttemptConnection(IPin* receiver, const AM_MEDIA_TYPE* mt);
    HRESULT ReceiveConnectionLocked(IPin* connector, const AM_MEDIA_TYPE* mt);
    void SetConnected(IPin* peer);
    HRESULT CheckConnectionType(const AM_MEDIA_TYPE* mt);

    CCritSec linkLock_;                      // guards filter_, lock_, connected_, mt_, name_
    CBaseFilter* filter_;                    // not counted; null once detached
    CCritSec* lock_;                         // the filter lock, not owned; null once detached
    std::atomic<IPin*> connected_{nullptr};  // counted
    CDmxMediaType mt_;                       // of the connection
    WCHAR* name_ = nullptr;                  // owned (new[])
    PIN_DIRECTION direction_;
    IQualityControl* qualitySink_ = nullptr;  // not counted, as the interface says; unused
    std::atomic<LONG> typeVersion_{1};
};
