// The colour fields of VIDEOINFOHEADER2.dwControlFlags (DXVA_ExtendedFormat less its
// sample format), as flvdmx and flvgraph.exe both print them.
#pragma once

#include "platform/platform.h"

struct ControlColour {
    bool present = false;  // the flags say they carry colour; the fields are 0 otherwise
    DWORD range = 0, matrix = 0, primaries = 0, transfer = 0;
};

ControlColour ReadControlColour(const VIDEOINFOHEADER2& v);
