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
            large_.reset(new (std::nothrow) BYTE[length]());  // zeroed: a short read fills only what the file holds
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

// The bytes FormatBytes asks for: from the first byte on, what the bytes read tell,
// until it asks for no more or the end of the file cuts the read.
[[nodiscard]] HRESULT ReadFormatBytes(CFlvReader& reader, const CFlvStreamFormat& format, LONGLONG tagPos,
                                      const FlvTagHeader& header, CLeadingBytes* bytes) {
    size_t asked = 1;
    HRESULT hr = bytes->Read(reader, tagPos, header, asked);
    while (hr == S_OK && bytes->Size() == (header.dataSize < asked ? header.dataSize : asked)) {
        const size_t next = format.FormatBytes(header, bytes->Data(), bytes->Size());
        if (next <= asked || bytes->Size() == header.dataSize) break;
        asked = next;
        hr = bytes->Read(reader, tagPos, header, asked);
    }
    return hr;
}

}  // namespace

[[nodiscard]] HRESULT ReadTagFormat(CFlvReader& reader, CFlvStreamFormat& format, LONGLONG tagPos,
                                    const FlvTagHeader& header, DWORD tagDurationMs) {
    CLeadingBytes bytes;
    const HRESULT hr = ReadFormatBytes(reader, format, tagPos, header, &bytes);
    if (hr != S_OK) return hr;
    return format.ReadFormat(header, bytes.Data(), bytes.Size(), tagDurationMs);
}

[[nodiscard]] HRESULT DescribeTagAt(CFlvReader& reader, CFlvStreamFormat& format, LONGLONG tagPos,
                                    const FlvTagHeader& header, FlvTagSample* sample) {
    CLeadingBytes bytes;
    HRESULT hr = bytes.Read(reader, tagPos, header, format.TagBytes());
    if (hr != S_OK) return hr;
    const size_t given = bytes.Size();
    hr = format.DescribeTag(header, bytes.Data(), given, sample);
    // Asked once more at most, and only where more of the payload is there to read.
    if (hr != S_OK || sample->moreBytes <= given || given < format.TagBytes()) return hr;
    hr = bytes.Read(reader, tagPos, header, sample->moreBytes);
    if (hr != S_OK) return hr;
    return format.DescribeTag(header, bytes.Data(), bytes.Size(), sample);
}

[[nodiscard]] HRESULT MediaTypeOfTagAt(CFlvReader& reader, CFlvStreamFormat& format, LONGLONG tagPos,
                                       const FlvTagHeader& header, AM_MEDIA_TYPE* mediaType) {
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
