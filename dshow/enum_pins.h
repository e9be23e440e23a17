// The pin enumerator of CBaseFilter. It remembers the filter's pin version when it
// starts; once the filter's set of pins changes, Next and Skip answer
// VFW_E_ENUM_OUT_OF_SYNC until Reset. It keeps the filter alive.
#pragma once

#include "com/com_ref.h"
#include "com/crit_sec.h"
#include "com/unknown.h"

class CBaseFilter;

class CEnumPins : public CUnknown, public IEnumPins {
public:
    // filter: counted for the enumerator's life. The new enumerator has one
    // reference, for the caller.
    CEnumPins(CBaseFilter* filter, int position, LONG version);
    ~CEnumPins() override;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return GetOwner()->QueryInterface(riid, ppv); }
    STDMETHODIMP_(ULONG) AddRef() override { return GetOwner()->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return GetOwner()->Release(); }
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    STDMETHODIMP Next(ULONG count, IPin** pins, ULONG* fetched) override;
    STDMETHODIMP Skip(ULONG count) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumPins** out) override;

private:
    BOOL OutOfSync() const;

    CComRef<CBaseFilter> filter_;
    CCritSec lock_;  // position and version (lock order: dshow/base_filter.h)
    int position_;
    LONG version_;
};
