/*
 * Follows one track of an Enhanced FLV video stream, first during the scan and then during
 * delivery. ReadScanTag takes tags in file order: NoteTracks settles the track, ReadRecord its
 * configuration, and OnFirstFrame ends the scan. A stream that can't be used gets a gap, which
 * ends the scan as well. After that DescribeTag and ConfigOfTag are const: they read the chosen
 * track, its FourCC and the stored colour and size, but change none of them, so they depend on the
 * scan having run.
 */
#include "formats/ex_video_stream.h"

#include <algorithm>
#include <new>

namespace {

// A stream whose first tags hold no usable configuration gets no pin after this many.
constexpr int kMaxTagsWithoutConfig = 64;

// Both packet types carry frames: they end the scan and are delivered to the pin.
bool IsCodedFrames(BYTE packetType) { return packetType == kExVideoCodedFrames || packetType == kExVideoCodedFramesX; }

}  // namespace

// Assigning a fresh object takes every initial value from the member defaults in the class, so a
// new member needs no line here.
void CExVideoStream::Reset() { *this = CExVideoStream{}; }

// Also stops the scan. The label holds the FourCC chosen so far, which is 0 when no track was
// found.
void CExVideoStream::SetGap(FlvNoPinReason reason) {
    gap_ = {reason, {FlvCodecLabel::Kind::kFourcc, fourcc_}};
    pending_ = false;
}

FlvStreamGap CExVideoStream::Gap() const { return gap_; }

// The colour may come before or after the record. It is stored for ReadRecord and ConfigOfTag, and
// applied at once if a configuration is already there.
void CExVideoStream::SetColorInfo(const VideoColour& colour) {
    colorInfo_ = colour;
    hasColorInfo_ = true;
    if (hasConfig_) ApplyColorInfo(colour, &config_);
}

// Every track of the tag into the listing, and the pin's track chosen from the first
// tag that has one: track 0 when it is there, else the first.
void CExVideoStream::NoteTracks(const BYTE* data, size_t size, size_t payloadSize, const ExTagHeader& header) {
    CExTrackReader reader(data, size, header, payloadSize);
    ExTrack track;
    bool first = true;
    // Any result but S_OK ends the loop; tracks found up to then are kept.
    while (reader.Next(&track) == S_OK) {
        bool known = false;
        for (const ExTrackInfo& t : tracks_) known = known || t.trackId == track.trackId;
        if (!known) tracks_.push_back({track.trackId, track.fourcc});
        // For track ids 2, 0, 1 the first turn picks 2, track 0 then replaces it, and 1 changes
        // nothing. For 3, 5 it stays 3.
        if (!trackChosen_ && (first || track.trackId == 0)) {
            trackId_ = track.trackId;
            fourcc_ = track.fourcc;
        }
        first = false;
    }
    // Set only after the whole tag was walked, or track 0 could no longer replace an earlier one.
    // A tag without tracks leaves the choice open for the next.
    if (!first) trackChosen_ = true;
}

// Only lack of memory is returned as a failure. A record that does not parse becomes a gap, so the
// scan of the file goes on.
HRESULT CExVideoStream::ReadRecord(const BYTE* record, size_t size) {
    HRESULT hr;
    if (IsAvc()) {
        hr = ReadAvcConfigRecord(record, size, &avc_);
    } else {
        hr = ReadExVideoConfig(fourcc_, record, size, &config_);
    }
    if (hr == E_OUTOFMEMORY) return hr;
    if (hr != S_OK) {
        SetGap(FlvNoPinReason::kNoCodecConfig);
        return S_OK;
    }
    hasConfig_ = true;
    // A successful ReadExVideoConfig replaces config_ completely, so a colour that came earlier
    // has to be applied again.
    if (hasColorInfo_) ApplyColorInfo(colorInfo_, &config_);
    return S_OK;
}

// The first coded frame of the pin's track ends the scan's part: VP8 and VP9 take
// their picture size from it when it is a key frame.
HRESULT CExVideoStream::OnFirstFrame(const BYTE* frame, size_t size) {
    pending_ = false;
    if (!hasConfig_) {
        SetGap(FlvNoPinReason::kNoCodecConfig);
        return S_OK;
    }
    // The result is dropped on purpose: without a key frame the size stays 0 and the stream keeps
    // its configuration. For AVC config_ was never read and its fourcc is 0, so the call changes
    // nothing.
    if (config_.width == 0) static_cast<void>(ReadExVideoFrameSize(frame, size, &config_));
    return S_OK;
}

