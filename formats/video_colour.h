// A video stream's colour description as the codecs' records and Enhanced FLV's
// colorInfo give it: ISO/IEC 23091-4 (H.273) code points, the bit depth and the
// range; and its form in a VIDEOINFOHEADER2.
#pragma once

#include "platform/platform.h"

struct VideoColour {
    DWORD bitDepth = 8;
    bool described = false;  // primaries, transfer and matrix were given
    DWORD primaries = 2;     // 2: unspecified
    DWORD transfer = 2;
    DWORD matrix = 2;
    bool rangeGiven = false;
    bool fullRange = false;
};

// VIDEOINFOHEADER2's dwControlFlags: 0 when nothing is known; otherwise
// AMCONTROL_USED | AMCONTROL_COLORINFO_PRESENT with the DXVA_ExtendedFormat fields
// from the chroma siting on in bits 8..31: nominal range, transfer matrix, primaries
// and transfer function, each as the Media Foundation / DXVA enumeration names it
// (0, unknown, for a code point that has no counterpart there).
DWORD VideoColourControlFlags(const VideoColour& colour);
