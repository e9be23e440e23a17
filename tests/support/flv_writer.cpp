// The FLV test writer.
#include "tests/support/flv_writer.h"

#include <cstring>

#include "tests/support/bit_writer.h"

// The result is a new buffer, so a caller may pass the variable it assigns to, as in out =
// Cat({out, more}).
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// The cast keeps the low byte only. The wider writers rely on this and pass shifted values without
// masking them.
void PutU8(Bytes& out, DWORD value) { out.push_back(static_cast<BYTE>(value)); }

void PutU16(Bytes& out, DWORD value) {
    PutU8(out, value >> 8);
    PutU8(out, value);
}

// Bits above the 24th are dropped: 0x01123456 is written as 12 34 56, the first byte here and the
// other two by PutU16.
void PutU24(Bytes& out, DWORD value) {
    PutU8(out, value >> 16);
    PutU16(out, value);
}

void PutU32(Bytes& out, DWORD value) {
    PutU16(out, value >> 16);
    PutU16(out, value);
}

void PutDouble(Bytes& out, double value) {
    uint64_t bits = 0;
    // Copying the bytes gives the bit pattern of the double without a pointer cast that would
    // break the aliasing rules. The high half goes first, so 1.0 becomes 3F F0 and six zero bytes.
    std::memcpy(&bits, &value, sizeof bits);
    PutU32(out, static_cast<DWORD>(bits >> 32));
    PutU32(out, static_cast<DWORD>(bits));
}

void PutText(Bytes& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }

CFlvWriter::CFlvWriter(BYTE flags, DWORD dataOffset, BYTE version) : dataOffset_(dataOffset) {
    PutText(bytes_, "FLV");
    PutU8(bytes_, version);
    PutU8(bytes_, flags);
    PutU32(bytes_, dataOffset);
    // The fields above take 9 bytes. A larger offset is filled with zeros, so the first back
    // pointer lands exactly at dataOffset; a smaller one is written into the header as given and
    // cuts nothing off.
    if (dataOffset > 9) bytes_.resize(dataOffset, 0);
}

// Appends a back pointer and then the tag. The returned position is that of the back pointer, 4
// bytes before the tag type. A given backPointer replaces the stored size for this one tag only;
// later tags again use the real size of their predecessor.
LONGLONG CFlvWriter::AddTag(BYTE tagType, DWORD timestamp, const Bytes& payload, std::optional<DWORD> backPointer) {
    const auto tagPos = static_cast<LONGLONG>(bytes_.size());
    PutU32(bytes_, backPointer.value_or(lastTagSize_));
    PutU8(bytes_, tagType);
    PutU24(bytes_, static_cast<DWORD>(payload.size()));
    // The timestamp is split: its low 24 bits come first and its top byte after them, so
    // 0x01020304 is written as 02 03 04 01.
    PutU24(bytes_, timestamp & 0xFFFFFF);
    PutU8(bytes_, timestamp >> 24);
    PutU24(bytes_, 0);  // stream id
    bytes_.insert(bytes_.end(), payload.begin(), payload.end());
    // The 11 bytes are the tag header: type 1, size 3, timestamp 4 and stream id 3. A 5-byte
    // payload thus gives 16, and the back pointer itself is not counted.
    lastTagSize_ = static_cast<DWORD>(payload.size()) + 11;
    return tagPos;
}

// Works on a copy, so more tags can be added afterwards and the closing back pointer never ends up
// between them.
Bytes CFlvWriter::Data(bool trailingBackPointer) const {
    Bytes out = bytes_;
    if (trailingBackPointer) PutU32(out, lastTagSize_);
    return out;
}

Bytes VideoPayload(BYTE frameType, BYTE codecId, const Bytes& rest) {
    // Frame type 1 with codec 7 gives 0x17; the mask keeps the codec out of the frame type bits.
    return Cat({{static_cast<BYTE>((frameType << 4) | (codecId & 0x0F))}, rest});
}

