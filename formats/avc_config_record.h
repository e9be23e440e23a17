// Reads an AVCDecoderConfigurationRecord (the payload of an AVC sequence header
// tag after its five header bytes), bounded to the bytes given.
#pragma once

#include <cstddef>
#include <vector>

#include "formats/avc_sps.h"

struct AvcConfigRecord {
    DWORD profile = 0;  // AVCProfileIndication
    DWORD compatibility = 0;
    DWORD level = 0;          // AVCLevelIndication
    DWORD nalLengthSize = 0;  // 1, 2 or 4
    AvcSps sps;               // the first SPS
    // Every SPS, then every PPS, each after its 2-byte big-endian length, in record order.
    std::vector<BYTE> parameterSets;
};

// S_OK; VFW_E_INVALID_FILE_FORMAT for a record of another version, a length size of 3,
// no SPS, an empty or cut parameter set, or a first SPS that does not parse;
// E_POINTER; E_OUTOFMEMORY. *record is written only on S_OK.
[[nodiscard]] HRESULT ReadAvcConfigRecord(const BYTE* data, size_t size, AvcConfigRecord* record);
