/*
 * Parses the header of an Enhanced FLV tag and then walks the tracks in its body. ReadExHeader
 * serves audio and video: it takes the first byte, unwinds the ModEx blocks, reads the multitrack
 * byte and FourCC or a video command, and records where the body starts. CExTrackReader goes on
 * from that offset, one track for each call of Next, so it needs the header of the same payload.
 * FindExTrack runs such a reader until an id matches.
 */
#include "formats/ex_tag_header.h"

#include "formats/stream_format.h"

namespace {

// A cursor over the payload that never reads past its end.
class CPayloadCursor {
public:
    CPayloadCursor(const BYTE* data, size_t size, size_t pos) : data_(data), size_(size), pos_(pos) {}

    // The position is compared first so that the subtraction cannot wrap, and a huge count cannot
    // overflow as it could in pos_ + count.
    bool Has(size_t count) const { return pos_ <= size_ && size_ - pos_ >= count; }
    // Each reader returns false, reading nothing, when the bytes end first.
    bool U8(BYTE* value) {
        if (!Has(1)) return false;
        *value = data_[pos_++];
        return true;
    }
    bool U16(DWORD* value) { return UInt(2, value); }
    bool U24(DWORD* value) { return UInt(3, value); }
    bool U32(DWORD* value) { return UInt(4, value); }
    bool Skip(size_t count) {
        if (!Has(count)) return false;
        pos_ += count;
        return true;
    }
    size_t Pos() const { return pos_; }
    size_t Left() const { return pos_ <= size_ ? size_ - pos_ : 0; }

private:
    // Big-endian, for up to four bytes: 01 02 03 gives 0x010203. The position moves only on
    // success.
    bool UInt(size_t count, DWORD* value) {
        if (!Has(count)) return false;
        DWORD v = 0;
        for (size_t i = 0; i < count; ++i) v = (v << 8) | data_[pos_ + i];
        pos_ += count;
        *value = v;
        return true;
    }

