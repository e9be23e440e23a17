/*
 * Settles which audio track to carry and what it holds, one tag at a time, then finds that track's
 * sample in each tag. ReadTag parses the header, notes the tracks named, chooses one and passes
 * its part of the tag to ReadTrack, which fills the codec, the place of the body and the type.
 * DescribeTag and FindSequenceStart compare tags with the track id and FourCC that ReadTag left,
 * so they give useful answers only after it has returned S_OK.
 */
#include "formats/ex_audio_track.h"

#include <algorithm>

#include "formats/opus_head.h"

namespace {

// AAC and MP3 count as known although TypeOfConfig makes no type for them: ReadTrack answers S_OK
// and leaves their type to the caller.
bool IsKnownAudioFourcc(DWORD fourcc) {
    return fourcc == kFlvFourccOpus || fourcc == kFlvFourccFlac || fourcc == kFlvFourccAc3 ||
           fourcc == kFlvFourccEac3 || fourcc == kFlvFourccAac || fourcc == kFlvFourccMp3;
}

// MultichannelConfig: channel order (1 byte), channel count (1 byte), then a map or
// a mask, which are not needed here.
constexpr size_t kChannelCountOffset = 1;

}  // namespace

// Assigning a fresh object also forgets the chosen track, the channel count and the list of
// tracks, so the next tag chooses anew.
void CExAudioTrack::Reset() { *this = CExAudioTrack{}; }

HRESULT CExAudioTrack::Refuse(FlvNoPinReason reason, DWORD fourcc) {
    gap_ = {reason, {FlvCodecLabel::Kind::kFourcc, fourcc}};
    return VFW_E_UNSUPPORTED_AUDIO;
}

HRESULT CExAudioTrack::TypeOfConfig(DWORD fourcc, const BYTE* body, size_t size, ExAudioType* type) {
    if (fourcc == kFlvFourccOpus) return MakeOpusType(body, size, type);
    if (fourcc == kFlvFourccFlac) return MakeFlacType(body, size, type);
    return E_INVALIDARG;
}

// Stops at the first track that does not parse, keeping those before it. An id already listed
// keeps the FourCC it was first met with.
void CExAudioTrack::NoteTracks(const BYTE* payload, size_t size, const ExTagHeader& header) {
    CExTrackReader tracks(payload, size, header);
    ExTrack track;
    while (tracks.Next(&track) == S_OK) {
        const bool known =
            std::any_of(tracks_.begin(), tracks_.end(), [&](const Named& n) { return n.trackId == track.trackId; });
        if (!known) tracks_.push_back({track.trackId, track.fourcc});
    }
}

// Track 0 when the first tag that names tracks has it, else that tag's first track.
bool CExAudioTrack::ChooseTrack(const BYTE* payload, size_t size, const ExTagHeader& header) {
    // The choice is final until Reset: a track 0 that turns up in a later tag does not replace it.
    if (haveTrack_) return true;
    ExTrack track;
    const HRESULT hr = FindExTrack(payload, size, header, 0, &track);
    if (hr == S_OK) {
        trackId_ = 0;
    } else if (hr == S_FALSE) {
        // S_FALSE means the tag was walked to its end without a track 0, so a new reader starts
        // again at its front. Of tracks 3 and 5, track 3 is taken.
        CExTrackReader tracks(payload, size, header);
        if (tracks.Next(&track) != S_OK) return false;
        trackId_ = track.trackId;
    } else {
        // The tag broke off before a track 0 was met, and one might have followed; the choice is
        // left to a later tag.
        return false;
    }
    haveTrack_ = true;
    return true;
}

HRESULT CExAudioTrack::ReadTag(const BYTE* payload, size_t size) {
    if (payload == nullptr && size != 0) return E_POINTER;
    if (size == 0) return S_FORMAT_INCOMPLETE;
    ExTagHeader header;
    HRESULT hr = ReadExAudioHeader(payload, size, &header);
    // The header was refused before a FourCC was read, hence the 0.
    if (hr == VFW_E_UNSUPPORTED_AUDIO) return Refuse(FlvNoPinReason::kUnknownPacketType, 0);
    if (hr != S_OK) return S_FORMAT_INCOMPLETE;
    // Done before the refusals below, so that Tracks() also lists what a refused tag names.
    NoteTracks(payload, size, header);
    if (!IsKnownExAudioPacket(header.packetType)) return Refuse(FlvNoPinReason::kUnknownPacketType, header.fourcc);
    if (!ChooseTrack(payload, size, header)) return S_FORMAT_INCOMPLETE;
    ExTrack track;
    if (FindExTrack(payload, size, header, trackId_, &track) != S_OK) return S_FORMAT_INCOMPLETE;
    // Only the chosen track's codec is judged; an unknown FourCC on another track refuses nothing.
    if (!IsKnownAudioFourcc(track.fourcc)) return Refuse(FlvNoPinReason::kUnsupportedCodec, track.fourcc);
    return ReadTrack(payload, header, track);
}

