/*
 * Keeps the count of an aggregatable object and destroys it when the last inner reference goes.
 * Without an outer unknown the object's own inner face becomes its owner, so GetOwner() is never
 * null.
 */
#include "com/unknown.h"

CUnknown::CUnknown(IUnknown* outer, LONG initialCount)
    : owner_(outer != nullptr ? outer : InnerUnknown()), count_(initialCount) {}

STDMETHODIMP CUnknown::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown) return GetInterface(InnerUnknown(), ppv);
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CUnknown::NonDelegatingAddRef() { return static_cast<ULONG>(++count_); }

STDMETHODIMP_(ULONG) CUnknown::NonDelegatingRelease() {
    LONG left = --count_;
    if (left == 0) {
        count_.store(kDestroying);
        delete this;
        return 0;
    }
    return left < 0 ? 0 : static_cast<ULONG>(left);
}

BOOL CUnknown::TryNonDelegatingAddRef() {
    LONG seen = count_.load();
    // A failed exchange reloads seen, so the test for 0 is repeated before each new try.
    while (seen > 0) {
        if (count_.compare_exchange_weak(seen, seen + 1)) return TRUE;
    }
    return FALSE;
}

HRESULT CUnknown::GetInterface(IUnknown* face, void** ppv) {
    *ppv = face;
    face->AddRef();
    return S_OK;
}
