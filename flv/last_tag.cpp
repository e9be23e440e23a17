// Steps back from the end of the file over tags whose back-pointers match them.
#include "flv/last_tag.h"

namespace {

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
    bool audio = false, video = false;
    LONGLONG latest = -1;
    for (int step = 0; step < kMaxTagsBack && !(audio && video); ++step) {
        // The tag that ends at the back-pointer, whole between the data offset and it.
        if (backPointer < kTagHeaderSize || backPointer > backPointerPos - reader.DataOffset() - 4) break;
        const LONGLONG tagPos = backPointerPos - 4 - backPointer;
        FlvTagHeader header;
        hr = reader.ReadTagHeader(tagPos, &header);
        if (hr != S_OK || header.dataSize + kTagHeaderSize != backPointer) break;
        const bool isAudio = header.tagType == kFlvTagAudio && !audio;
        const bool isVideo = header.tagType == kFlvTagVideo && !video;
        if (isAudio || isVideo) {
            const LONGLONG end = static_cast<LONGLONG>(header.timestamp) + kFlvLastTagLengthMs;
            if (end > latest) latest = end;
            audio = audio || isAudio;
            video = video || isVideo;
        }
        backPointerPos = tagPos;
        backPointer = header.backPointer;
    }
    if (latest < 0) return FAILED(hr) ? hr : S_FALSE;
    *endMs = latest;
    return S_OK;
}
