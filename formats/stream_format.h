// The interface of the two stream format descriptors: read the codec header of the
// first tag of their kind, then describe the stream (media type, largest sample,
// key frames) for the output pin.
#pragma once

#include "formats/flv_records.h"

// Success-class status: the payload ended inside a codec header, or an MPEG audio
// header holds a reserved value. Distinct from S_OK and S_FALSE. The platform has no
// code that says this, so it is one of the format readers' own, formed as COM forms
// an interface's own codes: success severity, FACILITY_ITF (4), code 0x0201 (codes
// below 0x0200 are the system's).
constexpr HRESULT S_FORMAT_INCOMPLETE = static_cast<HRESULT>(0x00040201);

// The largest buffer size a descriptor's MaxSampleSize gives. A sample is one tag
// payload, which the 24-bit data size keeps below 16 MiB, so no sample needs more;
// the bound also keeps the pin's buffer arithmetic (count x size) far from the
// 32-bit limit, whatever sizes a hostile header announces.
constexpr LONG kFlvMaxSampleSize = 0x01000000;

// What the delivery loop makes of one tag of the stream.
struct FlvTagSample {
    bool deliver = true;           // false for tags that carry no sample (codec configs, end markers)
    bool describesFormat = false;  // a codec config that may change the media type (see MediaTypeOfTag)
    LONG leftOut = 1;              // payload bytes before the sample's data
    LONG compositionMs = 0;        // presentation time less the tag's time
    LONG length = -1;              // the sample's bytes after leftOut; -1: the rest of the payload
    LONG timeOffset = 0;           // 100-ns units the tag's time is late by (Enhanced FLV ModEx), 0..9999
};

class CFlvStreamFormat {
public:
    virtual HRESULT GetMediaType(int index, AM_MEDIA_TYPE* mediaType);
    virtual HRESULT ReadFormat(IAsyncReader* source, LONGLONG payloadPos, const FlvTagHeader& header,
                               DWORD tagDurationMs);
    // The output pin's buffer size: positive or 0, never above kFlvMaxSampleSize.
    virtual LONG MaxSampleSize() = 0;

    // Called by a pin's worker for each tag of its stream, with the run's reader;
    // reads only the descriptor's settled state, so both pins' workers may call
    // their descriptors at once. S_OK with *sample filled (a tag too short for its
    // codec's header bytes, or cut by the end of the stream, is not delivered); a
    // read's failure. The default: delivered, less the FLV audio or video byte.
    virtual HRESULT DescribeTag(IAsyncReader* source, LONGLONG tagPos, const FlvTagHeader& header,
                                FlvTagSample* sample);
    // The media type a tag that describesFormat gives the stream from then on. S_OK
    // with *mediaType filled (the caller frees it); any other result means the tag
    // gives no usable type. The default: E_NOTIMPL.
    virtual HRESULT MediaTypeOfTag(IAsyncReader* source, LONGLONG tagPos, const FlvTagHeader& header,
                                   AM_MEDIA_TYPE* mediaType);

    // Whether a sample made from the tag at tagPos is a sync point: every non-video
    // tag, and video key frames; a failed read counts as a sync point.
    static BOOL IsSyncPoint(IAsyncReader* source, const FlvTagHeader& header, LONGLONG tagPos);

    LONG StreamTagType() const { return streamTagType_; }

protected:
    explicit CFlvStreamFormat(LONG streamTagType) : streamTagType_(streamTagType) {}
    ~CFlvStreamFormat() = default;

private:
    LONG streamTagType_;
};

// The FOURCC subtype GUID {XXXXXXXX-0000-0010-8000-00AA00389B71}.
GUID FourccGuid(DWORD fourcc);