    const BYTE* data_;
    size_t size_;
    size_t pos_;
};

// One ModEx block after its signalling packet type; *packetType becomes the next one.
HRESULT ReadModEx(CPayloadCursor& cursor, BYTE* packetType, DWORD* timestampNanos) {
    BYTE sizeLess1 = 0;
    if (!cursor.U8(&sizeLess1)) return S_FORMAT_INCOMPLETE;
    // Sizes are stored less one: 0x02 means 3 bytes. 0xFF would mean 256, but serves as the sign
    // that a 16-bit size follows, again less one, for up to 65536 bytes.
    size_t dataSize = static_cast<size_t>(sizeLess1) + 1;
    if (dataSize == 256) {
        DWORD wide = 0;
        if (!cursor.U16(&wide)) return S_FORMAT_INCOMPLETE;
        dataSize = static_cast<size_t>(wide) + 1;
    }
    // A second cursor stays at the data while the main one skips it, so the main one lands on the
    // type byte however much of the data is used.
    CPayloadCursor data = cursor;
    if (!cursor.Skip(dataSize)) return S_FORMAT_INCOMPLETE;
    BYTE typeAndNext = 0;
    if (!cursor.U8(&typeAndNext)) return S_FORMAT_INCOMPLETE;
    if ((typeAndNext >> 4) == kExModExTimestampOffsetNano) {
        DWORD nanos = 0;
        // The copy is bounded by the payload, not by the block, so a block under three bytes must
        // be refused here or the read would run into what follows it.
        if (dataSize < 3 || !data.U24(&nanos) || nanos > kExMaxTimestampNanos) return VFW_E_INVALID_FILE_FORMAT;
        *timestampNanos = nanos;
    }
    // Other ModEx types are reserved: their data is skipped.
    *packetType = typeAndNext & 0x0F;
    return S_OK;
}

// What follows the first byte (and, for video, the command check): ModEx blocks were
// read by the caller; here the multitrack byte or the FourCC.
HRESULT ReadFourccPart(CPayloadCursor& cursor, BYTE multitrackPacket, HRESULT unsupported, ExTagHeader* out) {
    // The packet type in the first byte only announced the multitrack layout; the real one is in
    // the low half of the next byte. 0x31 is multitrack type 3, packet type 1.
    if (out->packetType == multitrackPacket) {
        BYTE typeAndPacket = 0;
        if (!cursor.U8(&typeAndPacket)) return S_FORMAT_INCOMPLETE;
        out->multitrack = true;
        out->multitrackType = typeAndPacket >> 4;
        out->packetType = typeAndPacket & 0x0F;
        // A multitrack tag inside a multitrack tag is malformed.
        if (out->packetType == multitrackPacket) return VFW_E_INVALID_FILE_FORMAT;
        if (out->multitrackType > kExManyTracksManyCodecs) return unsupported;
        // Each track brings its own FourCC, which Next reads, so there is none to read here.
        if (out->multitrackType == kExManyTracksManyCodecs) return S_OK;
    }
    return cursor.U32(&out->fourcc) ? S_OK : S_FORMAT_INCOMPLETE;
}

HRESULT ReadExHeader(const BYTE* data, size_t size, bool video, ExTagHeader* header) {
    if (header == nullptr || (data == nullptr && size != 0)) return E_POINTER;
    if (size == 0) return S_FORMAT_INCOMPLETE;
    const BYTE first = data[0];
    if (video ? !IsExVideoByte(first) : !IsExAudioByte(first)) return S_FALSE;
    // Built in a local and copied out at the end, so a failure leaves the caller's header
    // untouched.
    ExTagHeader out;
    out.video = video;
    // Bits 4 to 6; the mask drops the top bit, so 0x91 gives frame type 1.
    out.frameType = video ? static_cast<BYTE>((first >> 4) & 0x07) : 0;
    out.packetType = first & 0x0F;
    CPayloadCursor cursor(data, size, 1);
    const BYTE modEx = video ? kExVideoModEx : kExAudioModEx;
    // Blocks may be chained, each naming the next packet type. Each takes at least three bytes, so
    // the loop ends with the payload at the latest.
    while (out.packetType == modEx) {
        const HRESULT hr = ReadModEx(cursor, &out.packetType, &out.timestampNanos);
        if (hr != S_OK) return hr;
    }
    // A command frame has one command byte where the FourCC would be, and no tracks: the track
    // reader starts out done for it. Metadata is read as usual even with this frame type.
    if (video && out.frameType == kFlvFrameCommand && out.packetType != kExVideoMetadata) {
        if (!cursor.U8(&out.videoCommand)) return S_FORMAT_INCOMPLETE;
        out.command = true;
    } else {
        const HRESULT hr = ReadFourccPart(cursor, video ? kExVideoMultitrack : kExAudioMultitrack,
                                          video ? VFW_E_UNSUPPORTED_VIDEO : VFW_E_UNSUPPORTED_AUDIO, &out);
        if (hr != S_OK) return hr;
    }
    out.bodyOffset = cursor.Pos();
    *header = out;
    return S_OK;
}

}  // namespace

bool IsKnownExVideoPacket(BYTE packetType) { return packetType <= kExVideoMpeg2TsSequenceStart; }

// ModEx and multitrack are not listed: ReadExHeader has replaced them by the packet type they lead
// to.
bool IsKnownExAudioPacket(BYTE packetType) {
    return packetType == kExAudioSequenceStart || packetType == kExAudioCodedFrames ||
           packetType == kExAudioSequenceEnd || packetType == kExAudioMultichannelConfig;
}

bool ExVideoHasCompositionOffset(DWORD fourcc) {
    return fourcc == kFlvFourccAvc || fourcc == kFlvFourccHevc || fourcc == kFlvFourccVvc;
}