Bytes H263PictureHeader(DWORD sizeCode, WORD width, WORD height, bool intra, DWORD startCode) {
    CBitWriter bits;
    bits.Put(startCode, 17);
    bits.Put(0, 5);  // version
    bits.Put(0, 8);  // temporal reference
    bits.Put(sizeCode, 3);
    // Only size codes 0 and 1 carry explicit dimensions, in 8 or 16 bits each. Other codes name a
    // preset size, so width and height are then ignored.
    if (sizeCode == 0 || sizeCode == 1) {
        const int fieldBits = sizeCode == 0 ? 8 : 16;
        bits.Put(width, fieldBits);
        bits.Put(height, fieldBits);
    }
    bits.Put(intra ? 0 : 1, 2);  // picture type
    bits.Put(0, 1);              // deblocking flag
    bits.Put(5, 5);              // quantizer
    bits.Put(0, 1);              // extra information flag
    return bits.Finish();
}

Bytes H263Frame(BYTE frameType, DWORD sizeCode, WORD width, WORD height) {
    // The picture type follows the tag's frame type: only frame type 1 makes an intra picture, so
    // the two levels agree.
    return VideoPayload(frameType, 2,
                        Cat({H263PictureHeader(sizeCode, width, height, frameType == 1), {0x12, 0x34, 0x56, 0x78}}));
}

Bytes Vp6FrameHeader(bool inter, BYTE rows, BYTE columns, BYTE versionProfile) {
    Bytes out;
    PutU8(out, 0);  // FLV adjustment: no crop
    CBitWriter bits;
    bits.Put(inter ? 1 : 0, 1);  // frame mode
    bits.Put(20, 6);             // quantizer
    bits.Put(0, 1);              // separated coefficients
    out = Cat({out, bits.Finish()});
    // Only key frames carry the version and the dimensions. An inter frame header ends here after
    // 2 bytes: the adjustment byte and the 8 bits just written, 0xA8 for inter against 0x28 for
    // key.
    if (!inter) {
        PutU8(out, versionProfile);
        PutU8(out, rows);
        PutU8(out, columns);
        PutU8(out, rows);     // displayed rows
        PutU8(out, columns);  // displayed columns
    }
    return out;
}

Bytes Vp6Frame(bool key, BYTE rows, BYTE columns) {
    // The header function takes an inter flag, hence the negation; frame types 1 and 2 are key and
    // inter.
    return VideoPayload(key ? 1 : 2, 4, Cat({Vp6FrameHeader(!key, rows, columns), {0x9A, 0xBC, 0xDE}}));
}

BYTE AudioTagByte(BYTE soundFormat, BYTE rateCode, bool sixteenBit, bool stereo) {
    // Format 2 with rate code 3, 16 bits and stereo gives 0x2F; format 10 with the same settings
    // gives 0xAF.
    return static_cast<BYTE>((soundFormat << 4) | ((rateCode & 3) << 2) | (sixteenBit ? 2 : 0) | (stereo ? 1 : 0));
}

Bytes AudioPayload(BYTE tagByte, const Bytes& rest) { return Cat({{tagByte}, rest}); }

// The field widths add up to 32 bits, so the header is exactly 4 bytes. The values are the raw
// codes of the bit fields, not rates in hertz or kilobits.
Bytes MpegAudioHeader(const MpegHeader& h) {
    CBitWriter bits;
    bits.Put(h.sync, 12);
    bits.Put(h.id, 1);
    bits.Put(h.layerCode, 2);
    bits.Put(h.protection, 1);
    bits.Put(h.bitrateIndex, 4);
    bits.Put(h.rateIndex, 2);
    bits.Put(h.padding, 1);
    bits.Put(h.privateBit, 1);
    bits.Put(h.mode, 2);
    bits.Put(h.modeExtension, 2);
    bits.Put(h.copyright, 1);
    bits.Put(h.original, 1);
    bits.Put(h.emphasis, 2);
    return bits.Finish();
}

