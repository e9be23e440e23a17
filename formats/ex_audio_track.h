// The audio track an Enhanced FLV stream's pin carries, and what the tags of that
// track say: which codec (by FourCC), its configuration, and for each tag whether and
// where it holds a sample. The pin carries track 0, or the first track of the first
// tag that names tracks when that tag has no track 0; the other tracks are passed
// over. Pure byte readers over one tag payload at a time.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "formats/ex_audio_type.h"
#include "formats/ex_tag_header.h"
#include "formats/stream_format.h"
#include "formats/stream_gap.h"

class CExAudioTrack {
public:
    void Reset();

    // One audio tag's payload, in file order, until the track is described. S_OK:
    // Fourcc() names the codec; for Opus, FLAC, AC-3 and E-AC-3 Type() holds the media
    // type; for AAC ('mp4a') ConfigBody() is the SequenceStart's AudioSpecificConfig;
    // for MP3 ('.mp3') FirstFrame() the place of the first frame in this payload.
    // S_FORMAT_INCOMPLETE: the tag does not describe the track (another track's, a
    // SequenceEnd, a MultichannelConfig, a cut or malformed header); the next may.
    // VFW_E_UNSUPPORTED_AUDIO: a FourCC or packet type the filter does not know, or
    // a configuration that does not parse; Gap() says which. E_POINTER for a null
    // payload of a size other than 0.
    HRESULT ReadTag(const BYTE* payload, size_t size);

    // For delivery, with the settled state: a CodedFrames tag of the track is
    // delivered (leftOut and length its data, timeOffset its ModEx nanoseconds); its
    // SequenceStart describes the format; nothing else is delivered. Always S_OK.
    void DescribeTag(const BYTE* payload, size_t size, FlvTagSample* sample) const;
    // The track's SequenceStart data in this tag: S_OK with *track; S_FALSE when the
    // tag holds none.
    HRESULT FindSequenceStart(const BYTE* payload, size_t size, ExTrack* track) const;

    DWORD Fourcc() const { return fourcc_; }
    BYTE TrackId() const { return trackId_; }
    bool HasTrack() const { return haveTrack_; }
    const ExAudioType& Type() const { return type_; }
    const ExTrack& ConfigBody() const { return body_; }
    const ExTrack& FirstFrame() const { return body_; }
    FlvStreamGap Gap() const { return gap_; }
    // Every track the tags read so far named, in the order first met: id and FourCC.
    struct Named {
        BYTE trackId;
        DWORD fourcc;
    };
    const std::vector<Named>& Tracks() const { return tracks_; }
    // A new SequenceStart's type in place of the first one's.
    void SetType(ExAudioType type) { type_ = std::move(type); }

    // The type a SequenceStart (Opus, FLAC) gives; AAC and MP3 are made by the caller.
    static HRESULT TypeOfConfig(DWORD fourcc, const BYTE* body, size_t size, ExAudioType* type);

private:
    HRESULT Refuse(FlvNoPinReason reason, DWORD fourcc);
    void NoteTracks(const BYTE* payload, size_t size, const ExTagHeader& header);
    bool ChooseTrack(const BYTE* payload, size_t size, const ExTagHeader& header);
    HRESULT ReadTrack(const BYTE* payload, const ExTagHeader& header, const ExTrack& track);

    BYTE trackId_ = 0;
    bool haveTrack_ = false;
    DWORD fourcc_ = 0;
    DWORD channels_ = 0;  // from a MultichannelConfig of the track, 0 without
    ExAudioType type_;
    ExTrack body_;
    FlvStreamGap gap_;
    std::vector<Named> tracks_;  // at most 256: one per track id
};
