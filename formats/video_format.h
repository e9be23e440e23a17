// The video stream's format descriptor: Sorenson H.263 and On2 VP6 (media types
// "S263" and "VP6F"), H.264 ("AVC1" over an MPEG2VIDEOINFO, from the sequence
// header tag), screen video (read, never offered); Enhanced FLV streams (a first tag
// with the extended header) in HEVC, AV1, VP9, VP8 and AVC (see ex_video_config.h for
// their types). A first tag in another codec is read as far as naming its codec.
#pragma once

#include "formats/avc_config_record.h"
#include "formats/ex_video_stream.h"
#include "formats/stream_format.h"
#include "formats/stream_gap.h"

class CBitReader;

class CFlvVideoFormat : public CFlvStreamFormat {
public:
    CFlvVideoFormat() : CFlvStreamFormat(kFlvTagVideo) {}

    HRESULT GetMediaType(int index, AM_MEDIA_TYPE* mediaType) override;
    // The four-byte words of an H.263 or VP6 header its fields reach (see the .cpp),
    // AVC's packet header and the record of a sequence header, the first 32 bytes of
    // an extended header; the first word for the others.
    size_t FormatBytes(const FlvTagHeader& header, const BYTE* data, size_t size) const override;
    HRESULT ReadFormat(const FlvTagHeader& header, const BYTE* data, size_t size, DWORD tagDurationMs) override;
    // width x height x 24 / 8 x 2, at most kFlvMaxSampleSize.
    LONG MaxSampleSize() override;
    // AVC: its five packet header bytes; none for the others.
    size_t TagBytes() const override;
    // VP6 leaves out the adjustment byte too; AVC its five header bytes, and delivers
    // only NAL-unit tags, each at its composition offset.
    HRESULT DescribeTag(const FlvTagHeader& header, const BYTE* data, size_t size, FlvTagSample* sample) override;
    // For AVC: the media type of a sequence header tag.
    // H.264: its sequence headers.
    bool HasFormatTags() const override { return IsAvc(); }
    HRESULT MediaTypeOfTag(const FlvTagHeader& header, const BYTE* data, size_t size,
                           AM_MEDIA_TYPE* mediaType) override;

    // Back to the state of construction; the scan starts with it, so nothing of an
    // earlier file describes the next one.
    void Reset();
    bool IsVP6() const { return codecId_ == 4; }
    bool IsAvc() const { return codecId_ == 7; }
    // For H.264: S_OK once a sequence header was read; otherwise why there is no
    // media type (VFW_E_INVALID_FILE_FORMAT for a first tag that is no sequence
    // header, or a record or SPS that does not parse). S_OK for the other codecs.
    HRESULT AvcStatus() const { return avcStatus_; }
    const AvcConfigRecord& AvcRecord() const { return avc_; }
    void SetAvgTimePerFrame(REFERENCE_TIME t) { avgTimePerFrame_ = t; }
    REFERENCE_TIME AvgTimePerFrame() const { return avgTimePerFrame_; }
    // The classic codec id of the last ReadFormat; -1 before one and for a tag with an
    // Enhanced FLV extended header, whose low four bits are no codec id.
    LONG CodecId() const { return codecId_; }
    // Why GetMediaType gives no media type after the ReadFormat calls so far: kNone
    // when it gives one (H.263, VP6, H.264 with its sequence header) and before any;
    // otherwise the reason with the codec's label.
    FlvStreamGap Gap() const;
    WORD Width() const;
    WORD Height() const;
    // Whether the first video tag had the Enhanced FLV extended header, and that
    // stream's state; the scan hands over every further video tag while ExPending().
    bool IsEnhanced() const { return exHeader_; }
    bool ExPending() const { return exHeader_ && ex_.Pending(); }
    const CExVideoStream& ExStream() const { return ex_; }
    // The colorInfo of a Metadata packet the scan met while ExPending().
    void SetExColorInfo(const VideoColour& colour) { ex_.SetColorInfo(colour); }
    // MaxSampleSize of an Enhanced FLV stream whose picture size is not known.
    static constexpr LONG kExUnknownSizeSampleBytes = 0x400000;

private:
    HRESULT ReadH263Header(CBitReader& bits);
    HRESULT ReadVp6Header(CBitReader& bits);
    HRESULT GetExMediaType(AM_MEDIA_TYPE* mediaType) const;
    HRESULT ExMediaTypeOfTag(const FlvTagHeader& header, const BYTE* data, size_t size, AM_MEDIA_TYPE* mediaType) const;
    HRESULT ReadAvcFirstTag(const FlvTagHeader& header, const BYTE* data, size_t size);
    HRESULT GetAvcMediaType(const AvcConfigRecord& record, AM_MEDIA_TYPE* mediaType) const;

    WORD width_ = 1;
    WORD height_ = 1;
    WORD bitCount_ = 24;
    LONG codecId_ = -1;
    bool exHeader_ = false;  // the first tag's extended-header bit was set
    CExVideoStream ex_;
    REFERENCE_TIME avgTimePerFrame_ = 0;
    AvcConfigRecord avc_;
    HRESULT avcStatus_ = S_OK;
};
