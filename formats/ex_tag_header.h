// The extended header of Enhanced FLV audio and video tags: the first byte with its
// ExHeader signal, any ModEx blocks, the multitrack byte, the FourCC(s), and the track
// list of the body. Pure byte parsers over one tag payload, every field bounded by the
// bytes given; what a packet type's body holds (configuration records, frames) is
// read by the codecs' own readers.
//
// Video payload: first byte IsExHeader (bit 7), FrameType (bits 6..4), PacketType
// (bits 3..0). Audio payload: SoundFormat 9 (bits 7..4), PacketType (bits 3..0).
// Then, in order: ModEx blocks while the packet type is ModEx (each: UI8 size-1, or
// 0xFF and a UI16 size-1 for 256 bytes and more; the data; ModExType UB[4] | next
// PacketType UB[4]); for video, FrameType 5 with any packet type but Metadata is a
// command frame (one UI8 command, nothing else); with the Multitrack packet type a
// byte AvMultitrackType UB[4] | PacketType UB[4] and, unless the tracks have codecs
// of their own, one FourCC; otherwise one FourCC. The body follows: for multitrack
// tags per track [FourCC] UI8 trackId [UI24 size], for the others the whole rest.
#pragma once

#include <cstddef>

#include "platform/platform.h"

// A FourCC as Enhanced FLV stores it: four ASCII bytes read as a big-endian UI32
// ('hvc1' = 0x68766331). onMetaData's codec ids hold the same number.
constexpr DWORD FlvFourcc(char a, char b, char c, char d) {
    return (static_cast<DWORD>(static_cast<BYTE>(a)) << 24) | (static_cast<DWORD>(static_cast<BYTE>(b)) << 16) |
           (static_cast<DWORD>(static_cast<BYTE>(c)) << 8) | static_cast<DWORD>(static_cast<BYTE>(d));
}

constexpr DWORD kFlvFourccAv1 = FlvFourcc('a', 'v', '0', '1');
constexpr DWORD kFlvFourccVp9 = FlvFourcc('v', 'p', '0', '9');
constexpr DWORD kFlvFourccVp8 = FlvFourcc('v', 'p', '0', '8');
constexpr DWORD kFlvFourccHevc = FlvFourcc('h', 'v', 'c', '1');
constexpr DWORD kFlvFourccAvc = FlvFourcc('a', 'v', 'c', '1');
constexpr DWORD kFlvFourccVvc = FlvFourcc('v', 'v', 'c', '1');
constexpr DWORD kFlvFourccAc3 = FlvFourcc('a', 'c', '-', '3');
constexpr DWORD kFlvFourccEac3 = FlvFourcc('e', 'c', '-', '3');
constexpr DWORD kFlvFourccOpus = FlvFourcc('O', 'p', 'u', 's');
constexpr DWORD kFlvFourccMp3 = FlvFourcc('.', 'm', 'p', '3');
constexpr DWORD kFlvFourccFlac = FlvFourcc('f', 'L', 'a', 'C');
constexpr DWORD kFlvFourccAac = FlvFourcc('m', 'p', '4', 'a');

// The first byte: bit 7 of a video tag, SoundFormat 9 of an audio tag.
constexpr BYTE kFlvVideoExHeaderBit = 0x80;
constexpr BYTE kFlvSoundFormatExHeader = 9;
inline bool IsExVideoByte(BYTE first) { return (first & kFlvVideoExHeaderBit) != 0; }
inline bool IsExAudioByte(BYTE first) { return (first >> 4) == kFlvSoundFormatExHeader; }

// FrameType values of the video byte.
constexpr BYTE kFlvFrameKey = 1;
constexpr BYTE kFlvFrameInter = 2;
constexpr BYTE kFlvFrameDisposable = 3;
constexpr BYTE kFlvFrameGeneratedKey = 4;
constexpr BYTE kFlvFrameCommand = 5;

// VideoPacketType; 8..15 are reserved.
constexpr BYTE kExVideoSequenceStart = 0;
constexpr BYTE kExVideoCodedFrames = 1;
constexpr BYTE kExVideoSequenceEnd = 2;
constexpr BYTE kExVideoCodedFramesX = 3;  // coded frames, composition offset 0 (no SI24)
constexpr BYTE kExVideoMetadata = 4;      // AMF name/value pairs ("colorInfo"): never a sample
constexpr BYTE kExVideoMpeg2TsSequenceStart = 5;
constexpr BYTE kExVideoMultitrack = 6;
constexpr BYTE kExVideoModEx = 7;

