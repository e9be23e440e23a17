#include "runtime/pin_enumerator.h"

#include <new>

CRuntimePinEnum::CRuntimePinEnum(IBaseFilter* owner, const std::vector<IPin*>& pins, size_t position)
    : m_owner(owner), m_position(position) {
    m_pins.reserve(pins.size());
    for (IPin* p : pins) m_pins.emplace_back(p);
}

CRuntimePinEnum::~CRuntimePinEnum() = default;

STDMETHODIMP CRuntimePinEnum::Next(ULONG count, IPin** pins, ULONG* fetched) {
    if (pins == nullptr || (fetched == nullptr && count != 1)) return E_POINTER;
    ULONG got = 0;
    while (got < count && m_position < m_pins.size()) {
        m_pins[m_position++].CopyTo(&pins[got]);
        ++got;
    }
    if (fetched != nullptr) *fetched = got;
    return got == count ? S_OK : S_FALSE;
}

STDMETHODIMP CRuntimePinEnum::Skip(ULONG count) {
    const size_t left = m_pins.size() - m_position;
    if (count > left) {
        m_position = m_pins.size();
        return S_FALSE;
    }
    m_position += count;
    return S_OK;
}

STDMETHODIMP CRuntimePinEnum::Reset() {
    m_position = 0;
    return S_OK;
}

STDMETHODIMP CRuntimePinEnum::Clone(IEnumPins** out) {
    if (out == nullptr) return E_POINTER;
    std::vector<IPin*> pins;
    pins.reserve(m_pins.size());
    for (const CComRef<IPin>& p : m_pins) pins.push_back(p.Get());
    *out = new (std::nothrow) CRuntimePinEnum(m_owner.Get(), pins, m_position);
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}
