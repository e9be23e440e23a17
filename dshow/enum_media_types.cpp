/*
 * Walks the media types a pin proposes by position and hands the caller separate copies. Next and
 * Skip refuse to go on once the stored version differs from the pin's; Reset adopts the current
 * version and returns to position 0.
 */
#include <new>

#include "dshow/enum_media_types.h"

#include "com/auto_lock.h"
#include "dshow/base_pin.h"

CEnumMediaTypes::CEnumMediaTypes(CBasePin* pin, int position, LONG version)
    : CUnknown(nullptr, 1), pin_(pin), position_(position), version_(version) {}

CEnumMediaTypes::~CEnumMediaTypes() = default;

STDMETHODIMP CEnumMediaTypes::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IEnumMediaTypes) return GetInterface(static_cast<IEnumMediaTypes*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

BOOL CEnumMediaTypes::OutOfSync() const { return version_ != pin_->GetMediaTypeVersion(); }

STDMETHODIMP CEnumMediaTypes::Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) {
    if (types == nullptr) return E_POINTER;
    // Without fetched only the return value tells the count: for 1, S_OK means one type and
    // S_FALSE none.
    if (fetched == nullptr && count != 1) return E_POINTER;
    if (fetched != nullptr) *fetched = 0;
    CAutoLock hold(&lock_);
    if (OutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
    ULONG got = 0;
    while (got < count) {
        CDmxMediaType mt;
        if (pin_->EnumeratedMediaType(position_, &mt) != S_OK) break;
        AM_MEDIA_TYPE* copy = DmxCreateMediaType(&mt);
        if (copy == nullptr) break;
        // Advances only once the copy exists, so a failed allocation leaves this type for the next
        // call. With types at 0 and 1, Next(3) from 0 gives two, S_FALSE and position 2.
        ++position_;
        types[got++] = copy;
    }
    if (fetched != nullptr) *fetched = got;
    return got == count ? S_OK : S_FALSE;
}

// A skip past the end moves nothing (S_FALSE), as DirectShow's enumerators do.
STDMETHODIMP CEnumMediaTypes::Skip(ULONG count) {
    CAutoLock hold(&lock_);
    if (OutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
    for (ULONG i = 0; i < count; ++i) {
        CDmxMediaType mt;
        if (pin_->EnumeratedMediaType(position_ + static_cast<int>(i), &mt) != S_OK) return S_FALSE;
    }
    position_ += static_cast<int>(count);
    return S_OK;
}

STDMETHODIMP CEnumMediaTypes::Reset() {
    CAutoLock hold(&lock_);
    position_ = 0;
    version_ = pin_->GetMediaTypeVersion();
    return S_OK;
}

STDMETHODIMP CEnumMediaTypes::Clone(IEnumMediaTypes** out) {
    if (out == nullptr) return E_POINTER;
    CAutoLock hold(&lock_);
    // The version is copied as it stands, so the clone of an outdated enumerator is outdated too,
    // until its own Reset.
    auto* copy = new (std::nothrow) CEnumMediaTypes(pin_.Get(), position_, version_);
    *out = copy;
    return copy != nullptr ? S_OK : E_OUTOFMEMORY;
}
