// The media type enumerator of CBasePin: the pin's proposals at positions 0, 1, ...
// until the pin answers anything but S_OK. Every type handed out is a task-allocated
// record the caller frees (format block, pUnk, then the record). Keeps the pin alive.
#pragma once

#include "com/com_ref.h"
#include "com/crit_sec.h"
#include "com/unknown.h"

class CBasePin;

class CEnumMediaTypes : public CUnknown, public IEnumMediaTypes {
public:
    // pin: counted for the enumerator's life. One reference, for the caller.
    CEnumMediaTypes(CBasePin* pin, int position, LONG version);
    ~CEnumMediaTypes() override;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return GetOwner()->QueryInterface(riid, ppv); }
    STDMETHODIMP_(ULONG) AddRef() override { return GetOwner()->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return GetOwner()->Release(); }
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    STDMETHODIMP Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) override;
    STDMETHODIMP Skip(ULONG count) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumMediaTypes** out) override;

private:
    BOOL OutOfSync() const;

    CComRef<CBasePin> pin_;
    CCritSec lock_;  // position and version (lock order: dshow/base_filter.h)
    int position_;
    LONG version_;
};
