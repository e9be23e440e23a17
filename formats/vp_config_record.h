// VP8 and VP9 in Enhanced FLV: the VPCodecConfigurationRecord of a SequenceStart
// (vpcC), and the picture size, which only a key frame's own header carries.
// Bounded to the bytes given.
#pragma once

#include <cstddef>
#include <vector>

#include "formats/video_colour.h"

struct VpConfigRecord {
    DWORD profile = 0;
    DWORD level = 0;              // 10 x the level, e.g. 10 for level 1
    DWORD chromaSubsampling = 1;  // 0 4:2:0 vertical, 1 4:2:0 colocated, 2 4:2:2, 3 4:4:4
    VideoColour colour;           // always described (code points 2 when unspecified)
    // The whole record as stored: the decoder configuration after the format structure.
    std::vector<BYTE> bytes;
};

// The record as written in its box form: version (1, must be 1) and flags (3, 0),
// profile (1), level (1), bitDepth (4 bits) | chromaSubsampling (3) | fullRange (1),
// colourPrimaries, transferCharacteristics, matrixCoefficients (1 each),
// codecIntializationDataSize (2), that many bytes. S_OK; VFW_E_INVALID_FILE_FORMAT
// for another version or a bit depth other than 8, 10, 12, or a cut record;
// E_POINTER; E_OUTOFMEMORY. *record is written only on S_OK.
HRESULT ReadVpConfigRecord(const BYTE* data, size_t size, VpConfigRecord* record);

// A VP9 frame's uncompressed header (the first frame of a superframe): S_OK with the
// size of a key frame; S_FALSE for any other frame; VFW_E_INVALID_FILE_FORMAT for a
// header that is no VP9 frame (marker, sync code) or is cut before the size; E_POINTER.
HRESULT ReadVp9FrameSize(const BYTE* data, size_t size, DWORD* width, DWORD* height);
// A VP8 frame's tag and key frame header: S_OK with the size (14 bits each, the
// scaling bits dropped) of a key frame; S_FALSE for an inter frame;
// VFW_E_INVALID_FILE_FORMAT for no start code or a cut header; E_POINTER.
HRESULT ReadVp8FrameSize(const BYTE* data, size_t size, DWORD* width, DWORD* height);
