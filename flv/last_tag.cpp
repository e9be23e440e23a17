// Steps back from the end of the file over tags whose back-pointers match them.
#include "flv/last_tag.h"

namespace {

// Script data (or a tag of another type) may follow the last sample; a file that
// ends with more of them than this is not walked back further.
constexpr int kMaxStepsBack = 16;
// A tag takes 11 header bytes before its data.
constexpr DWORD kTagHeaderSize = 11;

}  // namespace

HRESULT FindLastTagEnd(CFlvReader& reader, LONGLONG* endMs) {
    if (endMs == nullptr) return E_POINTER;
    const LONGLONG total = reader.TotalLength();
    const LONGLONG available = reader.AvailableLength();
    const LONGLONG length = available < total ? available : total;
    // Where the back-pointer after the tag to find stands: the file's last four bytes.
    LONGLONG backPointerPos = length - 4;
    if (backPointerPos < reader.DataOffset() + 15) return S_FALSE;
    BYTE bytes[4];
    HRESULT hr = reader.Window().Read(backPointerPos, 4, bytes);
    if (hr != S_OK) return hr;
    DWORD backPointer = static_cast<DWORD>(bytes[0]) << 24 | static_cast<DWORD>(bytes[1]) << 16 |
                        static_cast<DWORD>(bytes[2]) << 8 | bytes[3];
    for (int step = 0; step < kMaxStepsBack; ++step) {
        // The tag that ends at the back-pointer, whole between the data offset and it.
        if (backPointer < kTagHeaderSize || backPointer > backPointerPos - reader.DataOffset() - 4) return S_FALSE;
        const LONGLONG tagPos = backPointerPos - 4 - backPointer;
        FlvTagHeader header;
        hr = reader.ReadTagHeader(tagPos, &header);
        if (hr != S_OK) return hr;
        if (header.dataSize + kTagHeaderSize != backPointer) return S_FALSE;
        if (header.tagType == kFlvTagAudio || header.tagType == kFlvTagVideo) {
            *endMs = static_cast<LONGLONG>(header.timestamp) + kFlvLastTagLengthMs;
            return S_OK;
        }
        backPointerPos = tagPos;
        backPointer = header.backPointer;
    }
    return S_FALSE;
}
