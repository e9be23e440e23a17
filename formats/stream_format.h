// The interface of the two stream format descriptors: read the codec header of the
// first tag of their kind, then describe the stream (media type, largest sample,
// key frames) for the output pin.
#pragma once

#include <cstddef>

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
    // Nonzero when the leading bytes given ended before the tag could be told: ask
    // again with this many (a multitrack tag whose pin's track lies behind others).
    size_t moreBytes = 0;
};

// Every descriptor parses bytes: data holds the first size bytes of the tag's payload
// (size <= the header's data size), as many as the descriptor asks for, or the whole
// payload when it is shorter. Fewer bytes than that come only when the end of the
// file cut the payload: a parse that needs the missing bytes answers as a short read
// of them (S_FALSE, or for a codec config no usable type). Reading is the caller's: a
// failed read is the caller's to pass on, and no descriptor is called with its bytes.
class CFlvStreamFormat {
public:
    [[nodiscard]] virtual HRESULT GetMediaType(int index, AM_MEDIA_TYPE* mediaType);
    // The leading payload bytes ReadFormat and MediaTypeOfTag parse of the tag, as far
    // as its first size bytes tell (the FLV audio or video byte says the codec, a
    // codec's first fields how far its header goes). The caller starts with one byte
    // and reads what this asks for until it asks for no more than it has. The
    // default: 1.
    virtual size_t FormatBytes(const FlvTagHeader& header, const BYTE* data, size_t size) const;
    [[nodiscard]] virtual HRESULT ReadFormat(const FlvTagHeader& header, const BYTE* data, size_t size,
                                             DWORD tagDurationMs);
    // The output pin's buffer size: positive or 0, never above kFlvMaxSampleSize.
    virtual LONG MaxSampleSize() = 0;

    // The leading payload bytes DescribeTag parses of each tag. The default: 0.
    virtual size_t TagBytes() const;
    // Called by a pin's worker for each tag of its stream; reads only the
    // descriptor's settled state, so both pins' workers may call their descriptors at
    // once. S_OK with *sample filled (a tag too short for its codec's header bytes, or
    // cut by the end of the stream, is not delivered). The default: delivered, less
    // the FLV audio or video byte.
    [[nodiscard]] virtual HRESULT DescribeTag(const FlvTagHeader& header, const BYTE* data, size_t size,
                                              FlvTagSample* sample);
    // The media type a tag that describesFormat gives the stream from then on. S_OK
    // with *mediaType filled (the caller frees it); any other result means the tag
    // gives no usable type. The default: E_NOTIMPL.
    [[nodiscard]] virtual HRESULT MediaTypeOfTag(const FlvTagHeader& header, const BYTE* data, size_t size,
                                                 AM_MEDIA_TYPE* mediaType);
    // Whether tags of the stream may describe its format (DescribeTag's
    // describesFormat), so that its type may change within it. The default: false.
    virtual bool HasFormatTags() const;

    // The leading payload bytes IsSyncPoint parses of a video tag (other tags: none).
    static constexpr size_t kSyncPointBytes = 1;
    // Whether a sample made from the tag is a sync point: every non-video tag, and
    // video key frames. An empty video payload has no frame type and is none; a video
    // tag whose first byte could not be read (size 0) counts as one.
    static BOOL IsSyncPoint(const FlvTagHeader& header, const BYTE* data, size_t size);

    LONG StreamTagType() const { return streamTagType_; }

protected:
    explicit CFlvStreamFormat(LONG streamTagType) : streamTagType_(streamTagType) {}
    ~CFlvStreamFormat() = default;

private:
    LONG streamTagType_;
};

// The FOURCC subtype GUID {XXXXXXXX-0000-0010-8000-00AA00389B71}.
GUID FourccGuid(DWORD fourcc);