Bytes Mp3Frame(const MpegHeader& header, DWORD frameBytes) {
    Bytes frame = MpegAudioHeader(header);
    // frameBytes includes the 4-byte header: 417 adds 413 zeros. With 4 or less the header stays
    // whole and stands alone.
    if (frameBytes > 4) frame.resize(frameBytes, 0);
    // The tag byte is 0x2F whatever rate and channel mode the MPEG header names.
    return AudioPayload(AudioTagByte(2, 3, true, true), frame);
}

Bytes AmfNumber(double value) {
    Bytes out{0x00};
    PutDouble(out, value);
    return out;
}

Bytes AmfBoolean(bool value) { return {0x01, static_cast<BYTE>(value ? 1 : 0)}; }

Bytes AmfString(const std::string& text) {
    Bytes out{0x02};
    // The length field has 16 bits, so the text may have at most 65535 bytes; AmfLongString has a
    // 32-bit length for longer text.
    PutU16(out, static_cast<DWORD>(text.size()));
    PutText(out, text);
    return out;
}

Bytes AmfNull() { return {0x05}; }

Bytes AmfUndefined() { return {0x06}; }

Bytes AmfDate(double ms, WORD timeZone) {
    Bytes out{0x0B};
    PutDouble(out, ms);
    PutU16(out, timeZone);
    return out;
}

Bytes AmfReference(WORD index) {
    Bytes out{0x07};
    PutU16(out, index);
    return out;
}

Bytes AmfLongString(const std::string& text) {
    Bytes out{0x0C};
    PutU32(out, static_cast<DWORD>(text.size()));
    PutText(out, text);
    return out;
}

Bytes AmfUnsupported() { return {0x0D}; }

Bytes AmfXmlDocument(const std::string& text) {
    Bytes out{0x0F};
    PutU32(out, static_cast<DWORD>(text.size()));
    PutText(out, text);
    return out;
}

Bytes AmfAvmPlus(const Bytes& amf3) { return Cat({{0x11}, amf3}); }

// The end takes the place of a member: a name of length zero, then the marker 9 where a value
// would start.
Bytes AmfObjectEnd() { return {0x00, 0x00, 0x09}; }

// The name has a length but no type marker, unlike AmfString: "x" is written as 00 01 78, directly
// followed by the value.
Bytes AmfNamed(const std::string& name, const Bytes& value) {
    Bytes out;
    PutU16(out, static_cast<DWORD>(name.size()));
    PutText(out, name);
    return Cat({out, value});
}

Bytes AmfObject(const std::vector<AmfMember>& members) {
    Bytes out{0x03};
    for (const AmfMember& m : members) out = Cat({out, AmfNamed(m.first, m.second)});
    return Cat({out, AmfObjectEnd()});
}

Bytes AmfTypedObject(const std::string& className, const std::vector<AmfMember>& members) {
    Bytes out{0x10};
    // The class name is also written without a marker; the members follow in the same form as in
    // AmfObject.
    PutU16(out, static_cast<DWORD>(className.size()));
    PutText(out, className);
    for (const AmfMember& m : members) out = Cat({out, AmfNamed(m.first, m.second)});
    return Cat({out, AmfObjectEnd()});
}

Bytes AmfEcmaArray(const std::vector<AmfMember>& members, std::optional<LONG> count, bool withEnd) {
    Bytes out{0x08};
    // A given count is written even if it differs from the number of members, and withEnd can
    // leave out the end marker, so both ways of delimiting the array can be varied separately.
    PutU32(out, static_cast<DWORD>(count.value_or(static_cast<LONG>(members.size()))));
    for (const AmfMember& m : members) out = Cat({out, AmfNamed(m.first, m.second)});
    return withEnd ? Cat({out, AmfObjectEnd()}) : out;
}

