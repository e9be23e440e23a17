// Reads an HEVCDecoderConfigurationRecord (hvcC, ISO/IEC 14496-15), the body of an
// HEVC SequenceStart, bounded to the bytes given.
#pragma once

#include <cstddef>
#include <vector>

#include "formats/hevc_sps.h"

struct HevcConfigRecord {
    DWORD profile = 0;        // general_profile_idc
    DWORD level = 0;          // general_level_idc
    DWORD nalLengthSize = 0;  // 1, 2 or 4
    HevcSps sps;              // the first SPS; its bit depth is the record's
    // The VPS, SPS and PPS units, each after its 2-byte big-endian length, in record
    // order: the sequence header of the media type.
    std::vector<BYTE> parameterSets;
    // Every unit of the record (parameter sets and SEI alike) in the same form, for a
    // stream that carries them in band.
    std::vector<BYTE> allUnits;
};

// S_OK; VFW_E_INVALID_FILE_FORMAT for a record of another version, a length size of
// 3, no VPS, SPS or PPS, an empty or cut unit, or a first SPS that does not parse;
// E_POINTER; E_OUTOFMEMORY. *record is written only on S_OK.
HRESULT ReadHevcConfigRecord(const BYTE* data, size_t size, HevcConfigRecord* record);
