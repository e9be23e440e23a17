// Reads an AV1CodecConfigurationRecord (av1C), the body of an AV1 SequenceStart, with
// the sequence header OBU among its configOBUs, bounded to the bytes given.
#pragma once

#include <cstddef>
#include <vector>

#include "formats/video_colour.h"

struct Av1ConfigRecord {
    DWORD profile = 0;  // seq_profile: 0 main, 1 high, 2 professional
    DWORD level = 0;    // seq_level_idx_0
    DWORD tier = 0;
    DWORD monochrome = 0;
    DWORD subsamplingX = 1;
    DWORD subsamplingY = 1;
    DWORD width = 0;  // from the sequence header: max_frame_width_minus_1 + 1
    DWORD height = 0;
    VideoColour colour;  // bit depth from the record; the rest from the sequence header
    // The whole record as stored: the decoder configuration after the format structure.
    std::vector<BYTE> bytes;
};

// S_OK; VFW_E_INVALID_FILE_FORMAT for a record without the marker bit, of another
// version, or without a sequence header OBU that parses as far as the colour
// description; E_POINTER; E_OUTOFMEMORY. *record is written only on S_OK.
HRESULT ReadAv1ConfigRecord(const BYTE* data, size_t size, Av1ConfigRecord* record);
