#include "formats/video_colour.h"

namespace {

// DXVA2_NominalRange: 1 0..255, 2 16..235.
DWORD NominalRange(const VideoColour& c) {
    if (!c.rangeGiven) return 0;
    return c.fullRange ? 1 : 2;
}

// DXVA2_VideoTransferMatrix / MFVideoTransferMatrix: 1 BT.709, 2 BT.601, 3 SMPTE 240M,
// 4 BT.2020 (10-bit), 5 BT.2020 (12-bit).
DWORD Matrix(const VideoColour& c) {
    switch (c.matrix) {
    case 1:
        return 1;
    case 5:
    case 6:
        return 2;
    case 7:
        return 3;
    case 9:
        return c.bitDepth > 10 ? 5 : 4;
    default:
        return 0;
    }
}

// MFVideoPrimaries: 2 BT.709, 3 BT.470 System M, 4 System B/G, 5 SMPTE 170M,
// 6 SMPTE 240M, 7 EBU 3213, 9 BT.2020, 10 XYZ, 11 DCI-P3.
DWORD Primaries(const VideoColour& c) {
    switch (c.primaries) {
    case 1:
        return 2;
    case 4:
        return 3;
    case 5:
        return 4;
    case 6:
        return 5;
    case 7:
        return 6;
    case 9:
        return 9;
    case 10:
        return 10;
    case 11:
        return 11;
    case 22:
        return 7;
    default:
        return 0;
    }
}

// MFVideoTransferFunction: 1 linear, 4 gamma 2.2, 5 BT.709, 6 SMPTE 240M, 7 sRGB,
// 8 gamma 2.8, 9 log 100:1, 10 log 316:1, 13 BT.2020, 15 SMPTE ST 2084 (PQ), 16 HLG.
DWORD Transfer(const VideoColour& c) {
    switch (c.transfer) {
    case 1:
    case 6:
    case 14:
        return 5;
    case 4:
        return 4;
    case 5:
        return 8;
    case 7:
        return 6;
    case 8:
        return 1;
    case 9:
        return 9;
    case 10:
        return 10;
    case 13:
        return 7;
    case 15:
        return 13;
    case 16:
        return 15;
    case 18:
        return 16;
    default:
        return 0;
    }
}

}  // namespace

DWORD VideoColourControlFlags(const VideoColour& colour) {
    const DWORD range = NominalRange(colour);
    const DWORD matrix = colour.described ? Matrix(colour) : 0;
    const DWORD primaries = colour.described ? Primaries(colour) : 0;
    const DWORD transfer = colour.described ? Transfer(colour) : 0;
    if (range == 0 && matrix == 0 && primaries == 0 && transfer == 0) return 0;
    // The DXVA_ExtendedFormat bit positions less the 8 of its sample format, which
    // dwControlFlags' own flags take: chroma siting 8..11, range 12..14, matrix 15..17,
    // lighting 18..21, primaries 22..26, transfer function 27..31.
    return AMCONTROL_USED | AMCONTROL_COLORINFO_PRESENT | (range << 12) | (matrix << 15) | (primaries << 22) |
           (transfer << 27);
}
