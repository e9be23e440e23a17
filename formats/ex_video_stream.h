// An Enhanced FLV video stream as the video descriptor sees it. At the scan: which
// track the pin carries (track 0, or the first track of the first tag that has any),
// its FourCC, the configuration of its first SequenceStart that has a record (an
// empty one is passed over), the picture size of VP8/VP9's first key frame, the
// colorInfo of a Metadata packet (read by the scan, which parses AMF), every track
// met. While streaming: what each tag gives the delivery loop, and the media type of
// a later SequenceStart. Everything is parsed from payload bytes.
#pragma once

#include <cstddef>
#include <vector>

#include "formats/avc_config_record.h"
#include "formats/ex_tag_header.h"
#include "formats/ex_video_config.h"
#include "formats/stream_format.h"
#include "formats/stream_gap.h"

// A track the scanned tags held, for the stream listing.
struct ExTrackInfo {
    BYTE trackId = 0;
    DWORD fourcc = 0;
};

class CExVideoStream {
public:
    // The leading payload bytes DescribeTag parses: the extended header and the track
    // fields before the pin's data in any real file (ModEx blocks of a few bytes,
    // tracks listed before the pin's).
    static constexpr size_t kTagBytes = 1024;
    // The most ReadScanTag and ConfigOfTag read of a SequenceStart: records of real
    // streams take a few hundred bytes.
    static constexpr size_t kMaxRecordBytes = 0x100000;

    void Reset();

    // Each video tag of the scan from the first while Pending(), data its payload (or
    // as much as the file holds, up to kMaxRecordBytes; payloadSize the whole length).
    // Always S_OK but for E_POINTER and E_OUTOFMEMORY: what is wrong with a stream
    // leaves it without a pin (Gap), never fails the scan.
    HRESULT ReadScanTag(const BYTE* data, size_t size, size_t payloadSize);
    // The colour of a Metadata packet's colorInfo met by the scan before the frames.
    void SetColorInfo(const VideoColour& colour);
    // Whether the scan should hand over the next video tag as well: until the pin's
    // first coded frame after its configuration, or until the stream gets a gap.
    bool Pending() const { return pending_; }

    // kNone once a configuration was read (or before any tag); else why there is no
    // media type, with the FourCC.
    FlvStreamGap Gap() const;
    DWORD Fourcc() const { return fourcc_; }
    BYTE TrackId() const { return trackId_; }
    bool HasConfig() const { return hasConfig_; }
    // avc1: the classic AVC record; every other FourCC: the configuration.
    bool IsAvc() const { return fourcc_ == kFlvFourccAvc; }
    const AvcConfigRecord& AvcRecord() const { return avc_; }
    const ExVideoConfig& Config() const { return config_; }
    const VideoColour& ColorInfo() const { return colorInfo_; }
    bool HasColorInfo() const { return hasColorInfo_; }
    const std::vector<ExTrackInfo>& Tracks() const { return tracks_; }

    // What the delivery loop makes of a tag; data its first bytes (up to kTagBytes),
    // header.dataSize the whole payload. Coded frames of the pin's track are delivered
    // (its data alone, at its composition offset and the ModEx nanoseconds); a
    // SequenceStart of that track with a record describes the format; everything else
    // (other tracks, empty SequenceStarts, SequenceEnd, Metadata, commands, reserved
    // packet types, malformed headers) is passed over. S_OK; E_POINTER.
    HRESULT DescribeTag(const FlvTagHeader& header, const BYTE* data, size_t size, FlvTagSample* sample) const;
    // The configuration a SequenceStart tag of the pin's track gives (its payload as
    // ReadScanTag takes it), with the size and colorInfo the stream has where the
    // record lacks them. S_OK; VFW_E_INVALID_FILE_FORMAT when the tag holds none that
    // parses; E_POINTER; E_OUTOFMEMORY.
    HRESULT ConfigOfTag(const BYTE* data, size_t size, size_t payloadSize, ExVideoConfig* config,
                        AvcConfigRecord* avc) const;

private:
    void SetGap(FlvNoPinReason reason);
    void NoteTracks(const BYTE* data, size_t size, size_t payloadSize, const ExTagHeader& header);
    HRESULT ReadRecord(const BYTE* record, size_t size);
    HRESULT OnFirstFrame(const BYTE* frame, size_t size);

    bool pending_ = true;
    int scanned_ = 0;  // tags ReadScanTag passed over
    bool trackChosen_ = false;
    BYTE trackId_ = 0;
    DWORD fourcc_ = 0;
    bool hasConfig_ = false;
    ExVideoConfig config_;
    AvcConfigRecord avc_;
    VideoColour colorInfo_;
    bool hasColorInfo_ = false;
    FlvStreamGap gap_;
    std::vector<ExTrackInfo> tracks_;
};
