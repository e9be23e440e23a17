// GUIDs and HRESULTs as the reports print them.
#pragma once

#include <string>

#include "platform/platform.h"

// The 38-character braced, upper-case form: {73646976-0000-0010-8000-00AA00389B71}.
std::string GuidText(const GUID& guid);

// "0x8004022F": eight upper-case hex digits.
std::string HresultText(HRESULT hr);

// The FOURCC held in a DWORD as its four characters; bytes outside printable ASCII
// are shown as '.'.
std::string FourccText(DWORD fourcc);
