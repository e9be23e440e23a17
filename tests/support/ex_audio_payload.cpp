/*
 * Assembles Enhanced FLV audio payloads by appending fields to a fresh buffer in the order a
 * reader meets them. Each builder opens with the byte from FirstByte, whose packet type tells the
 * reader which layout follows. ExAudioNanos only prepares data and leaves the layout to
 * ExAudioModEx. No state is kept between calls.
 */
#include "tests/support/ex_audio_payload.h"

namespace {

constexpr BYTE kSoundFormatEx = 9;
constexpr BYTE kPacketMultitrack = 5;
constexpr BYTE kPacketModEx = 7;
constexpr BYTE kOneTrack = 0;
constexpr BYTE kManyTracksManyCodecs = 2;

// The mask keeps a large packet type out of the format bits: 7 gives 0x97, and so does 0x17.
BYTE FirstByte(BYTE packetType) { return static_cast<BYTE>(kSoundFormatEx << 4 | (packetType & 0x0F)); }

}  // namespace

DWORD AudioFourcc(const char (&text)[5]) {
    // Each char goes through BYTE first, because a signed negative char would otherwise spread
    // ones over the higher bytes. "Opus" becomes 0x4F707573.
    return static_cast<DWORD>(static_cast<BYTE>(text[0])) << 24 | static_cast<DWORD>(static_cast<BYTE>(text[1])) << 16 |
           static_cast<DWORD>(static_cast<BYTE>(text[2])) << 8 | static_cast<DWORD>(static_cast<BYTE>(text[3]));
}

Bytes ExAudioPayload(BYTE packetType, DWORD fourcc, const Bytes& body) {
    Bytes out;
    PutU8(out, FirstByte(packetType));
    PutU32(out, fourcc);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes ExAudioModEx(BYTE modExType, const Bytes& data, BYTE packetType, DWORD fourcc, const Bytes& body) {
    Bytes out;
    PutU8(out, FirstByte(kPacketModEx));
    // 0xFF in the first byte announces the long size, so the short form stops at 255 bytes,
    // written as 0xFE; 256 bytes give 0xFF 0x00 0xFF. The data needs at least one byte, as size
    // less one cannot express zero.
    if (data.size() >= 256) {
        PutU8(out, 0xFF);
        PutU16(out, static_cast<DWORD>(data.size() - 1));
    } else {
        PutU8(out, static_cast<DWORD>(data.size() - 1));
    }
    out.insert(out.end(), data.begin(), data.end());
    PutU8(out, static_cast<DWORD>(modExType << 4 | (packetType & 0x0F)));
    PutU32(out, fourcc);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes ExAudioNanos(DWORD nanos, BYTE packetType, DWORD fourcc, const Bytes& body) {
    Bytes data;
    PutU24(data, nanos);
    return ExAudioModEx(0, data, packetType, fourcc, body);
}

Bytes ExAudioMultitrack(BYTE multitrackType, BYTE packetType, DWORD fourcc, const std::vector<ExTrackBytes>& tracks) {
    Bytes out;
    PutU8(out, FirstByte(kPacketMultitrack));
    PutU8(out, static_cast<DWORD>(multitrackType << 4 | (packetType & 0x0F)));
    if (multitrackType != kManyTracksManyCodecs) PutU32(out, fourcc);
    for (const ExTrackBytes& track : tracks) {
        if (multitrackType == kManyTracksManyCodecs) PutU32(out, track.fourcc);
        PutU8(out, track.trackId);
        // A single track needs no size because its data runs to the end of the payload.
        if (multitrackType != kOneTrack) PutU24(out, static_cast<DWORD>(track.data.size()));
        out.insert(out.end(), track.data.begin(), track.data.end());
    }
    return out;
}
