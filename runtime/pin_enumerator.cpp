/*
 * Walks its own counted copy of a pin list through one position, which Next and Skip advance,
 * Reset rewinds and Clone passes on to the new enumerator.
 */
#include "runtime/pin_enumerator.h"

#include <new>

CRuntimePinEnum::CRuntimePinEnum(IBaseFilter* owner, const std::vector<IPin*>& pins, size_t position)
    : owner_(owner), position_(position) {
    pins_.reserve(pins.size());
    for (IPin* p : pins) pins_.emplace_back(p);
}

CRuntimePinEnum::~CRuntimePinEnum() = default;

STDMETHODIMP CRuntimePinEnum::Next(ULONG count, IPin** pins, ULONG* fetched) {
    // Without fetched the result alone must tell how many pins came, which works for count 1: S_OK
    // is one, S_FALSE none.
    if (pins == nullptr || (fetched == nullptr && count != 1)) return E_POINTER;
    ULONG got = 0;
    while (got < count && position_ < pins_.size()) {
        pins_[position_++].CopyTo(&pins[got]);
        ++got;
    }
    if (fetched != nullptr) *fetched = got;
    return got == count ? S_OK : S_FALSE;
}

STDMETHODIMP CRuntimePinEnum::Skip(ULONG count) {
    const size_t left = pins_.size() - position_;
    // Comparing with what is left avoids an overflowing sum. At position 3 of 5, Skip(4) stops at
    // 5.
    if (count > left) {
        position_ = pins_.size();
        return S_FALSE;
    }
    position_ += count;
    return S_OK;
}

STDMETHODIMP CRuntimePinEnum::Reset() {
    position_ = 0;
    return S_OK;
}

STDMETHODIMP CRuntimePinEnum::Clone(IEnumPins** out) {
    if (out == nullptr) return E_POINTER;
    std::vector<IPin*> pins;
    pins.reserve(pins_.size());
    for (const CComRef<IPin>& p : pins_) pins.push_back(p.Get());
    *out = new (std::nothrow) CRuntimePinEnum(owner_.Get(), pins, position_);
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}
