#include "runtime/pin_enumerator.h"

#include <new>

CRuntimePinEnum::CRuntimePinEnum(IBaseFilter* owner, const std::vector<IPin*>& pins, size_t position)
    : m_owner(owner), m_pins(pins), m_position(position) {
    m_owner->AddRef();
    for (IPin* p : m_pins) p->AddRef();
}

CRuntimePinEnum::~CRuntimePinEnum() {
    for (IPin* p : m_pins) p->Release();
    m_owner->Release();
}

STDMETHODIMP CRuntimePinEnum::Next(ULONG count, IPin** pins, ULONG* fetched) {
    if (pins == nullptr || (fetched == nullptr && count != 1)) return E_POINTER;
    ULONG got = 0;
    while (got < count && m_position < m_pins.size()) {
        pins[got] = m_pins[m_position++];
        pins[got]->AddRef();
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
    *out = new (std::nothrow) CRuntimePinEnum(m_owner, m_pins, m_position);
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}
