// Builds Enhanced FLV audio tag payloads for tests and crafted files, field by field:
//
//     flv.AddAudio(0, ExAudioPayload(kExAudioSequenceStart, AudioFourcc("Opus"), opusHead));
//     flv.AddAudio(0, ExAudioPayload(kExAudioCodedFrames, AudioFourcc("Opus"), packet));
//
// The first byte is sound format 9 (ExHeader) in the upper four bits and the packet
// type in the lower four; multi-byte fields are big-endian.
#pragma once

#include <string>
#include <vector>

#include "tests/support/flv_writer.h"

// The FourCC as Enhanced FLV stores it: the four characters, the first the most
// significant byte ("Opus", "fLaC", "ac-3", "ec-3", "mp4a", ".mp3").
DWORD AudioFourcc(const char (&text)[5]);

// The first byte (0x90 | packetType), the FourCC (4 bytes), the body.
Bytes ExAudioPayload(BYTE packetType, DWORD fourcc, const Bytes& body = {});

// One ModEx block before the packet type: the first byte 0x97, the data size less
// one (1 byte; for 256 bytes and more 0xFF and a 16-bit size less one), the data,
// then modExType (upper four bits) | packetType (lower four); the FourCC and body follow.
Bytes ExAudioModEx(BYTE modExType, const Bytes& data, BYTE packetType, DWORD fourcc, const Bytes& body = {});
// The TimestampOffsetNano block: modExType 0, the nanoseconds as 3 bytes.
Bytes ExAudioNanos(DWORD nanos, BYTE packetType, DWORD fourcc, const Bytes& body = {});

// One track of a multitrack tag.
struct ExTrackBytes {
    BYTE trackId = 0;
    DWORD fourcc = 0;  // written only for ManyTracksManyCodecs
    Bytes data;
};
// The first byte 0x95 (Multitrack), multitrackType (upper four bits) | packetType
// (lower four), the FourCC unless multitrackType is 2 (ManyTracksManyCodecs), then
// per track: its FourCC (type 2 only), the track id (1 byte), the data size (3 bytes;
// not for type 0, OneTrack), the data.
Bytes ExAudioMultitrack(BYTE multitrackType, BYTE packetType, DWORD fourcc, const std::vector<ExTrackBytes>& tracks);
