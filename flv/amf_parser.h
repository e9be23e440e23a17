// An event-driven AMF0 parser over a script-data payload in memory, and the search
// for the metadata "duration" built on it.
#pragma once

#include "platform/platform.h"

// Called once per completed value; 0 goes on, anything else stops the parse and
// becomes its result (2: found what was looked for).
using AmfValueCallback = LONG (*)(LONG type, const BYTE* name, LONG nameLength, const BYTE* valueStart,
                                  LONG valueLength, const BYTE* data, LONG dataLength, void* context);

class CAmfParser {
public:
    // Containers nested deeper than this end the parse with STG_E_INVALIDHEADER.
    static constexpr int kMaxDepth = 64;

    CAmfParser(const BYTE* buffer, DWORD size);

    LONG Parse(AmfValueCallback callback, void* context);

private:
    LONG ParseValue(BYTE* marker, const BYTE* name, LONG nameLength, AmfValueCallback callback, void* context,
                    int depth);
    HRESULT ReadString(const BYTE** characters, DWORD* length);

    const BYTE* begin_;
    DWORD size_;
    const BYTE* cursor_;
    DWORD remaining_;
};

HRESULT ValueToDouble(LONG type, const BYTE* data, LONG dataLength, double* value);
LONG DurationCallback(LONG type, const BYTE* name, LONG nameLength, const BYTE* valueStart, LONG valueLength,
                      const BYTE* data, LONG dataLength, void* context);
// S_OK with the duration in whole milliseconds, or E_FAIL.
HRESULT ParseDuration(const BYTE* buffer, DWORD length, DWORD* milliseconds);
