// The library's four exported COM entry points.
#pragma once

#include "platform/platform.h"

// The class object for clsid: riid must be IID_IUnknown or IID_IClassFactory (else
// E_NOINTERFACE), clsid a class of the library (else CLASS_E_CLASSNOTAVAILABLE).
STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv);
// S_FALSE while the server is locked or any object of the library lives, else S_OK.
STDAPI DllCanUnloadNow();
// Registers the filter (COM class and filter mapper), the FLV stream type with its
// check bytes, and the .flv file type. Returns the first failure of the first three;
// the file type entries never fail it.
STDAPI DllRegisterServer();
// Removes the stream type, the .flv extension and thumbnail handler keys, the filter's
// mapper entry and its COM class. Always S_OK.
STDAPI DllUnregisterServer();
