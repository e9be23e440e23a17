/*
 * Hands out a filter's pins in slot order, adding a reference to each for the caller. One lock
 * covers position and version. A clone starts from the same pair, so if its source is out of sync,
 * it is too, until its own Reset.
 */
#include <new>

#include "dshow/enum_pins.h"

#include "com/auto_lock.h"
#include "dshow/base_filter.h"
#include "dshow/base_pin.h"

CEnumPins::CEnumPins(CBaseFilter* filter, int position, LONG version)
    : CUnknown(nullptr, 1), filter_(filter), position_(position), version_(version) {}

CEnumPins::~CEnumPins() = default;

STDMETHODIMP CEnumPins::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IEnumPins) return GetInterface(static_cast<IEnumPins*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

BOOL CEnumPins::OutOfSync() const { return version_ != filter_->GetPinVersion(); }

STDMETHODIMP CEnumPins::Next(ULONG count, IPin** pins, ULONG* fetched) {
    if (pins == nullptr) return E_POINTER;
    if (fetched == nullptr && count != 1) return E_INVALIDARG;  // nowhere to say how many came
    if (fetched != nullptr) *fetched = 0;
    CAutoLock hold(&lock_);
    if (OutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
    ULONG got = 0;
    while (got < count && position_ < filter_->PinCount()) {
        // The position moves past a null slot as well, or the loop would stay on it forever. With
        // three slots and the middle one null, Next(3) from 0 gives two pins, S_FALSE and position
        // 3.
        CBasePin* pin = filter_->PinAt(position_++);
        if (pin == nullptr) continue;  // a slot whose pin could not be made
        pins[got] = pin;
        pins[got]->AddRef();
        ++got;
    }
    if (fetched != nullptr) *fetched = got;
    return got == count ? S_OK : S_FALSE;
}

// A skip past the end moves nothing (S_FALSE), as DirectShow's enumerators do.
STDMETHODIMP CEnumPins::Skip(ULONG count) {
    CAutoLock hold(&lock_);
    if (OutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
    const int left = filter_->PinCount() - position_;
    // A negative left is caught before the cast, which would turn it into a huge ULONG. With 4
    // slots and position 1, Skip(3) lands on the end and gives S_OK, Skip(4) gives S_FALSE.
    if (left < 0 || count > static_cast<ULONG>(left)) return S_FALSE;
    position_ += static_cast<int>(count);
    return S_OK;
}

STDMETHODIMP CEnumPins::Reset() {
    CAutoLock hold(&lock_);
    position_ = 0;
    version_ = filter_->GetPinVersion();
    return S_OK;
}

STDMETHODIMP CEnumPins::Clone(IEnumPins** out) {
    if (out == nullptr) return E_POINTER;
    CAutoLock hold(&lock_);
    auto* copy = new (std::nothrow) CEnumPins(filter_.Get(), position_, version_);
    *out = copy;
    return copy != nullptr ? S_OK : E_OUTOFMEMORY;
}
