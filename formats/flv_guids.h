// The filter's own identifiers.
#pragma once

#include "platform/platform.h"

// {a4dfc4cd-de89-4f91-aa8f-4bb2eb1c6ba9}: the FLV demultiplexer filter.
extern const CLSID CLSID_FlvDmx;
// The FLV byte-stream subtype, the FOURCC GUID of "KFLV".
extern const GUID MEDIASUBTYPE_KFLV;
