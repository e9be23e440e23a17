// The descriptor interface's defaults, the key-frame test and the FOURCC subtypes.
#include "formats/stream_format.h"

HRESULT CFlvStreamFormat::GetMediaType(int, AM_MEDIA_TYPE*) { return E_UNEXPECTED; }

HRESULT CFlvStreamFormat::ReadFormat(IAsyncReader*, LONGLONG, const FlvTagHeader&, DWORD) { return E_UNEXPECTED; }

HRESULT CFlvStreamFormat::DescribeTag(IAsyncReader*, LONGLONG, const FlvTagHeader&, FlvTagSample* sample) {
    if (sample == nullptr) return E_POINTER;
    *sample = FlvTagSample{};
    return S_OK;
}

HRESULT CFlvStreamFormat::MediaTypeOfTag(IAsyncReader*, LONGLONG, const FlvTagHeader&, AM_MEDIA_TYPE*) {
    return E_NOTIMPL;
}

BOOL CFlvStreamFormat::IsSyncPoint(IAsyncReader* source, const FlvTagHeader& header, LONGLONG tagPos) {
    if (header.tagType != kFlvTagVideo) return TRUE;
    BYTE first = 0;
    if (source == nullptr || source->SyncRead(tagPos + kFlvTagPayloadOffset, 1, &first) != S_OK) return TRUE;
    // The upper four bits are the FLV frame type; 1 is a key frame.
    return (first >> 4) == 1 ? TRUE : FALSE;
}

GUID FourccGuid(DWORD fourcc) { return GUID{fourcc, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}}; }