Bytes AmfStrictArray(const std::vector<Bytes>& values, std::optional<LONG> count) {
    Bytes out{0x0A};
    // The values have no names and no end marker follows, so this count alone tells a reader where
    // the array stops.
    PutU32(out, static_cast<DWORD>(count.value_or(static_cast<LONG>(values.size()))));
    for (const Bytes& v : values) out.insert(out.end(), v.begin(), v.end());
    return out;
}

Bytes OnMetaData(double durationSeconds, const std::vector<AmfMember>& more) {
    // The duration comes first; a member named "duration" in more would be written as a second
    // entry and not replace it.
    std::vector<AmfMember> members{{"duration", AmfNumber(durationSeconds)}};
    members.insert(members.end(), more.begin(), more.end());
    return Cat({AmfString("onMetaData"), AmfEcmaArray(members)});
}

// Uses each AMF value builder above except AmfAvmPlus. A plain AmfObject occurs only nested,
// inside the cuePoints array.
std::vector<AmfMember> AmfMembersOfEveryType() {
    return {
        {"metadatacreator", AmfString("flv_writer")},
        {"metadatadate", AmfDate(1.2345678e12, 0xFF88)},  // time zone -120 minutes
        {"hasVideo", AmfBoolean(true)},
        {"width", AmfNumber(176)},
        {"nothing", AmfNull()},
        {"unset", AmfUndefined()},
        {"again", AmfReference(0)},
        {"comment", AmfLongString(std::string(300, 'c'))},
        {"legacy", AmfUnsupported()},
        {"xmp", AmfXmlDocument("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>")},
        {"point", AmfTypedObject("flash.geom.Point", {{"x", AmfNumber(1)}, {"y", AmfNumber(2)}})},
        {"cuePoints", AmfStrictArray({AmfObject({{"time", AmfNumber(0.5)}, {"name", AmfString("a")}}), AmfNull()})},
        {"tags", AmfEcmaArray({{"genre", AmfString("test")}})},
    };
}

SourceRef MakeMemorySource(Bytes bytes) {
    // Starts as null, so if Create stores nothing the SourceRef is built from a null pointer.
    CMemoryByteSource* source = nullptr;
    CMemoryByteSource::Create(std::move(bytes), &source);
    return SourceRef(source);
}

// ---- H.264 and AAC ------------------------------------------------------------------

Bytes AvcPayload(BYTE frameType, BYTE packetType, LONG compositionMs, const Bytes& rest) {
    Bytes out = VideoPayload(frameType, 7);
    PutU8(out, packetType);
    // The offset is signed, and masking keeps its two's complement form: -1 is written as FF FF
    // FF.
    PutU24(out, static_cast<DWORD>(compositionMs) & 0xFFFFFF);
    return Cat({out, rest});
}

// Inserts a 3 where two zero bytes would be followed by a value from 0 to 3, so that no start code
// can appear inside the unit. 00 00 01 becomes 00 00 03 01. A real 3 is escaped as well, or a
// decoder would remove it.
Bytes EscapeNal(const Bytes& nal) {
    Bytes out;
    int zeros = 0;
    for (size_t i = 0; i < nal.size(); ++i) {
        if (i > 0 && zeros >= 2 && nal[i] <= 3) {
            out.push_back(3);
            // The inserted byte breaks the run of zeros, so counting starts again: 00 00 00 00
            // becomes 00 00 03 00 00, with one insertion and not two.
            zeros = 0;
        }
        zeros = nal[i] == 0 ? zeros + 1 : 0;
        out.push_back(nal[i]);
    }
    return out;
}

