// Builds FLV streams in memory for tests, a few lines per file:
//
//     CFlvWriter flv(kFlvFlagVideo | kFlvFlagAudio);
//     flv.AddScript(0, OnMetaData(12.5));
//     flv.AddVideo(0, H263Frame(1, 3));          // key frame, 176 x 144
//     flv.AddAudio(0, Mp3Frame(MpegHeader{}));   // FF FB 90 64 ...
//     SourceRef source = MakeMemorySource(flv.Data());
//
// Multi-byte fields are big-endian as in the file. The payload builders return byte
// vectors that can be concatenated with Cat. Each builder says which bytes it writes.
#pragma once

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "formats/flv_records.h"
#include "runtime/memory_byte_source.h"

using Bytes = std::vector<BYTE>;

// ---- raw bytes -----------------------------------------------------------------
Bytes Cat(std::initializer_list<Bytes> parts);
void PutU8(Bytes& out, DWORD value);
void PutU16(Bytes& out, DWORD value);
void PutU24(Bytes& out, DWORD value);
void PutU32(Bytes& out, DWORD value);
void PutDouble(Bytes& out, double value);           // IEEE 754, big-endian
void PutText(Bytes& out, const std::string& text);  // the characters, no length, no zero

// ---- the container ---------------------------------------------------------------
class CFlvWriter {
public:
    // The 9-byte file header "FLV", version, flags, data offset; a data offset above 9
    // is followed by zero padding up to it. Then the first back-pointer (0) follows.
    explicit CFlvWriter(BYTE flags = kFlvFlagVideo | kFlvFlagAudio, DWORD dataOffset = 9, BYTE version = 1);

    // Appends one tag: back-pointer (4 bytes: 11 + the previous tag's data size, or
    // 0 before the first, unless backPointer is given), tag type (1), data size (3),
    // timestamp (3, its low 24 bits), extended timestamp (1, bits 24..31 of
    // timestamp), stream id (3, 0), payload. Returns the tag position (the offset of
    // its back-pointer).
    LONGLONG AddTag(BYTE tagType, DWORD timestamp, const Bytes& payload, std::optional<DWORD> backPointer = {});
    LONGLONG AddVideo(DWORD timestamp, const Bytes& payload, std::optional<DWORD> backPointer = {}) {
        return AddTag(kFlvTagVideo, timestamp, payload, backPointer);
    }
    LONGLONG AddAudio(DWORD timestamp, const Bytes& payload, std::optional<DWORD> backPointer = {}) {
        return AddTag(kFlvTagAudio, timestamp, payload, backPointer);
    }
    LONGLONG AddScript(DWORD timestamp, const Bytes& payload, std::optional<DWORD> backPointer = {}) {
        return AddTag(kFlvTagScript, timestamp, payload, backPointer);
    }

    // The stream so far, with the trailing back-pointer of the last tag (as real
    // files end) unless trailingBackPointer is false.
    Bytes Data(bool trailingBackPointer = true) const;
    // Position of the back-pointer the next tag would get.
    LONGLONG NextTagPos() const { return static_cast<LONGLONG>(bytes_.size()); }
    DWORD DataOffset() const { return dataOffset_; }

private:
    Bytes bytes_;  // everything before the next back-pointer
    DWORD dataOffset_;
    DWORD lastTagSize_ = 0;  // 11 + data size of the last tag; 0 before the first
};

// ---- video payloads ---------------------------------------------------------------
// The FLV video byte (frame type in the upper 4 bits: 1 key, 2 inter; codec id in
// the lower 4: 2 H.263, 3 screen, 4 VP6) followed by rest.
Bytes VideoPayload(BYTE frameType, BYTE codecId, const Bytes& rest = {});
// An H.263 picture header as FLV carries it: start code (17 bits, 1 unless given),
// version (5, 0), temporal reference (8, 0), picture size code (3), an explicit
// width and height (8 bits each for code 0, 16 for code 1), picture type (2: 0 intra
// for key frames, 1 inter), deblocking flag (1), quantizer (5), extra info flag (1),
// zero bits up to the byte boundary.
Bytes H263PictureHeader(DWORD sizeCode, WORD width = 0, WORD height = 0, bool intra = true, DWORD startCode = 1);
// VideoPayload(frameType, 2, H263PictureHeader(...)) plus a few macroblock bytes.
Bytes H263Frame(BYTE frameType, DWORD sizeCode, WORD width = 0, WORD height = 0);
// FLV's VP6 adjustment byte (0), then the VP6 frame header: frame mode (1 bit: 1
// inter), quantizer (6 bits), separated-coefficients flag (1); for an intra frame the
// version/profile byte (0x46 unless given), coded macroblock rows and columns, and
// displayed rows and columns (the same).
Bytes Vp6FrameHeader(bool inter, BYTE rows, BYTE columns, BYTE versionProfile = 0x46);
// VideoPayload(key ? 1 : 2, 4, Vp6FrameHeader(!key, ...)) plus a few data bytes.
Bytes Vp6Frame(bool key, BYTE rows, BYTE columns);

