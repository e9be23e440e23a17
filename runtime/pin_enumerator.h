// IEnumPins over a fixed list of pins, for the stand-in filters (whose pins never
// change, so the enumerator never goes out of sync).
#pragma once

#include "com/com_object.h"
#include "com/com_ref.h"
#include "platform/platform.h"

#include <vector>

class CRuntimePinEnum final : public CComObject<IEnumPins> {
public:
    // owner: the filter, counted so that the pins stay valid; pins: counted.
    // Reference count 1 for the creator.
    CRuntimePinEnum(IBaseFilter* owner, const std::vector<IPin*>& pins, size_t position = 0);
    CRuntimePinEnum(const CRuntimePinEnum&) = delete;
    CRuntimePinEnum& operator=(const CRuntimePinEnum&) = delete;

    // Next: S_OK with exactly count pins (counted), S_FALSE with fewer; fetched may
    // be null only for count 1.
    STDMETHODIMP Next(ULONG count, IPin** pins, ULONG* fetched) override;
    STDMETHODIMP Skip(ULONG count) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumPins** out) override;

private:
    ~CRuntimePinEnum() override;
    IUnknown* FindFace(REFIID riid) override { return riid == IID_IEnumPins ? Identity() : nullptr; }

    CComRef<IBaseFilter> owner_;  // keeps the pins valid
    std::vector<CComRef<IPin>> pins_;
    size_t position_;  // used by one caller at a time, as COM enumerators are
};
