// AM_MEDIA_TYPE helpers. A media type owns its format block (task memory, null when
// cbFormat is 0) and a counted pUnk (normally null). Types handed to a caller through
// an enumerator are task-allocated records.
#pragma once

#include "platform/platform.h"

// Sets every field to zero.
void DmxInitMediaType(AM_MEDIA_TYPE* mt);
// Frees the format block and releases pUnk; the record stays, zeroed.
void DmxFreeMediaType(AM_MEDIA_TYPE* mt);
// Deep copy into an uninitialised (or freed) target; E_OUTOFMEMORY leaves the target
// zeroed.
HRESULT DmxCopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source);
// A task-allocated deep copy, or null when memory runs out.
AM_MEDIA_TYPE* DmxCreateMediaType(const AM_MEDIA_TYPE* source);
// Frees a task-allocated record and what it owns; null is allowed.
void DmxDeleteMediaType(AM_MEDIA_TYPE* mt);
// Equal major type, subtype, format type, format length and format bytes. Sample
// size and the fixed-size and temporal-compression marks are not compared.
BOOL DmxMediaTypesEqual(const AM_MEDIA_TYPE* a, const AM_MEDIA_TYPE* b);
// Major type and format type given: a type to try as it stands, as DirectShow's own
// base classes judge it (a GUID_NULL subtype beside them is no wildcard).
BOOL DmxIsCompleteMediaType(const AM_MEDIA_TYPE* mt);
// candidate agrees with the partial type pattern (GUID_NULL fields match anything).
BOOL DmxMatchesPartialType(const AM_MEDIA_TYPE* candidate, const AM_MEDIA_TYPE* pattern);

// An AM_MEDIA_TYPE that frees itself.
class CDmxMediaType : public AM_MEDIA_TYPE {
public:
    CDmxMediaType() { DmxInitMediaType(this); }
    ~CDmxMediaType() { DmxFreeMediaType(this); }
    CDmxMediaType(const CDmxMediaType&) = delete;
    CDmxMediaType& operator=(const CDmxMediaType&) = delete;
};