// ---- audio payloads ---------------------------------------------------------------
// The FLV audio byte: sound format (4 bits), rate code (2: 5512, 11025, 22050,
// 44100 Hz), size (1: 16-bit), type (1: stereo).
BYTE AudioTagByte(BYTE soundFormat, BYTE rateCode, bool sixteenBit, bool stereo);
Bytes AudioPayload(BYTE tagByte, const Bytes& rest = {});

// The fields of a 4-byte MPEG audio frame header, most significant first. The
// defaults are FF FB 90 64: MPEG-1 Layer III, 128 kbit/s, 44100 Hz, joint stereo.
struct MpegHeader {
    DWORD sync = 0xFFF;   // 12 bits; 0xFFE marks MPEG 2.5 (with id 0)
    DWORD id = 1;         // 1 MPEG-1, 0 MPEG-2
    DWORD layerCode = 1;  // 3 Layer I, 2 Layer II, 1 Layer III, 0 reserved
    DWORD protection = 1;
    DWORD bitrateIndex = 9;
    DWORD rateIndex = 0;
    DWORD padding = 0;
    DWORD privateBit = 0;
    DWORD mode = 1;  // 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel
    DWORD modeExtension = 2;
    DWORD copyright = 0;
    DWORD original = 1;
    DWORD emphasis = 0;
};
Bytes MpegAudioHeader(const MpegHeader& header);
// An MP3 audio tag payload: AudioTagByte(2, 3, true, true), the frame header, then
// frameBytes − 4 zero bytes of frame data.
Bytes Mp3Frame(const MpegHeader& header, DWORD frameBytes = 417);

// ---- H.264 and AAC payloads ------------------------------------------------------------
// VideoPayload(frameType, 7), the AVC packet type (0 sequence header, 1 NAL units,
// 2 end of sequence), the composition offset (signed, 24 bits), then rest.
Bytes AvcPayload(BYTE frameType, BYTE packetType, LONG compositionMs, const Bytes& rest = {});
// nal with an emulation prevention byte (03) after every 00 00 that a byte 00..03 follows.
Bytes EscapeNal(const Bytes& nal);
// The fields of a sequence parameter set the fixtures vary; the defaults are a
// Baseline 320 x 240 picture, frames only, no cropping, no VUI.
struct SpsFields {
    DWORD profile = 66;
    DWORD constraints = 0xC0;
    DWORD level = 30;
    DWORD chromaFormat = 1;  // written for the High profiles (100, 110, 122, 244) only
    bool scalingMatrix = false;
    DWORD pocType = 2;
    DWORD refFrames = 1;
    DWORD widthMbs = 20;
    DWORD heightUnits = 15;  // map units: macroblock rows, or pairs without frameMbsOnly
    bool frameMbsOnly = true;
    DWORD cropLeft = 0, cropRight = 0, cropTop = 0, cropBottom = 0;
    bool vui = false;
    DWORD sarIdc = 0;  // 0 no aspect ratio in the VUI; 255 sarWidth:sarHeight
    DWORD sarWidth = 0, sarHeight = 0;
};
// The SPS NAL unit (header byte 0x67), escaped.
Bytes AvcSpsNal(const SpsFields& fields = {});
// A small PPS NAL unit (header byte 0x68).
Bytes AvcPpsNal();
// An AVCDecoderConfigurationRecord: version 1, profile, compatibility and level of
// the first SPS, the NAL length size, the SPS and PPS each after a 16-bit length.
Bytes AvcConfigRecordBytes(const std::vector<Bytes>& sps, const std::vector<Bytes>& pps, BYTE nalLengthSize = 4);
// A key-frame sequence header tag payload of one SPS and AvcPpsNal().
Bytes AvcSequenceHeader(const SpsFields& sps = {});
// A NAL-unit tag payload: each unit after a 4-byte length.
Bytes AvcNalUnits(BYTE frameType, LONG compositionMs, const std::vector<Bytes>& units);

