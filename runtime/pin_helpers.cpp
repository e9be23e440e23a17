/*
 * Turns pin enumeration and pin queries into plain values and counted references. The two finders
 * walk the list from EnumeratePins, test each pin with the small query helpers and detach the
 * first match for the caller. The other pins' references go with the list.
 */
#include "runtime/pin_helpers.h"

std::vector<CComRef<IPin>> EnumeratePins(IBaseFilter* filter) {
    std::vector<CComRef<IPin>> pins;
    CComRef<IEnumPins> e;
    if (filter == nullptr || FAILED(filter->EnumPins(e.Out())) || !e) return pins;
    // Next hands over a counted pin, so Adopt takes that reference without adding one.
    IPin* pin = nullptr;
    while (e->Next(1, &pin, nullptr) == S_OK) pins.push_back(CComRef<IPin>::Adopt(pin));
    return pins;
}

std::wstring PinName(IPin* pin) {
    PIN_INFO info{};
    if (pin == nullptr || FAILED(pin->QueryPinInfo(&info))) return std::wstring();
    // QueryPinInfo returns the filter counted; without this Release each name look-up would leak a
    // reference.
    if (info.pFilter != nullptr) info.pFilter->Release();
    info.achName[MAX_PIN_NAME - 1] = 0;
    return std::wstring(info.achName);
}

PIN_DIRECTION PinDirection(IPin* pin) {
    // A null pin reads as an input pin.
    PIN_DIRECTION dir = PINDIR_INPUT;
    if (pin != nullptr) pin->QueryDirection(&dir);
    return dir;
}

bool IsPinConnected(IPin* pin) {
    CComRef<IPin> peer;
    return pin != nullptr && SUCCEEDED(pin->ConnectedTo(peer.Out())) && peer;
}

CComRef<IBaseFilter> PinOwner(IPin* pin) {
    PIN_INFO info{};
    if (pin == nullptr || FAILED(pin->QueryPinInfo(&info))) return CComRef<IBaseFilter>();
    // Here the reference from QueryPinInfo is kept and passed to the caller.
    return CComRef<IBaseFilter>::Adopt(info.pFilter);
}

[[nodiscard]] HRESULT FindPinByName(IBaseFilter* filter, LPCWSTR name, IPin** pin) {
    if (pin == nullptr) return E_POINTER;
    *pin = nullptr;
    if (filter == nullptr || name == nullptr) return E_POINTER;
    for (CComRef<IPin>& p : EnumeratePins(filter)) {
        if (PinName(p.Get()) == name) {
            *pin = p.Detach();
            return S_OK;
        }
    }
    return VFW_E_NOT_FOUND;
}

[[nodiscard]] HRESULT FindPinByDirection(IBaseFilter* filter, PIN_DIRECTION dir, bool unconnectedOnly, IPin** pin) {
    if (pin == nullptr) return E_POINTER;
    *pin = nullptr;
    if (filter == nullptr) return E_POINTER;
    for (CComRef<IPin>& p : EnumeratePins(filter)) {
        if (PinDirection(p.Get()) != dir) continue;
        if (unconnectedOnly && IsPinConnected(p.Get())) continue;
        *pin = p.Detach();
        return S_OK;
    }
    return VFW_E_NOT_FOUND;
}
