// The words both tools use for a connection the filter refused.
#pragma once

#include "platform/platform.h"

// A short plain-language reason for a failed connection result, e.g. "not an FLV file"
// for VFW_E_INVALID_FILE_FORMAT; a generic text for codes without a meaning of their own.
const char* RefusalReason(HRESULT hr);
