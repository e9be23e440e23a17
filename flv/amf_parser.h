// An event-driven AMF0 parser over a script-data payload in memory, and the search
// for the metadata "duration" built on it.
#pragma once

#include "platform/platform.h"

// Called once per completed value, type being the value's AMF0 marker. S_OK goes on;
// anything else stops the parse and becomes its result: S_FALSE for "found what was
// looked for", or a failure.
using AmfValueCallback = HRESULT (*)(LONG type, const BYTE* name, LONG nameLength, const BYTE* valueStart,
                                     LONG valueLength, const BYTE* data, LONG dataLength, void* context);

class CAmfParser {
public:
    // At most this many containers (objects, ECMA and strict arrays) may be open at
    // once; a deeper one ends the parse with STG_E_INVALIDHEADER. Real metadata
    // nests two or three levels; the bound keeps hostile input off the stack.
    static constexpr int kMaxDepth = 64;

    CAmfParser(const BYTE* buffer, DWORD size);

    // S_OK when the whole buffer was parsed (or it is empty), or up to the AVM+ marker
    // (the switch to AMF3, whose values are not read); the first result of the
    // callback other than S_OK; STG_E_INVALIDHEADER for truncated input (a value that
    // does not fit the bytes left) or nesting deeper than kMaxDepth; E_NOTIMPL for a
    // marker AMF0 reserves (movie clip, record set) or does not define.
    //
    // Every AMF0 value is reported, with data and dataLength: number 8 bytes; boolean
    // 1; string, long string and XML document their characters; date 10 (the double,
    // then the time zone); reference 2 (the index); null, undefined, unsupported and
    // object end 0; containers (object, typed object, ECMA and strict array) every
    // byte after the marker, reported after their contents (a typed object's data
    // begins with its class name).
    HRESULT Parse(AmfValueCallback callback, void* context);

private:
    HRESULT ParseValue(BYTE* marker, const BYTE* name, LONG nameLength, AmfValueCallback callback, void* context,
                       int depth);
    HRESULT ParseObjectMembers(AmfValueCallback callback, void* context, int depth);
    HRESULT ParseEcmaMembers(AmfValueCallback callback, void* context, int depth);
    HRESULT ParseStrictElements(const BYTE* name, LONG nameLength, AmfValueCallback callback, void* context, int depth);
    HRESULT ParseMember(BYTE* marker, AmfValueCallback callback, void* context, int depth);
    HRESULT ReadString(const BYTE** characters, DWORD* length);
    HRESULT ReadLongString(const BYTE** characters, DWORD* length);

    const BYTE* begin_;
    DWORD size_;
    const BYTE* cursor_;
    DWORD remaining_;
    bool switchedToAmf3_ = false;
};

HRESULT ValueToDouble(LONG type, const BYTE* data, LONG dataLength, double* value);
// Stops the parse at the member named "duration": S_FALSE with its value in the
// double that context points to, or ValueToDouble's failure.
HRESULT DurationCallback(LONG type, const BYTE* name, LONG nameLength, const BYTE* valueStart, LONG valueLength,
                         const BYTE* data, LONG dataLength, void* context);
// S_OK with the duration in whole milliseconds, or E_FAIL.
HRESULT ParseDuration(const BYTE* buffer, DWORD length, DWORD* milliseconds);
