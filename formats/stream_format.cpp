// The descriptor interface's defaults, the key-frame test and the FOURCC subtypes.
#include "formats/stream_format.h"

HRESULT CFlvStreamFormat::GetMediaType(int, AM_MEDIA_TYPE*) { return E_UNEXPECTED; }

size_t CFlvStreamFormat::FormatBytes(const FlvTagHeader&, const BYTE*, size_t) const { return 1; }

HRESULT CFlvStreamFormat::ReadFormat(const FlvTagHeader&, const BYTE*, size_t, DWORD) { return E_UNEXPECTED; }

size_t CFlvStreamFormat::TagBytes() const { return 0; }

HRESULT CFlvStreamFormat::DescribeTag(const FlvTagHeader&, const BYTE*, size_t, FlvTagSample* sample) {
    if (sample == nullptr) return E_POINTER;
    *sample = FlvTagSample{};
    return S_OK;
}

HRESULT CFlvStreamFormat::MediaTypeOfTag(const FlvTagHeader&, const BYTE*, size_t, AM_MEDIA_TYPE*) { return E_NOTIMPL; }

BOOL CFlvStreamFormat::IsSyncPoint(const FlvTagHeader& header, const BYTE* data, size_t size) {
    if (header.tagType != kFlvTagVideo) return TRUE;
    if (header.dataSize == 0) return FALSE;
    if (data == nullptr || size == 0) return TRUE;
    // The upper four bits are the FLV frame type, of which an Enhanced FLV tag's top
    // bit is its extended-header signal; 1 is a key frame.
    return ((data[0] >> 4) & 0x07) == 1 ? TRUE : FALSE;
}

GUID FourccGuid(DWORD fourcc) { return GUID{fourcc, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}}; }

bool CFlvStreamFormat::HasFormatTags() const { return false; }
