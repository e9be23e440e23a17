// Registration of the library's classes: the COM class keys and the filter mapper's
// entries, for DllRegisterServer and DllUnregisterServer.
#pragma once

#include "platform/platform.h"
#include "server/setup_records.h"

// Registering: writes HKCR\CLSID\{clsid} (default: the class name) and its subkey
// InprocServer32 (default: the library's full file name; "ThreadingModel" = "Both")
// for each class, then registers each filter with the filter mapper (IFilterMapper2,
// or IFilterMapper when that cannot be had), replacing an earlier entry. The first
// failure ends the work and is returned: a registry or file name failure as
// 0x80070000 combined with its error code, a mapper failure as the mapper gave it.
//
// Unregistering: removes each filter from the mapper and, when that succeeded,
// removes HKCR\CLSID\{clsid} with its subkeys.
//
// A mapper result of 0x80070002 (nothing registered there) counts as success. COM
// is initialised on the calling thread for the mapper's use and uninitialised after.
[[nodiscard]] HRESULT RegisterServerClasses(const ServerClass* classes, int count, bool registering);
