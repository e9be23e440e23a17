#include "runtime/media_type_enumerator.h"

#include "com/media_type.h"

#include <new>

CRuntimeMediaTypeEnum::CRuntimeMediaTypeEnum(const std::vector<AM_MEDIA_TYPE>& types, size_t position)
    : m_position(position) {
    m_types.reserve(types.size());
    for (const AM_MEDIA_TYPE& t : types) {
        AM_MEDIA_TYPE copy{};
        if (SUCCEEDED(DmxCopyMediaType(&copy, &t))) m_types.push_back(copy);
    }
}

CRuntimeMediaTypeEnum::~CRuntimeMediaTypeEnum() {
    for (AM_MEDIA_TYPE& t : m_types) DmxFreeMediaType(&t);
}

STDMETHODIMP CRuntimeMediaTypeEnum::Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) {
    if (types == nullptr || (fetched == nullptr && count != 1)) return E_POINTER;
    ULONG got = 0;
    while (got < count && m_position < m_types.size()) {
        types[got] = DmxCreateMediaType(&m_types[m_position]);
        if (types[got] == nullptr) {
            while (got > 0) DmxDeleteMediaType(types[--got]);
            if (fetched != nullptr) *fetched = 0;
            return E_OUTOFMEMORY;
        }
        ++m_position;
        ++got;
    }
    if (fetched != nullptr) *fetched = got;
    return got == count ? S_OK : S_FALSE;
}

STDMETHODIMP CRuntimeMediaTypeEnum::Skip(ULONG count) {
    const size_t left = m_types.size() - m_position;
    if (count > left) {
        m_position = m_types.size();
        return S_FALSE;
    }
    m_position += count;
    return S_OK;
}

STDMETHODIMP CRuntimeMediaTypeEnum::Reset() {
    m_position = 0;
    return S_OK;
}

STDMETHODIMP CRuntimeMediaTypeEnum::Clone(IEnumMediaTypes** out) {
    if (out == nullptr) return E_POINTER;
    *out = new (std::nothrow) CRuntimeMediaTypeEnum(m_types, m_position);
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT CreateRuntimeMediaTypeEnum(const std::vector<AM_MEDIA_TYPE>& types, IEnumMediaTypes** out) {
    if (out == nullptr) return E_POINTER;
    *out = new (std::nothrow) CRuntimeMediaTypeEnum(types);
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}
