// Pin look-up helpers over IBaseFilter::EnumPins and IPin::QueryPinInfo, for code that
// drives filters from outside (tests, the command-line tool, the test graph).
#pragma once

#include "com/com_ref.h"
#include "platform/platform.h"

#include <string>
#include <vector>

// Every pin of the filter in enumeration order, counted; empty when it has none or
// enumeration fails.
std::vector<CComRef<IPin>> EnumeratePins(IBaseFilter* filter);

// The pin whose QueryPinInfo name equals name, counted in *pin. E_POINTER for null
// arguments, VFW_E_NOT_FOUND when none matches.
[[nodiscard]] HRESULT FindPinByName(IBaseFilter* filter, LPCWSTR name, IPin** pin);

// The first pin of this direction (and, with unconnectedOnly, not connected),
// counted in *pin. E_POINTER for null arguments, VFW_E_NOT_FOUND when none fits.
[[nodiscard]] HRESULT FindPinByDirection(IBaseFilter* filter, PIN_DIRECTION dir, bool unconnectedOnly, IPin** pin);

// Facts about a pin for callers that only look.
bool IsPinConnected(IPin* pin);
PIN_DIRECTION PinDirection(IPin* pin);
std::wstring PinName(IPin* pin);
// The filter that owns the pin, counted; empty on failure.
CComRef<IBaseFilter> PinOwner(IPin* pin);