Bytes AvcSpsNal(const SpsFields& f) {
    CBitWriter bits;
    bits.Put(0x67, 8);  // nal_ref_idc 3, type 7
    bits.Put(f.profile, 8);
    bits.Put(f.constraints, 8);
    bits.Put(f.level, 8);
    bits.PutUe(0);  // seq_parameter_set_id
    // Only these profiles have the chroma, bit depth and scaling fields. For another profile, such
    // as 66, they must be absent, or a decoder would misread everything after them.
    if (f.profile == 100 || f.profile == 110 || f.profile == 122 || f.profile == 244) {
        bits.PutUe(f.chromaFormat);
        if (f.chromaFormat == 3) bits.PutFlag(false);  // separate colour planes
        bits.PutUe(0);                                 // bit depths less 8
        bits.PutUe(0);
        bits.PutFlag(false);  // transform bypass
        bits.PutFlag(f.scalingMatrix);
        if (f.scalingMatrix) {
            for (int i = 0; i < 8; ++i) {
                bits.PutFlag(i == 0);
                if (i == 0) {
                    // The deltas start from a previous scale of 8, so 8 + 8 gives 16 and the
                    // fifteen zeros keep it. Only the first of the eight lists is sent.
                    for (int j = 0; j < 16; ++j) bits.PutSe(j == 0 ? 8 : 0);  // 16, then the same
                }
            }
        }
    }
    bits.PutUe(0);  // log2 of the largest frame number, less 4
    bits.PutUe(f.pocType);
    // Each order count type has its own fields, and type 2 has none.
    if (f.pocType == 0) {
        bits.PutUe(2);
    } else if (f.pocType == 1) {
        bits.PutFlag(false);
        bits.PutSe(-1);
        bits.PutSe(2);
        // This is the number of reference frame offsets in the cycle and must match the two PutSe
        // calls after it.
        bits.PutUe(2);
        bits.PutSe(3);
        bits.PutSe(-4);
    }
    bits.PutUe(f.refFrames);
    bits.PutFlag(false);  // gaps
    // Sizes are stored less one, so both must be at least 1. A width of 11 macroblocks is written
    // as 10 and means 176 pixels.
    bits.PutUe(f.widthMbs - 1);
    bits.PutUe(f.heightUnits - 1);
    bits.PutFlag(f.frameMbsOnly);
    // The macroblock-adaptive flag exists only if the stream may hold fields; a height unit then
    // covers 32 lines instead of 16.
    if (!f.frameMbsOnly) bits.PutFlag(false);
    bits.PutFlag(true);  // direct 8x8 inference
    // Cropping counts in units, not pixels. For 4:2:0 with frames only, a unit is 2 lines, so 68
    // height units and cropBottom 4 give 1088 - 8 = 1080 lines.
    const bool cropped = f.cropLeft || f.cropRight || f.cropTop || f.cropBottom;
    bits.PutFlag(cropped);
    if (cropped) {
        bits.PutUe(f.cropLeft);
        bits.PutUe(f.cropRight);
        bits.PutUe(f.cropTop);
        bits.PutUe(f.cropBottom);
    }
    bits.PutFlag(f.vui);
    if (f.vui) {
        bits.PutFlag(f.sarIdc != 0);
        if (f.sarIdc != 0) {
            bits.Put(f.sarIdc, 8);
            // 255 means that the aspect ratio is given explicitly, so only this value is followed
            // by a width and a height.
            if (f.sarIdc == 255) {
                bits.Put(f.sarWidth, 16);
                bits.Put(f.sarHeight, 16);
            }
        }
        bits.Put(0, 8);  // no overscan, signal type, chroma location, timing, ...
    }
    // Escaping comes last because it looks at whole bytes, which exist only once all bits are
    // written.
    return EscapeNal(bits.FinishRbsp());
}

Bytes AvcPpsNal() { return {0x68, 0xCE, 0x3C, 0x80}; }

