// The bisection: each step recognises a tag after the middle of the range, walks on
// along the chain to a tag of the stream and halves the range on its time.
#include "flv/tag_bisection.h"

#include "flv/tag_sync.h"

namespace {

// How far a step looks for a tag it can confirm: past any tag's size (16 MB), so a
// stretch with none is no tag but damage.
constexpr LONGLONG kReach = 0x1000000 + 64 * 1024;

// From the confirmed tag at pos on along the chain to the first tag of the type
// before limit: S_OK, S_FALSE (none before limit or the end), E_FAIL (the chain
// breaks: a read fails, a header is implausible or a back-pointer disagrees).
HRESULT NextOfType(CFlvReader& reader, BYTE tagType, LONGLONG pos, FlvTagHeader header, LONGLONG limit, LONGLONG* found,
                   FlvTagHeader* foundHeader) {
    while (header.tagType != tagType) {
        const LONGLONG next = CFlvReader::NextTagPos(pos, header);
        if (next >= limit || next + kFlvTagPayloadOffset > reader.TotalLength()) return S_FALSE;
        FlvTagHeader nextHeader;
        if (reader.ReadTagHeader(next, &nextHeader) != S_OK) return E_FAIL;
        if (nextHeader.backPointer != header.dataSize + 11) {
            LONGLONG linked = 0;
            if (reader.Links() == nullptr || !reader.Links()->Lookup(next, &linked) || linked != pos) return E_FAIL;
        }
        pos = next;
        header = nextHeader;
    }
    if (pos >= limit) return S_FALSE;
    *found = pos;
    *foundHeader = header;
    return S_OK;
}

}  // namespace

void BisectTowards(CFlvReader& reader, BYTE tagType, DWORD timeMs, CSeekIndex& index, LONGLONG walkSpan,
                   LONGLONG* tagPos, FlvTagHeader* header) {
    LONGLONG lo = *tagPos;
    FlvTagHeader loHeader = *header;
    LONGLONG hi = reader.AvailableLength() < reader.TotalLength() ? reader.AvailableLength() : reader.TotalLength();
    index.Bracket(timeMs, &lo, &loHeader, &hi);
    while (!index.Irregular() && hi - lo > walkSpan) {
        const LONGLONG mid = lo + (hi - lo) / 2;
        LONGLONG pos = 0, found = 0;
        FlvTagHeader tag, typed;
        HRESULT hr = FindChainTag(reader, mid, hi, kReach, &pos, &tag);
        if (hr == S_OK) hr = NextOfType(reader, tagType, pos, tag, hi, &found, &typed);
        if (hr == S_FALSE) {
            hi = mid;  // no tag of the stream starts in [mid, hi)
            continue;
        }
        if (hr != S_OK) break;  // nothing confirmed: the walk goes on from lo
        index.AddLandmark(found, typed);
        if (index.Irregular()) {
            // Times out of order: which of the tags known the walk passes beyond the
            // recorded chain can no longer be told.
            return;
        }
        if (typed.timestamp <= timeMs) {
            lo = found;
            loHeader = typed;
        } else {
            hi = found;
        }
    }
    if (index.Irregular()) return;
    *tagPos = lo;
    *header = loHeader;
}