// The fields of an AudioSpecificConfig; the defaults are AAC LC, 44100 Hz, stereo.
struct AacFields {
    enum class Signalling { None, Explicit, SyncExtension };
    DWORD objectType = 2;
    DWORD rate = 44100;  // not in the frequency table: written as a 24-bit explicit rate
    DWORD channelConfig = 2;
    bool sbr = false;
    bool ps = false;
    DWORD extensionRate = 0;
    // Explicit: object type 5 (29 with PS), the extension rate, then the core's type;
    // SyncExtension: after the core's config, 0x2B7, type 5, the SBR flag and rate,
    // then 0x548 and the PS flag when ps.
    Signalling signalling = Signalling::None;
};
Bytes AacConfigBytes(const AacFields& fields = {});
// AudioTagByte(10, 3, true, true), the AAC packet type (0 config, 1 raw frame), rest.
Bytes AacPayload(BYTE packetType, const Bytes& rest = {});

// ---- AMF0 script data ----------------------------------------------------------------
using AmfMember = std::pair<std::string, Bytes>;
Bytes AmfNumber(double value);                    // 00, 8-byte double
Bytes AmfBoolean(bool value);                     // 01, 1 byte
Bytes AmfString(const std::string& text);         // 02, 16-bit length, characters
Bytes AmfNull();                                  // 05
Bytes AmfUndefined();                             // 06
Bytes AmfDate(double ms = 0, WORD timeZone = 0);  // 0B, 8-byte double, 16-bit time zone
Bytes AmfReference(WORD index);                   // 07, 16-bit index
Bytes AmfLongString(const std::string& text);     // 0C, 32-bit length, characters
Bytes AmfUnsupported();                           // 0D
Bytes AmfXmlDocument(const std::string& text);    // 0F, 32-bit length, characters
// 11, then amf3 as it is: what follows is AMF3.
Bytes AmfAvmPlus(const Bytes& amf3 = {});
Bytes AmfObjectEnd();  // 00 00 09: an empty name and the end marker
// 03, then each member (16-bit name length, name, value), then 00 00 09.
Bytes AmfObject(const std::vector<AmfMember>& members);
// 10, the class name (16-bit length, characters), then as AmfObject after its marker.
Bytes AmfTypedObject(const std::string& className, const std::vector<AmfMember>& members);
// 08, 32-bit count (the number of members unless given), the members, then 00 00 09
// when withEnd.
Bytes AmfEcmaArray(const std::vector<AmfMember>& members, std::optional<LONG> count = {}, bool withEnd = true);
// 0A, 32-bit count (the number of values unless given), the values.
Bytes AmfStrictArray(const std::vector<Bytes>& values, std::optional<LONG> count = {});
// A member as it stands inside a container: 16-bit name length, name, value.
Bytes AmfNamed(const std::string& name, const Bytes& value);
// The usual first script tag: AmfString("onMetaData") and an ECMA array holding
// "duration" (a number of seconds) and any further members.
Bytes OnMetaData(double durationSeconds, const std::vector<AmfMember>& more = {});
// Members of every AMF0 value type a metadata writer may put before "duration"
// (a date as metadata tools write "metadatadate", null, undefined, a reference, a
// long string, unsupported, an XML document, a typed object, ...), none named
// "duration" and none of them AMF3.
std::vector<AmfMember> AmfMembersOfEveryType();

// ---- byte sources ----------------------------------------------------------------------
struct ComReleaser {
    void operator()(IUnknown* object) const {
        if (object != nullptr) object->Release();
    }
};
// Holds the creation reference of a memory byte source and releases it at scope end.
using SourceRef = std::unique_ptr<CMemoryByteSource, ComReleaser>;
SourceRef MakeMemorySource(Bytes bytes);