Bytes AvcConfigRecordBytes(const std::vector<Bytes>& sps, const std::vector<Bytes>& pps, BYTE nalLengthSize) {
    // The conditional yields a temporary, which the reference keeps alive to the end of the
    // function. Bytes 1 to 3 of the first SPS, after its NAL header, are profile, constraints and
    // level; without an SPS they are zero.
    const Bytes& first = sps.empty() ? Bytes{0, 0, 0, 0} : sps.front();
    Bytes out{1, first.size() > 1 ? first[1] : BYTE{0}, first.size() > 2 ? first[2] : BYTE{0},
              first.size() > 3 ? first[3] : BYTE{0}};
    // The upper six bits are set and the lower two hold the length size less one: 4 gives 0xFF.
    PutU8(out, 0xFC | ((nalLengthSize - 1) & 3));
    // The count has five bits below three set bits, so one SPS gives 0xE1 and at most 31 fit. The
    // PPS count below has a full byte.
    PutU8(out, 0xE0 | (sps.size() & 0x1F));
    for (const Bytes& unit : sps) {
        PutU16(out, static_cast<DWORD>(unit.size()));
        out.insert(out.end(), unit.begin(), unit.end());
    }
    PutU8(out, static_cast<DWORD>(pps.size()));
    for (const Bytes& unit : pps) {
        PutU16(out, static_cast<DWORD>(unit.size()));
        out.insert(out.end(), unit.begin(), unit.end());
    }
    return out;
}

Bytes AvcSequenceHeader(const SpsFields& sps) {
    return AvcPayload(1, 0, 0, AvcConfigRecordBytes({AvcSpsNal(sps)}, {AvcPpsNal()}));
}

Bytes AvcNalUnits(BYTE frameType, LONG compositionMs, const std::vector<Bytes>& units) {
    Bytes rest;
    for (const Bytes& unit : units) {
        // The length prefix is 4 bytes here, so the units match a configuration record made with
        // nalLengthSize 4.
        PutU32(rest, static_cast<DWORD>(unit.size()));
        rest.insert(rest.end(), unit.begin(), unit.end());
    }
    return AvcPayload(frameType, 1, compositionMs, rest);
}

namespace {

void PutAacRate(CBitWriter& bits, DWORD rate) {
    // The position in the table is the code written to the stream, so the order must stay as it
    // is: 44100 is written as 4.
    static const DWORD kRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                     22050, 16000, 12000, 11025, 8000,  7350};
    for (DWORD i = 0; i < 13; ++i) {
        if (kRates[i] == rate) {
            bits.Put(i, 4);
            return;
        }
    }
    // Code 15 announces a rate written out in 24 bits; 44000, for example, takes 28 bits in all.
    bits.Put(15, 4);
    bits.Put(rate, 24);
}

}  // namespace

Bytes AacConfigBytes(const AacFields& f) {
    CBitWriter bits;
    const bool explicitExtension = f.signalling == AacFields::Signalling::Explicit && (f.sbr || f.ps);
    // Explicit signalling puts the extension type first and the core object type after the
    // extension rate. A core of type 2 at 24000 Hz with SBR to 48000 Hz writes 5, rate code 6, the
    // channels, rate code 3, then 2.
    bits.Put(explicitExtension ? (f.ps ? 29 : 5) : f.objectType, 5);
    PutAacRate(bits, f.rate);
    bits.Put(f.channelConfig, 4);
    if (explicitExtension) {
        PutAacRate(bits, f.extensionRate);
        bits.Put(f.objectType, 5);
    }
    bits.Put(0, 3);  // frame length 1024, no core coder, no extension
    // Here the core configuration stays complete in front, so a reader that ignores the appended
    // bits still finds a valid one. Choosing this form signals SBR by itself; PS adds a second
    // sync word after the extension rate.
    if (f.signalling == AacFields::Signalling::SyncExtension) {
        bits.Put(0x2B7, 11);
        bits.Put(5, 5);
        bits.PutFlag(true);
        PutAacRate(bits, f.extensionRate);
        if (f.ps) {
            bits.Put(0x548, 11);
            bits.PutFlag(true);
        }
    }
    return bits.Finish();
}

Bytes AacPayload(BYTE packetType, const Bytes& rest) {
    // The tag byte is 0xAF for any configuration; the real rate and channels stand in the bytes
    // from AacConfigBytes.
    return Cat({{AudioTagByte(10, 3, true, true), packetType}, rest});
}