// What one tag of the track says about it. Opus without an ID header before its
// frames is the default stream (stereo unless a MultichannelConfig said mono);
// FLAC and AAC need their SequenceStart; AC-3, E-AC-3 and MP3 are described by their
// first frame.
HRESULT CExAudioTrack::ReadTrack(const BYTE* payload, const ExTagHeader& header, const ExTrack& track) {
    const BYTE* body = payload + track.offset;
    fourcc_ = track.fourcc;
    // The offset counts from the start of this payload, so ConfigBody() and FirstFrame() have a
    // meaning only together with the tag read last.
    body_ = track;
    switch (header.packetType) {
    case kExAudioMultichannelConfig:
        if (track.size > kChannelCountOffset) channels_ = body[kChannelCountOffset];
        return S_FORMAT_INCOMPLETE;
    case kExAudioSequenceStart:
        if (fourcc_ == kFlvFourccAac) return track.size != 0 ? S_OK : S_FORMAT_INCOMPLETE;
        if (fourcc_ != kFlvFourccOpus && fourcc_ != kFlvFourccFlac) return S_FORMAT_INCOMPLETE;
        break;
    case kExAudioCodedFrames:
        if (fourcc_ == kFlvFourccMp3) return S_OK;
        if (fourcc_ == kFlvFourccAc3 || fourcc_ == kFlvFourccEac3) {
            // A frame that does not parse and one of the other kind (AC-3 under the E-AC-3 FourCC)
            // end in the same refusal.
            if (MakeAc3Type(fourcc_ == kFlvFourccEac3, body, track.size, &type_) == S_OK) return S_OK;
            return Refuse(FlvNoPinReason::kNoCodecConfig, fourcc_);
        }
        if (fourcc_ == kFlvFourccOpus) {
            BYTE head[kOpusHeadFamily0Bytes];
            WriteDefaultOpusHead(channels_ == 1 ? 1 : 2, head);
            return MakeOpusType(head, sizeof head, &type_);
        }
        return Refuse(FlvNoPinReason::kNoCodecConfig, fourcc_);
    default:
        return S_FORMAT_INCOMPLETE;
    }
    // Only Opus and FLAC get here. An empty Opus body is no failure: MakeOpusType makes the
    // default stereo header for it.
    if (TypeOfConfig(fourcc_, body, track.size, &type_) != S_OK) return Refuse(FlvNoPinReason::kNoCodecConfig, fourcc_);
    return S_OK;
}

void CExAudioTrack::DescribeTag(const BYTE* payload, size_t size, FlvTagSample* sample) const {
    *sample = FlvTagSample{};
    sample->deliver = false;
    ExTagHeader header;
    ExTrack track;
    if (payload == nullptr || ReadExAudioHeader(payload, size, &header) != S_OK ||
        FindExTrack(payload, size, header, trackId_, &track) != S_OK || track.fourcc != fourcc_) {
        return;
    }
    if (header.packetType == kExAudioSequenceStart) {
        sample->describesFormat = true;
        return;
    }
    if (header.packetType != kExAudioCodedFrames || track.size == 0) return;
    sample->deliver = true;
    sample->leftOut = static_cast<LONG>(track.offset);
    sample->length = static_cast<LONG>(track.size);
    // Nanoseconds to units of 100 ns, rounded down: 123456 gives 1234.
    sample->timeOffset = static_cast<LONG>(header.timestampNanos / 100);
}

// *track may be written even when the answer is S_FALSE, namely when the track is there under
// another FourCC, so use it only on S_OK.
HRESULT CExAudioTrack::FindSequenceStart(const BYTE* payload, size_t size, ExTrack* track) const {
    ExTagHeader header;
    if (payload == nullptr || ReadExAudioHeader(payload, size, &header) != S_OK ||
        header.packetType != kExAudioSequenceStart || FindExTrack(payload, size, header, trackId_, track) != S_OK ||
        track->fourcc != fourcc_) {
        return S_FALSE;
    }
    return S_OK;
}