HRESULT CExVideoStream::ReadScanTag(const BYTE* data, size_t size, size_t payloadSize) {
    if (data == nullptr && size != 0) return E_POINTER;
    if (!pending_) return S_OK;
    ExTagHeader header;
    const HRESULT hr = ReadExVideoHeader(data, size, &header);
    // Only this result is final. Other header errors fall through to the tag count below, so a
    // damaged tag does not cost the stream its pin.
    if (hr == VFW_E_UNSUPPORTED_VIDEO) {
        SetGap(FlvNoPinReason::kUnknownPacketType);
        return S_OK;
    }
    // Commands and metadata hold no track data, so they can't choose a track and only count as
    // scanned.
    if (hr == S_OK && !header.command && header.packetType != kExVideoMetadata) {
        try {
            NoteTracks(data, size, payloadSize, header);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        ExTrack track;
        if (trackChosen_ && FindExTrack(data, size, header, trackId_, &track, payloadSize) == S_OK) {
            // The track's data as far as the bytes at hand hold it.
            const size_t held = track.offset < size ? std::min(track.size, size - track.offset) : 0;
            // Tested before the packet type, so that an unplayable codec is reported as such
            // whatever packet comes first.
            if (!IsPlayableExVideoFourcc(fourcc_)) {
                SetGap(FlvNoPinReason::kUnsupportedCodec);
                return S_OK;
            }
            // Once a configuration is there, an unknown packet type is merely passed over.
            if (!IsKnownExVideoPacket(header.packetType) && !hasConfig_) {
                SetGap(FlvNoPinReason::kUnknownPacketType);
                return S_OK;
            }
            // An empty SequenceStart is skipped in the hope of a later one, and a second record is
            // left to ConfigOfTag. A record cut off by the bytes at hand gives a gap without being
            // parsed.
            if (header.packetType == kExVideoSequenceStart && track.size != 0 && !hasConfig_) {
                return held == track.size ? ReadRecord(data + track.offset, held)
                                          : (SetGap(FlvNoPinReason::kNoCodecConfig), S_OK);
            }
            if (IsCodedFrames(header.packetType)) return OnFirstFrame(held != 0 ? data + track.offset : nullptr, held);
        }
    }
    // Reached only by tags that decided nothing, such as metadata, other tracks or empty
    // SequenceStarts. The 64th of them ends the scan; a configuration already read is kept, even
    // if no frame followed it.
    if (++scanned_ >= kMaxTagsWithoutConfig) {
        pending_ = false;
        if (!hasConfig_) SetGap(trackChosen_ ? FlvNoPinReason::kNoCodecConfig : FlvNoPinReason::kUnsupportedCodec);
    }
    return S_OK;
}

HRESULT CExVideoStream::DescribeTag(const FlvTagHeader& header, const BYTE* data, size_t size,
                                    FlvTagSample* sample) const {
    if (sample == nullptr || (data == nullptr && size != 0)) return E_POINTER;
    *sample = FlvTagSample{};
    // Every early return below then means "pass this tag over".
    sample->deliver = false;
    ExTagHeader ex;
    if (ReadExVideoHeader(data, size, &ex) != S_OK || ex.command || ex.packetType == kExVideoMetadata) return S_OK;
    ExTrack track;
    // With 1024 of 5000 payload bytes given, moreBytes becomes 5000, so the caller can ask again
    // with all of them. If the whole payload was given, the track is simply not in this tag.
    if (FindExTrack(data, size, ex, trackId_, &track, header.dataSize) != S_OK) {
        // The track list may go on past the bytes given: the whole payload tells.
        if (size < header.dataSize) sample->moreBytes = header.dataSize;
        return S_OK;
    }
    // The header and the track's position are below 2^24 with the payload.
    sample->leftOut = static_cast<LONG>(track.offset);
    sample->length = static_cast<LONG>(track.size);
    // An empty SequenceStart describes nothing, so it causes no format change.
    if (ex.packetType == kExVideoSequenceStart) {
        sample->describesFormat = track.size != 0;
        return S_OK;
    }
    if (!IsCodedFrames(ex.packetType)) return S_OK;
    sample->deliver = true;
    sample->compositionMs = track.compositionMs;
    // Nanoseconds to units of 100 ns, rounded down: 250 becomes 2.
    sample->timeOffset = static_cast<LONG>(ex.timestampNanos / 100);
    return S_OK;
}

// Parses into the caller's objects: avc for an AVC stream, config for the others, with the unused
// one left as it was. The scan's own configuration stays unchanged.
HRESULT CExVideoStream::ConfigOfTag(const BYTE* data, size_t size, size_t payloadSize, ExVideoConfig* config,
                                    AvcConfigRecord* avc) const {
    if (config == nullptr || avc == nullptr || (data == nullptr && size != 0)) return E_POINTER;
    ExTagHeader ex;
    ExTrack track;
    if (ReadExVideoHeader(data, size, &ex) != S_OK || ex.packetType != kExVideoSequenceStart ||
        FindExTrack(data, size, ex, trackId_, &track, payloadSize) != S_OK || track.size == 0 ||
        track.offset + track.size > size) {
        return VFW_E_INVALID_FILE_FORMAT;
    }
    HRESULT hr;
    if (IsAvc()) {
        hr = ReadAvcConfigRecord(data + track.offset, track.size, avc);
    } else {
        hr = ReadExVideoConfig(fourcc_, data + track.offset, track.size, config);
        if (hr == S_OK) {
            if (hasColorInfo_) ApplyColorInfo(colorInfo_, config);
            // VP8 and VP9 records have no size, so the one found by the scan is used; it may
            // itself still be 0.
            if (config->width == 0) {
                config->width = config_.width;
                config->height = config_.height;
            }
        }
    }
    // Lack of memory stays distinct because it says nothing about the tag; every other failure
    // becomes a format error.
    return hr == S_OK || hr == E_OUTOFMEMORY ? hr : VFW_E_INVALID_FILE_FORMAT;
}
