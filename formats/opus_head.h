// Reads Opus's identification header ("OpusHead", RFC 7845 section 5.1): what a
// decoder needs to set itself up and what the stream puts out. Bounded to the bytes
// given.
#pragma once

#include <cstddef>

#include "platform/platform.h"

struct OpusHead {
    DWORD version = 0;    // 1 in today's streams; only the major version 0 (values 0..15) is read
    DWORD channels = 0;   // output channels, 1..255
    DWORD preSkip = 0;    // 48 kHz samples to drop at the start
    DWORD inputRate = 0;  // the encoder's input rate in Hz, for information; 0 if unknown
    LONG outputGain = 0;  // Q7.8 dB
    DWORD mappingFamily = 0;
    DWORD streamCount = 1;   // family 0: one stream
    DWORD coupledCount = 0;  // family 0: 1 for stereo
};

// The header's size for mapping family 0: magic, version, channels, pre-skip, rate, gain, family.
constexpr size_t kOpusHeadFamily0Bytes = 19;
// Opus decodes at 48 kHz whatever the input rate was.
constexpr DWORD kOpusOutputRate = 48000;

// S_OK; VFW_E_INVALID_FILE_FORMAT for a header cut short, without the magic, of a
// major version other than 0, with no channels, family 0 with more than two
// channels, or a channel mapping table that names no stream or a stream beyond the
// count; E_POINTER. *head is written only on S_OK.
HRESULT ReadOpusHead(const BYTE* data, size_t size, OpusHead* head);

// The family-0 header for a stream that has none: channels 1 or 2, no pre-skip,
// 48 kHz, no gain. Nineteen bytes.
void WriteDefaultOpusHead(DWORD channels, BYTE out[kOpusHeadFamily0Bytes]);
