// The colorInfo of an Enhanced FLV video Metadata packet: AMF0 values, the string
// "colorInfo" then an object whose colorConfig object may hold bitDepth,
// colorPrimaries, transferCharacteristics and matrixCoefficients (ISO/IEC 23091-4
// code points). The HDR objects (hdrCll, hdrMdcv) are not read.
#pragma once

#include <cstddef>

#include "formats/video_colour.h"

// body: the packet's data after its extended header. S_OK with *colour: described
// when any of the three code points is given (the others 2, unspecified), bitDepth
// the given one or 0; S_FALSE for a packet that holds no colorInfo (another name,
// Undefined, an empty object: the colour is reset); E_POINTER.
HRESULT ReadColorInfo(const BYTE* body, size_t size, VideoColour* colour);
