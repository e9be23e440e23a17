// Builds Enhanced FLV tag payloads for tests, byte by byte (multi-byte fields
// big-endian), to be added with CFlvWriter::AddVideo / AddAudio:
//
//     flv.AddVideo(0, ExVideoPayload(kFlvFrameKey, kExVideoSequenceStart, kFlvFourccHevc, hvcc));
//     flv.AddVideo(0, ExVideoPayload(kFlvFrameKey, kExVideoCodedFrames, kFlvFourccHevc,
//                                    Cat({ExCompositionOffset(40), nalUnits})));
//     flv.AddAudio(0, ExAudioMultitrack(kExManyTracks, kExAudioCodedFrames, kFlvFourccOpus,
//                                       {{0, 0, packetA}, {1, 0, packetB}}));
#pragma once

#include <vector>

#include "formats/ex_tag_header.h"
#include "tests/support/flv_writer.h"

// The video byte: 0x80 | frameType << 4 | packetType.
BYTE ExVideoByte(BYTE frameType, BYTE packetType);
// The audio byte: 0x90 | packetType.
BYTE ExAudioByte(BYTE packetType);
// The SI24 composition offset that starts CodedFrames of avc1, hvc1 and vvc1.
Bytes ExCompositionOffset(LONG compositionMs);

// ExVideoByte(frameType, packetType), the FourCC, body.
Bytes ExVideoPayload(BYTE frameType, BYTE packetType, DWORD fourcc, const Bytes& body = {});
// ExAudioByte(packetType), the FourCC, body.
Bytes ExAudioPayload(BYTE packetType, DWORD fourcc, const Bytes& body = {});
// A command frame: ExVideoByte(5, packetType), the command byte.
Bytes ExVideoCommand(BYTE command, BYTE packetType = kExVideoCodedFrames);

// One ModEx block as it follows a ModEx packet type: the size less one (1 byte; for
// 256 bytes and more 0xFF and the size less one in 2 bytes), data, then modExType << 4
// | nextPacketType.
Bytes ExModExBlock(const Bytes& data, BYTE modExType, BYTE nextPacketType);
// The 3-byte data of a TimestampOffsetNano block.
Bytes ExNanoOffsetData(DWORD nanos);
// A tag payload with ModEx blocks before its header: the first byte (video: frameType
// and the ModEx packet type; audio: 0x97), then blocks, which must end with the packet
// type the rest goes on with, then rest (the FourCC and the body, or the multitrack
// byte onwards).
Bytes ExVideoWithModEx(BYTE frameType, const std::vector<Bytes>& blocks, const Bytes& rest);
Bytes ExAudioWithModEx(const std::vector<Bytes>& blocks, const Bytes& rest);

struct ExTrackBytes {
    BYTE trackId = 0;
    DWORD fourcc = 0;  // written for ManyTracksManyCodecs only
    Bytes data;        // the track's data as for a single-track tag (with any SI24)
};
// The multitrack part after the first byte: multitrackType << 4 | packetType, the
// FourCC unless ManyTracksManyCodecs, then per track [FourCC] trackId [UI24 size
// unless OneTrack] data.
Bytes ExMultitrackBody(BYTE multitrackType, BYTE packetType, DWORD fourcc, const std::vector<ExTrackBytes>& tracks);
// ExVideoByte(frameType, 6) or ExAudioByte(5), then ExMultitrackBody(...).
Bytes ExVideoMultitrack(BYTE frameType, BYTE multitrackType, BYTE packetType, DWORD fourcc,
                        const std::vector<ExTrackBytes>& tracks);
Bytes ExAudioMultitrack(BYTE multitrackType, BYTE packetType, DWORD fourcc, const std::vector<ExTrackBytes>& tracks);
