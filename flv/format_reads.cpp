// Leading payload bytes for the descriptors: a span of the read window where it holds
// them, a buffer of their own otherwise.
#include "flv/format_reads.h"

#include <memory>
#include <new>

namespace {

// The first bytes of one tag's payload.
class CLeadingBytes {
public:
    // min(data size, count) bytes of the payload of the tag at tagPos. S_OK with all of
    // them; the reader's short read (S_FALSE) with the bytes the file holds; a failure
    // with none.
    HRESULT Read(CFlvReader& reader, LONGLONG tagPos, const FlvTagHeader& header, size_t count) {
        const size_t length = header.dataSize < count ? header.dataSize : count;  // below 2^24
        data_ = small_;
        size_ = 0;
        if (length == 0) return S_OK;
        BYTE* buffer = small_;
        if (length > sizeof small_) {
            large_.reset(new (std::nothrow) BYTE[length]);
            if (!large_) return E_OUTOFMEMORY;
            buffer = large_.get();
        }
        const LONGLONG position = tagPos + kFlvTagPayloadOffset;
        const HRESULT hr = reader.Window().Get(position, static_cast<LONG>(length), buffer, &data_);
        if (hr == S_OK) {
            size_ = length;
        } else if (SUCCEEDED(hr)) {
            // Cut by the end of the file: the bytes in front of it.
            const LONGLONG held = reader.TotalLength() - position;
            size_ = held <= 0 ? 0 : held < static_cast<LONGLONG>(length) ? static_cast<size_t>(held) : length;
        }
        return FAILED(hr) ? hr : S_OK;
    }
    const BYTE* Data() const { return data_; }
    size_t Size() const { return size_; }

private:
    BYTE small_[16] = {};
    std::unique_ptr<BYTE[]> large_;
    const BYTE* data_ = small_;
    size_t size_ = 0;
};

// The bytes FormatBytes asks for, after the first byte that says which codec it is.
HRESULT ReadFormatBytes(CFlvReader& reader, const CFlvStreamFormat& format, LONGLONG tagPos, const FlvTagHeader& header,
                        CLeadingBytes* bytes) {
    HRESULT hr = bytes->Read(reader, tagPos, header, 1);
    if (hr != S_OK || bytes->Size() == 0) return hr;
    const size_t count = format.FormatBytes(header, bytes->Data()[0]);
    return count > 1 ? bytes->Read(reader, tagPos, header, count) : S_OK;
}

}  // namespace

HRESULT ReadTagFormat(CFlvReader& reader, CFlvStreamFormat& format, LONGLONG tagPos, const FlvTagHeader& header,
                      DWORD tagDurationMs) {
    CLeadingBytes bytes;
    const HRESULT hr = ReadFormatBytes(reader, format, tagPos, header, &bytes);
    if (hr != S_OK) return hr;
    return format.ReadFormat(header, bytes.Data(), bytes.Size(), tagDurationMs);
}

HRESULT DescribeTagAt(CFlvReader& reader, CFlvStreamFormat& format, LONGLONG tagPos, const FlvTagHeader& header,
                      FlvTagSample* sample) {
    CLeadingBytes bytes;
    const HRESULT hr = bytes.Read(reader, tagPos, header, format.TagBytes());
    if (hr != S_OK) return hr;
    return format.DescribeTag(header, bytes.Data(), bytes.Size(), sample);
}

HRESULT MediaTypeOfTagAt(CFlvReader& reader, CFlvStreamFormat& format, LONGLONG tagPos, const FlvTagHeader& header,
                         AM_MEDIA_TYPE* mediaType) {
    CLeadingBytes bytes;
    const HRESULT hr = ReadFormatBytes(reader, format, tagPos, header, &bytes);
    if (hr != S_OK) return hr;
    return format.MediaTypeOfTag(header, bytes.Data(), bytes.Size(), mediaType);
}

BOOL IsSyncTagAt(CFlvReader& reader, LONGLONG tagPos, const FlvTagHeader& header) {
    CLeadingBytes bytes;
    if (header.tagType == kFlvTagVideo &&
        bytes.Read(reader, tagPos, header, CFlvStreamFormat::kSyncPointBytes) != S_OK) {
        return TRUE;
    }
    return CFlvStreamFormat::IsSyncPoint(header, bytes.Data(), bytes.Size());
}
