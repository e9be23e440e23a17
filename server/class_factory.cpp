#include "server/class_factory.h"

STDMETHODIMP CDmxClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (outer != nullptr && !IsEqualGUID(riid, IID_IUnknown)) return E_NOINTERFACE;
    HRESULT hr = S_OK;
    INonDelegatingUnknown* object = class_.create(outer, &hr);
    if (object == nullptr) return FAILED(hr) ? hr : E_OUTOFMEMORY;
    if (FAILED(hr)) {
        delete object;
        return hr;
    }
    // The reference held across the query keeps an object that refuses riid alive
    // until it is released here, and only here.
    object->NonDelegatingAddRef();
    hr = object->NonDelegatingQueryInterface(riid, ppv);
    object->NonDelegatingRelease();
    return hr;
}

STDMETHODIMP CDmxClassFactory::LockServer(BOOL lock) {
    DmxLockServer(lock);
    return S_OK;
}