HRESULT ReadExVideoHeader(const BYTE* data, size_t size, ExTagHeader* header) {
    return ReadExHeader(data, size, true, header);
}

HRESULT ReadExAudioHeader(const BYTE* data, size_t size, ExTagHeader* header) {
    return ReadExHeader(data, size, false, header);
}

// payloadSize is the length the tag announces and may exceed size when the file is cut; a smaller
// one is raised to size.
CExTrackReader::CExTrackReader(const BYTE* data, size_t size, const ExTagHeader& header, size_t payloadSize)
    : data_(data),
      size_(size),
      payloadSize_(payloadSize > size ? payloadSize : size),
      header_(header),
      pos_(header.bodyOffset),
      done_(header.command) {}

// S_OK gives a track, S_FALSE the regular end, S_FORMAT_INCOMPLETE a track that does not parse;
// after the last two the reader stays finished.
HRESULT CExTrackReader::Next(ExTrack* track) {
    if (track == nullptr || (data_ == nullptr && size_ != 0)) return E_POINTER;
    if (done_) return S_FALSE;
    CPayloadCursor cursor(data_, size_, pos_);
    // Only layouts with several tracks store a size for each; a lone track takes the rest of the
    // payload.
    const bool sized = header_.multitrack && header_.multitrackType != kExOneTrack;
    if (sized && pos_ >= payloadSize_) {
        done_ = true;
        return S_FALSE;
    }
    ExTrack out;
    out.fourcc = header_.fourcc;
    done_ = true;  // stays so unless this track parses and another may follow
    if (header_.multitrack) {
        if (header_.multitrackType == kExManyTracksManyCodecs && !cursor.U32(&out.fourcc)) return S_FORMAT_INCOMPLETE;
        if (!cursor.U8(&out.trackId)) return S_FORMAT_INCOMPLETE;
    }
    size_t dataSize = payloadSize_ - cursor.Pos();
    if (sized) {
        DWORD announced = 0;
        // Measured against the announced payload, not the bytes given: in a cut file a track can
        // be reported whose data runs past size, so compare before reading it.
        if (!cursor.U24(&announced) || payloadSize_ - cursor.Pos() < announced) return S_FORMAT_INCOMPLETE;
        dataSize = announced;
    }
    // Fixed before the composition offset is read, because those three bytes count as part of the
    // track's data: of 10 announced, 7 remain as its size.
    const size_t end = cursor.Pos() + dataSize;
    if (header_.video && header_.packetType == kExVideoCodedFrames && ExVideoHasCompositionOffset(out.fourcc)) {
        DWORD raw = 0;
        // A track shorter than three bytes would otherwise take its offset from the track after
        // it.
        if (!cursor.U24(&raw) || cursor.Pos() > end) return S_FORMAT_INCOMPLETE;
        // Sign-extended from 24 bits.
        out.compositionMs = (raw & 0x800000u) ? static_cast<LONG>(raw) - 0x1000000 : static_cast<LONG>(raw);
    }
    out.offset = cursor.Pos();
    out.size = end - cursor.Pos();
    pos_ = end;
    done_ = !sized;
    *track = out;
    return S_OK;
}

// The first track with the id wins, even if a later one is damaged. Otherwise the reader's last
// answer is passed on: S_FALSE when the tag was walked to its end, a failure when it broke off
// first. *track is written only on S_OK.
HRESULT FindExTrack(const BYTE* data, size_t size, const ExTagHeader& header, BYTE trackId, ExTrack* track,
                    size_t payloadSize) {
    if (track == nullptr) return E_POINTER;
    CExTrackReader tracks(data, size, header, payloadSize);
    ExTrack candidate;
    HRESULT hr;
    while ((hr = tracks.Next(&candidate)) == S_OK) {
        if (candidate.trackId == trackId) {
            *track = candidate;
            return S_OK;
        }
    }
    return hr;
}
