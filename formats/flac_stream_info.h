// Reads the start of a native FLAC stream: the marker "fLaC" and the STREAMINFO
// metadata block that must come first. Bounded to the bytes given.
#pragma once

#include <cstddef>

#include "platform/platform.h"

struct FlacStreamInfo {
    DWORD minBlockSize = 0;  // samples per channel
    DWORD maxBlockSize = 0;
    DWORD minFrameSize = 0;  // bytes, 0 if unknown
    DWORD maxFrameSize = 0;
    DWORD rate = 0;                  // Hz
    DWORD channels = 0;              // 1..8
    DWORD bitsPerSample = 0;         // 4..32
    ULONGLONG totalSamples = 0;      // per channel, 0 if unknown
    bool lastMetadataBlock = false;  // the STREAMINFO block is the only one given
};

// "fLaC", the 4-byte block header, the 34-byte STREAMINFO body.
constexpr size_t kFlacMarkerBytes = 4;
constexpr size_t kFlacStreamInfoBytes = 34;
constexpr size_t kFlacHeaderBytes = kFlacMarkerBytes + 4 + kFlacStreamInfoBytes;

// S_OK; VFW_E_INVALID_FILE_FORMAT for bytes cut short, without the marker, whose
// first block is not a STREAMINFO of at least 34 bytes, or with a block size below
// 16 samples, a maximum below the minimum, a rate of 0 or above 655350 Hz; E_POINTER.
// *info is written only on S_OK.
HRESULT ReadFlacStreamInfo(const BYTE* data, size_t size, FlacStreamInfo* info);
