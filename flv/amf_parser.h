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

    // S_OK when the whole buffer was parsed (or it is empty); the first result of the
    // callback other than S_OK; STG_E_INVALIDHEADER for truncated input or nesting
    // deeper than kMaxDepth; E_NOTIMPL for a marker that is not read (date, null,
    // undefined, reference...).
    HRESULT Parse(AmfValueCallback callback, void* context);

private:
    HRESULT ParseValue(BYTE* marker, const BYTE* name, LONG nameLength, AmfValueCallback callback, void* context,
                       int depth);
    HRESULT ParseObjectMembers(AmfValueCallback callback, void* context, int depth);
    HRESULT ParseEcmaMembers(AmfValueCallback callback, void* context, int depth);
    HRESULT ParseStrictElements(const BYTE* name, LONG nameLength, AmfValueCallback callback, void* context, int depth);
    HRESULT ParseMember(BYTE* marker, AmfValueCallback callback, void* context, int depth);
    HRESULT ReadString(const BYTE** characters, DWORD* length);

    const BYTE* begin_;
    DWORD size_;
    const BYTE* cursor_;
    DWORD remaining_;
};

HRESULT ValueToDouble(LONG type, const BYTE* data, LONG dataLength, double* value);
// Stops the parse at the member named "duration": S_FALSE with its value in the
// double that context points to, or ValueToDouble's failure.
HRESULT DurationCallback(LONG type, const BYTE* name, LONG nameLength, const BYTE* valueStart, LONG valueLength,
                         const BYTE* data, LONG dataLength, void* context);
// S_OK with the duration in whole milliseconds, or E_FAIL.
HRESULT ParseDuration(const BYTE* buffer, DWORD length, DWORD* milliseconds);
