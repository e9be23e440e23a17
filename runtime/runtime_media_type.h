// Media type records for the runtime stand-ins: deep copies whose format block is task
// memory, as every AM_MEDIA_TYPE that crosses a COM call must be.
#pragma once

#include "platform/platform.h"

// Fills dst with a deep copy of src (own format block, pUnk counted). On
// E_OUTOFMEMORY dst is left empty (zeroed).
HRESULT CopyRuntimeMediaType(AM_MEDIA_TYPE* dst, const AM_MEDIA_TYPE& src);
// Frees the format block, releases pUnk and zeroes the record.
void FreeRuntimeMediaType(AM_MEDIA_TYPE* mt);
// A task-memory record holding a deep copy, as IEnumMediaTypes::Next hands out;
// null when memory runs out.
AM_MEDIA_TYPE* CreateRuntimeMediaType(const AM_MEDIA_TYPE& src);
// Frees a record from CreateRuntimeMediaType (or from any IEnumMediaTypes::Next).
void DeleteRuntimeMediaType(AM_MEDIA_TYPE* mt);

// Whether mt fits pattern: GUID_NULL in the pattern's major, sub or format type
// matches anything.
bool RuntimeTypeMatches(const AM_MEDIA_TYPE& pattern, const AM_MEDIA_TYPE& mt);
