// IEnumMediaTypes over a fixed list of types, for the stand-in pins.
#pragma once

#include "com/com_object.h"
#include "platform/platform.h"

#include <vector>

class CRuntimeMediaTypeEnum final : public CComObject<IEnumMediaTypes> {
public:
    // Keeps deep copies of types. Reference count 1 for the creator.
    explicit CRuntimeMediaTypeEnum(const std::vector<AM_MEDIA_TYPE>& types, size_t position = 0);
    CRuntimeMediaTypeEnum(const CRuntimeMediaTypeEnum&) = delete;
    CRuntimeMediaTypeEnum& operator=(const CRuntimeMediaTypeEnum&) = delete;

    // Next hands out task-memory records the caller frees (DmxDeleteMediaType);
    // S_OK with exactly count, S_FALSE with fewer; E_OUTOFMEMORY hands out none.
    STDMETHODIMP Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) override;
    STDMETHODIMP Skip(ULONG count) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumMediaTypes** out) override;

private:
    ~CRuntimeMediaTypeEnum() override;
    IUnknown* FindFace(REFIID riid) override { return riid == IID_IEnumMediaTypes ? Identity() : nullptr; }

    std::vector<AM_MEDIA_TYPE> types_;  // deep copies, owned
    size_t position_;
};

// Creates an enumerator in *out (E_POINTER, E_OUTOFMEMORY).
[[nodiscard]] HRESULT CreateRuntimeMediaTypeEnum(const std::vector<AM_MEDIA_TYPE>& types, IEnumMediaTypes** out);
