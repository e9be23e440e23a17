// The sink's enumerators: its one pin, and no preferred media types.
#pragma once

#include "platform/platform.h"

// A new enumerator over the single pin (count 1; it holds a reference to the pin).
HRESULT CreateSinglePinEnum(IPin* pin, IEnumPins** out);
// A new enumerator with no media types: the sink takes whatever it is offered.
HRESULT CreateEmptyMediaTypeEnum(IEnumMediaTypes** out);