// AudioPacketType; 3, 6 and 8..15 are reserved.
constexpr BYTE kExAudioSequenceStart = 0;
constexpr BYTE kExAudioCodedFrames = 1;
constexpr BYTE kExAudioSequenceEnd = 2;
constexpr BYTE kExAudioMultichannelConfig = 4;
constexpr BYTE kExAudioMultitrack = 5;
constexpr BYTE kExAudioModEx = 7;

// AvMultitrackType; 3..15 are reserved.
constexpr BYTE kExOneTrack = 0;
constexpr BYTE kExManyTracks = 1;
constexpr BYTE kExManyTracksManyCodecs = 2;

// ModExType 0: a UI24 count of nanoseconds (0..999999) added to the tag's time.
constexpr BYTE kExModExTimestampOffsetNano = 0;
constexpr DWORD kExMaxTimestampNanos = 999999;

// Whether a packet type is one whose body this system knows (the reserved values are
// not; Multitrack and ModEx never remain once the header is read).
bool IsKnownExVideoPacket(BYTE packetType);
bool IsKnownExAudioPacket(BYTE packetType);
// Whether CodedFrames of this video FourCC start with an SI24 composition offset.
bool ExVideoHasCompositionOffset(DWORD fourcc);

struct ExTagHeader {
    bool video = true;
    BYTE frameType = 0;     // video: FrameType (meaningless for Metadata); audio: 0
    BYTE packetType = 0;    // the packet type the body holds, after ModEx and multitrack
    bool command = false;   // a video command frame: videoCommand is all it carries
    BYTE videoCommand = 0;  // 0 start, 1 end of client-side seeking
    bool multitrack = false;
    BYTE multitrackType = 0;   // with multitrack: kExOneTrack .. kExManyTracksManyCodecs
    DWORD fourcc = 0;          // every track's FourCC; 0 for ManyTracksManyCodecs and commands
    DWORD timestampNanos = 0;  // the TimestampOffsetNano of the last such ModEx block, else 0
    size_t bodyOffset = 0;     // where the body (the first track's fields) starts
};

// S_OK with *header filled; S_FALSE for a payload without the ExHeader signal (a
// legacy tag); S_FORMAT_INCOMPLETE when the bytes end inside the header;
// VFW_E_INVALID_FILE_FORMAT for a Multitrack packet type inside a multitrack header,
// a TimestampOffsetNano block of fewer than 3 bytes or above 999999 ns;
// VFW_E_UNSUPPORTED_VIDEO / VFW_E_UNSUPPORTED_AUDIO for a reserved multitrack type
// (nothing after it can be read); E_POINTER. *header is written only on S_OK.
HRESULT ReadExVideoHeader(const BYTE* data, size_t size, ExTagHeader* header);
HRESULT ReadExAudioHeader(const BYTE* data, size_t size, ExTagHeader* header);

struct ExTrack {
    BYTE trackId = 0;  // 0 for a single-track tag
    DWORD fourcc = 0;
    LONG compositionMs = 0;  // video CodedFrames of avc1, hvc1, vvc1: the SI24; else 0
    size_t offset = 0;       // the track's data in the payload (after any SI24)
    size_t size = 0;         // its length (0 for an empty SequenceStart, SequenceEnd)
};

// Walks the tracks of a tag body, in order: one for a single-track or OneTrack tag,
// one per trackId/size group until the body is used up for ManyTracks(ManyCodecs),
// none for a command frame. data and size are the payload bytes at hand (those
// ReadEx*Header read, which must outlive the reader); payloadSize, when larger, is
// the whole payload's length, of which only the first size bytes were read: a
// track's fields must lie within those, its data may run on to payloadSize.
class CExTrackReader {
public:
    CExTrackReader(const BYTE* data, size_t size, const ExTagHeader& header, size_t payloadSize = 0);
    // S_OK with *track filled; S_FALSE when no track remains; S_FORMAT_INCOMPLETE when
    // the bytes end inside a track's fields, its size or a composition offset (the
    // reader stops there); E_POINTER.
    HRESULT Next(ExTrack* track);

private:
    const BYTE* data_;
    size_t size_;
    size_t payloadSize_;
    ExTagHeader header_;
    size_t pos_;
    bool done_ = false;
};

// The first track of the tag whose id is trackId, read as CExTrackReader reads. S_OK
// with *track; S_FALSE when the tag has no such track; a malformed track list as
// CExTrackReader::Next says.
HRESULT FindExTrack(const BYTE* data, size_t size, const ExTagHeader& header, BYTE trackId, ExTrack* track,
                    size_t payloadSize = 0);
