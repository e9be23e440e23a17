// The records the server registers from: the filter and pin setup records the filter
// mapper is given, and the class table of the classes this library serves.
#pragma once

#include "com/non_delegating_unknown.h"
#include "platform/platform.h"

// A pin's media type and a pin as the filter mapper takes them.
using AMOVIESETUP_MEDIATYPE = REGPINTYPES;
using AMOVIESETUP_PIN = REGFILTERPINS;

struct AMOVIESETUP_FILTER {
    const CLSID* clsID;
    const WCHAR* strName;
    DWORD dwMerit;
    UINT nPins;
    const AMOVIESETUP_PIN* lpPin;
};

// Builds a new object aggregated by outer (or standing alone), with no reference yet;
// null when it cannot be allocated; a construction failure is reported through hr.
using ServerClassCreator = INonDelegatingUnknown* (*)(IUnknown* outer, HRESULT* hr);
// Called with TRUE when the library is loaded and FALSE when it is unloaded.
using ServerClassInitializer = void (*)(BOOL loading, const CLSID* clsid);

struct ServerClass {
    const WCHAR* name;
    const CLSID* clsid;
    ServerClassCreator create;
    ServerClassInitializer initialize;  // may be null
    const AMOVIESETUP_FILTER* filter;   // null: a COM class only, not a filter
};

// The FLV demultiplexer's setup record: "Korvath FLV Demultiplexer", MERIT_NORMAL, an
// input pin taking MEDIATYPE_Stream / KFLV and any number of output pins, registered with
// the video and audio types they can carry (S263, VP6F, AVC1; PCM, MPEG audio, MP3, AAC).
extern const AMOVIESETUP_FILTER kFlvDmxSetup;

// The class table: the classes this library serves, in registration order.
const ServerClass* ServerClasses();
int ServerClassCount();
// The entry for clsid, or null.
const ServerClass* FindServerClass(REFCLSID clsid);
