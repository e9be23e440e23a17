// Tag recognition: a cheap test of the header bytes at each offset, then the chain
// around the candidate confirmed by reading the headers before and after it.
#include "flv/tag_sync.h"

namespace {

bool IsTagType(BYTE type) { return type == kFlvTagAudio || type == kFlvTagVideo || type == kFlvTagScript; }

bool Plausible(const CFlvReader& reader, LONGLONG tagPos, const FlvTagHeader& header) {
    return IsTagType(header.tagType) && (header.extended & 0xFFFFFF) == 0 &&
           CFlvReader::NextTagPos(tagPos, header) <= reader.TotalLength();
}

// Whether the tag at tagPos, whose header is given, follows the tag at previousPos in
// the chain: by its back-pointer, or by the link the scan recorded for it.
bool Follows(CFlvReader& reader, LONGLONG previousPos, const FlvTagHeader& previous, LONGLONG tagPos,
             const FlvTagHeader& header) {
    if (CFlvReader::NextTagPos(previousPos, previous) != tagPos) return false;
    if (header.backPointer == previous.dataSize + 11) return true;
    LONGLONG linked = 0;
    return reader.Links() != nullptr && reader.Links()->Lookup(tagPos, &linked) && linked == previousPos;
}

bool ConfirmBackwards(CFlvReader& reader, LONGLONG tagPos, const FlvTagHeader& header) {
    if (tagPos == reader.DataOffset()) return true;
    LONGLONG previousPos = CFlvReader::PrevTagPos(tagPos, header);
    if (reader.Links() != nullptr) reader.Links()->Lookup(tagPos, &previousPos);
    if (previousPos < reader.DataOffset() || previousPos >= tagPos) return false;
    FlvTagHeader previous;
    if (reader.ReadTagHeader(previousPos, &previous) != S_OK || !Plausible(reader, previousPos, previous)) return false;
    return Follows(reader, previousPos, previous, tagPos, header);
}

bool ConfirmForwards(CFlvReader& reader, LONGLONG tagPos, const FlvTagHeader& header) {
    LONGLONG pos = tagPos;
    FlvTagHeader current = header;
    for (int i = 0; i < kConfirmTags; ++i) {
        const LONGLONG nextPos = CFlvReader::NextTagPos(pos, current);
        // The stream ends with the last tag's back-pointer, or right after the tag.
        if (nextPos + kFlvTagPayloadOffset > reader.TotalLength()) return nextPos + 4 >= reader.TotalLength();
        FlvTagHeader next;
        if (reader.ReadTagHeader(nextPos, &next) != S_OK || !Plausible(reader, nextPos, next)) return false;
        if (!Follows(reader, pos, current, nextPos, next)) return false;
        pos = nextPos;
        current = next;
    }
    return true;
}

}  // namespace

bool ConfirmChainTag(CFlvReader& reader, LONGLONG tagPos, FlvTagHeader* header) {
    FlvTagHeader candidate;
    if (reader.ReadTagHeader(tagPos, &candidate) != S_OK || !Plausible(reader, tagPos, candidate)) return false;
    if (!ConfirmBackwards(reader, tagPos, candidate) || !ConfirmForwards(reader, tagPos, candidate)) return false;
    *header = candidate;
    return true;
}

HRESULT FindChainTag(CFlvReader& reader, LONGLONG from, LONGLONG limit, LONGLONG reach, LONGLONG* tagPos,
                     FlvTagHeader* header) {
    constexpr LONGLONG kChunk = 16 * 1024;
    // Bytes made to look like headers at every offset must not make one search read
    // the stream over and over: past this many candidates that fail, it gives up.
    constexpr int kMaxCandidates = 4096;
    int candidates = 0;
    const LONGLONG end = limit - from > reach ? from + reach : limit;
    const LONGLONG stream =
        reader.AvailableLength() < reader.TotalLength() ? reader.AvailableLength() : reader.TotalLength();
    for (LONGLONG chunk = from; chunk < end; chunk += kChunk) {
        // The candidate offsets of this chunk, with the 15 header bytes of the last.
        const LONGLONG count = end - chunk < kChunk ? end - chunk : kChunk;
        const LONGLONG span =
            stream - chunk < count + kFlvTagPayloadOffset ? stream - chunk : count + kFlvTagPayloadOffset;
        if (span < kFlvTagPayloadOffset) break;
        // The window's bytes are valid until its next read: fetched again after each
        // candidate that was looked at more closely.
        const BYTE* bytes = reader.Window().Span(chunk, static_cast<LONG>(span));
        for (LONGLONG i = 0; i < count && i + kFlvTagPayloadOffset <= span; ++i) {
            if (bytes == nullptr) return E_FAIL;
            const BYTE* b = bytes + i;
            if (!IsTagType(b[4]) || b[12] != 0 || b[13] != 0 || b[14] != 0) continue;
            if (ConfirmChainTag(reader, chunk + i, header)) {
                *tagPos = chunk + i;
                return S_OK;
            }
            if (++candidates == kMaxCandidates) return E_FAIL;
            bytes = reader.Window().Span(chunk, static_cast<LONG>(span));
        }
    }
    return end == limit ? S_FALSE : E_FAIL;
}
