/*
 * Builds Enhanced FLV video and audio payloads from byte strings that are joined in wire order.
 * The first byte selects the layout; ModEx blocks are made separately and placed between that byte
 * and the rest, while both multitrack builders put the same body behind their own first byte. The
 * caller keeps the chain consistent: the packet type at the end of each ModEx block has to match
 * what comes next.
 */
#include "tests/support/ex_tag_writer.h"

BYTE ExVideoByte(BYTE frameType, BYTE packetType) {
    // The frame type gets three bits, since the top bit is the ExHeader flag. Frame type 1 with
    // packet type 3 gives 0x93.
    return static_cast<BYTE>(kFlvVideoExHeaderBit | ((frameType & 0x07) << 4) | (packetType & 0x0F));
}

BYTE ExAudioByte(BYTE packetType) { return static_cast<BYTE>((kFlvSoundFormatExHeader << 4) | (packetType & 0x0F)); }

Bytes ExCompositionOffset(LONG compositionMs) {
    Bytes out;
    // Negative offsets keep their low 24 bits in two's complement: -40 is written as FF FF D8.
    PutU24(out, static_cast<DWORD>(compositionMs) & 0xFFFFFF);
    return out;
}

Bytes ExVideoPayload(BYTE frameType, BYTE packetType, DWORD fourcc, const Bytes& body) {
    Bytes out{ExVideoByte(frameType, packetType)};
    PutU32(out, fourcc);
    return Cat({out, body});
}

Bytes ExAudioPayload(BYTE packetType, DWORD fourcc, const Bytes& body) {
    Bytes out{ExAudioByte(packetType)};
    PutU32(out, fourcc);
    return Cat({out, body});
}

// The payload ends after these two bytes; a command frame has no FourCC and no body.
Bytes ExVideoCommand(BYTE command, BYTE packetType) { return {ExVideoByte(kFlvFrameCommand, packetType), command}; }

Bytes ExModExBlock(const Bytes& data, BYTE modExType, BYTE nextPacketType) {
    Bytes out;
    // A one-byte size of 0xFF would be read as the start of the long form, so 256 bytes already
    // take that form: FF 00 FF.
    if (data.size() < 256) {
        PutU8(out, static_cast<DWORD>(data.size() - 1));
    } else {
        PutU8(out, 0xFF);
        PutU16(out, static_cast<DWORD>(data.size() - 1));
    }
    out.insert(out.end(), data.begin(), data.end());
    // Passing the ModEx packet type here announces another block, which is how blocks are chained.
    PutU8(out, static_cast<DWORD>((modExType << 4) | (nextPacketType & 0x0F)));
    return out;
}

Bytes ExNanoOffsetData(DWORD nanos) {
    Bytes out;
    PutU24(out, nanos);
    return out;
}

namespace {

// Blocks are copied unchanged and in the given order; with an empty list the rest directly follows
// the ModEx first byte.
Bytes WithBlocks(BYTE first, const std::vector<Bytes>& blocks, const Bytes& rest) {
    Bytes out{first};
    for (const Bytes& block : blocks) out.insert(out.end(), block.begin(), block.end());
    return Cat({out, rest});
}

}  // namespace

Bytes ExVideoWithModEx(BYTE frameType, const std::vector<Bytes>& blocks, const Bytes& rest) {
    return WithBlocks(ExVideoByte(frameType, kExVideoModEx), blocks, rest);
}

Bytes ExAudioWithModEx(const std::vector<Bytes>& blocks, const Bytes& rest) {
    return WithBlocks(ExAudioByte(kExAudioModEx), blocks, rest);
}

Bytes ExMultitrackBody(BYTE multitrackType, BYTE packetType, DWORD fourcc, const std::vector<ExTrackBytes>& tracks) {
    Bytes out;
    PutU8(out, static_cast<DWORD>((multitrackType << 4) | (packetType & 0x0F)));
    if (multitrackType != kExManyTracksManyCodecs) PutU32(out, fourcc);
    for (const ExTrackBytes& track : tracks) {
        if (multitrackType == kExManyTracksManyCodecs) PutU32(out, track.fourcc);
        PutU8(out, track.trackId);
        // The size counts the track's data only, not its id or FourCC, so a reader can step from
        // one track to the next.
        if (multitrackType != kExOneTrack) PutU24(out, static_cast<DWORD>(track.data.size()));
        out.insert(out.end(), track.data.begin(), track.data.end());
    }
    return out;
}

Bytes ExVideoMultitrack(BYTE frameType, BYTE multitrackType, BYTE packetType, DWORD fourcc,
                        const std::vector<ExTrackBytes>& tracks) {
    return Cat(
        {{ExVideoByte(frameType, kExVideoMultitrack)}, ExMultitrackBody(multitrackType, packetType, fourcc, tracks)});
}

Bytes ExAudioMultitrack(BYTE multitrackType, BYTE packetType, DWORD fourcc, const std::vector<ExTrackBytes>& tracks) {
    return Cat({{ExAudioByte(kExAudioMultitrack)}, ExMultitrackBody(multitrackType, packetType, fourcc, tracks)});
}
