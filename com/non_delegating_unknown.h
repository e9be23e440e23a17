// The inner IUnknown of an aggregatable object: it owns the reference count and
// answers QueryInterface for every interface; the object's other faces forward to
// the outer unknown (this one, unless aggregated).
#pragma once

#include "platform/platform.h"

struct INonDelegatingUnknown {
    virtual HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingAddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingRelease() = 0;
    virtual ~INonDelegatingUnknown() = default;
};
