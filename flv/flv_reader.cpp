// Tag navigation over the upstream reader. Every field is fetched with its own read
// at an absolute offset (served by the window); any result but S_OK is a failed read
// and travels back unchanged.
#include "flv/flv_reader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "com/dmx_trace.h"
#include "flv/tag_bisection.h"
#include "flv/tag_sync.h"

namespace {

// Stretches longer than this many search spans are narrowed by the metadata's key
// frames first.
constexpr LONGLONG kKeyframeStretch = 16;

DWORD BigEndian(const BYTE* bytes, int count) {
    DWORD value = 0;
    for (int i = 0; i < count; ++i) value = (value << 8) | bytes[i];
    return value;
}

}  // namespace

void CFlvReader::Attach(IAsyncReader* reader, CTagLinkTable* links) {
    links_ = links;
    window_.Attach(reader);
}

void CFlvReader::Detach() { window_.Detach(); }

HRESULT CFlvReader::ReadFileHeader(FlvFileHeader* header) {
    HRESULT hr = Read(0, 3, header->signature);
    if (hr != S_OK) return hr;
    if (std::memcmp(header->signature, "FLV", 3) != 0) return VFW_E_INVALID_FILE_FORMAT;
    if ((hr = Read(3, 1, &header->version)) != S_OK) return hr;
    if ((hr = Read(4, 1, &header->flags)) != S_OK) return hr;
    BYTE offset[4];
    if ((hr = Read(5, 4, offset)) != S_OK) return hr;
    header->dataOffset = BigEndian(offset, 4);
    if ((header->flags & (kFlvFlagVideo | kFlvFlagAudio)) == 0) return VFW_E_INVALID_FILE_FORMAT;
    if (header->dataOffset < kFlvMinDataOffset) return VFW_E_INVALID_FILE_FORMAT;
    dataOffset_ = header->dataOffset;
    return S_OK;
}

HRESULT CFlvReader::ReadTagHeader(LONGLONG tagPos, FlvTagHeader* header) {
    // The whole header from the window when it holds it; otherwise field by field, so
    // that a short or failed read leaves the fields before it as it always did.
    if (const BYTE* bytes = window_.Span(tagPos, 15)) {
        header->backPointer = BigEndian(bytes, 4);
        header->tagType = bytes[4];
        header->dataSize = BigEndian(bytes + 5, 3);
        header->extended = BigEndian(bytes + 11, 4);
        // The extended byte is the high 8 bits of a 32-bit millisecond time.
        header->timestamp = BigEndian(bytes + 8, 3) | static_cast<DWORD>(bytes[11]) << 24;
        return S_OK;
    }
    BYTE bytes[4];
    HRESULT hr = Read(tagPos, 4, bytes);
    if (hr != S_OK) return hr;
    header->backPointer = BigEndian(bytes, 4);
    if ((hr = Read(tagPos + 4, 1, &header->tagType)) != S_OK) return hr;
    if ((hr = Read(tagPos + 5, 3, bytes)) != S_OK) return hr;
    header->dataSize = BigEndian(bytes, 3);
    if ((hr = Read(tagPos + 8, 3, bytes)) != S_OK) return hr;
    header->timestamp = BigEndian(bytes, 3);
    if ((hr = Read(tagPos + 11, 4, bytes)) != S_OK) return hr;
    header->extended = BigEndian(bytes, 4);
    // The extended byte is the high 8 bits of a 32-bit millisecond time.
    header->timestamp |= static_cast<DWORD>(bytes[0]) << 24;
    return S_OK;
}

LONGLONG CFlvReader::NextTagPos(LONGLONG tagPos, const FlvTagHeader& header) {
    return tagPos + static_cast<LONGLONG>(header.dataSize) + kFlvTagPayloadOffset;
}

LONGLONG CFlvReader::PrevTagPos(LONGLONG tagPos, const FlvTagHeader& header) {
    return tagPos - static_cast<LONGLONG>(header.backPointer) - 4;
}

HRESULT CFlvReader::FindNextTag(LONGLONG tagPos, BYTE tagType, FlvTagHeader* header, LONGLONG* found, DWORD expected) {
    if (Reader() == nullptr) return E_POINTER;
    HRESULT hr = ReadTagHeader(tagPos, header);
    while (hr == S_OK) {
        if (expected != 0 && header->backPointer != 0 && header->backPointer != expected) {
            LONGLONG previous = 0;
            if (links_ == nullptr || !links_->Lookup(tagPos, &previous)) return VFW_E_INVALID_FILE_FORMAT;
        }
        if (header->tagType == tagType) {
            *found = tagPos;
            return S_OK;
        }
        expected = header->dataSize + 11;
        tagPos = NextTagPos(tagPos, *header);
        hr = ReadTagHeader(tagPos, header);
    }
    // A failed read at or beyond the end of the stream is the end of the tags.
    return tagPos >= TotalLength() ? S_FALSE : hr;
}

HRESULT CFlvReader::FindPrevTag(LONGLONG tagPos, BYTE tagType, FlvTagHeader* header, LONGLONG* found) {
    if (Reader() == nullptr) return E_POINTER;
    for (;;) {
        // A back-pointer of 0 ends the search even where the table has a link.
        if (header->backPointer == 0) return S_FALSE;
        LONGLONG previous = 0;
        if (links_ != nullptr && links_->Lookup(tagPos, &previous)) {
            tagPos = previous;
        } else {
            tagPos = PrevTagPos(tagPos, *header);
            // The first tag's back-pointer may be anything; in front of the first
            // tag lies the file header, never a tag.
            if (tagPos < dataOffset_ || tagPos <= 0) return S_FALSE;
        }
        const HRESULT hr = ReadTagHeader(tagPos, header);
        if (hr != S_OK) return hr;
        if (header->tagType == tagType) {
            *found = tagPos;
            return S_OK;
        }
    }
}

HRESULT CFlvReader::ReadPayload(LONGLONG tagPos, const FlvTagHeader& header, BYTE* buffer, DWORD length, DWORD offset,
                                DWORD* count) {
    if (offset >= header.dataSize) return S_FALSE;
    const DWORD rest = header.dataSize - offset;
    const DWORD n = length < rest ? length : rest;  // at most 0xFFFFFF: fits a LONG
    const HRESULT hr = Read(tagPos + kFlvTagPayloadOffset + offset, static_cast<LONG>(n), buffer);
    *count = n;
    return hr;
}

// The last tag of the type after found whose timestamp is not past the time, and every
// tag that walk meets recorded in the index.
void CFlvReader::WalkForwardTo(BYTE tagType, DWORD timeMs, LONGLONG* found, FlvTagHeader* header, LONGLONG* counter,
                               CSeekIndex* index) {
    for (;;) {
        FlvTagHeader next;
        LONGLONG nextPos = 0;
        if (FindNextTag(NextTagPos(*found, *header), tagType, &next, &nextPos, 0) != S_OK) break;
        if (index != nullptr) index->Record(*counter + 1, nextPos, next);
        if (next.timestamp > timeMs) break;
        *header = next;
        *found = nextPos;
        ++*counter;
    }
}

// From the last recorded tag, which the walk passes: bisection to a later tag the
// walk passes, then the walk from there. False when the bisection found nothing
// beyond the start (the caller walks on, recording the chain).
bool CFlvReader::SearchByPosition(BYTE tagType, DWORD timeMs, CSeekIndex& index, LONGLONG* found,
                                  FlvTagHeader* header) {
    if (searchSpan_ <= 0 || index.Irregular()) return false;
    const LONGLONG from = *found;
    if (tagType == kFlvTagVideo && !index.Keyframes().empty()) {
        // Only where the landmarks leave a long stretch: inside a short one the last
        // steps of the search look inside one block, and reading the key frames
        // (one may lie a key-frame interval away) would cost more.
        LONGLONG lo = *found;
        LONGLONG hi = AvailableLength() < TotalLength() ? AvailableLength() : TotalLength();
        FlvTagHeader loHeader = *header;
        index.Bracket(timeMs, &lo, &loHeader, &hi);
        if (hi - lo > kKeyframeStretch * searchSpan_) UseKeyframes(timeMs, lo, hi, index);
    }
    BisectTowards(*this, tagType, timeMs, index, searchSpan_, found, header);
    if (*found == from) return false;
    LONGLONG ordinals = 0;  // not counted: the walk from here records nothing
    WalkForwardTo(tagType, timeMs, found, header, &ordinals, nullptr);
    return true;
}

// The video tag a metadata key frame names: the position written is the tag's type
// byte, so the tag position is 4 bytes before it; a confirmed video tag there whose
// time is the key frame's (to the millisecond the seconds were rounded to).
bool CFlvReader::KeyframeTag(const FlvKeyframe& keyframe, LONGLONG* tagPos, FlvTagHeader* header) {
    const LONGLONG pos = keyframe.filePosition - 4;
    if (pos < dataOffset_ || !ConfirmChainTag(*this, pos, header) || header->tagType != kFlvTagVideo) return false;
    const DWORD ts = header->timestamp;
    if (ts + 1 < keyframe.timeMs || ts > keyframe.timeMs + 1) return false;
    *tagPos = pos;
    return true;
}

// The key frames on either side of the time, inside (lo, hi), become landmarks;
// either one that disagrees with the file ends the metadata index's use.
void CFlvReader::UseKeyframes(DWORD timeMs, LONGLONG lo, LONGLONG hi, CSeekIndex& index) {
    const std::vector<FlvKeyframe>& keyframes = index.Keyframes();
    const auto after = std::upper_bound(keyframes.begin(), keyframes.end(), timeMs,
                                        [](DWORD t, const FlvKeyframe& k) { return t < k.timeMs; });
    FlvKeyframe around[2];
    int n = 0;
    if (after != keyframes.begin()) around[n++] = *(after - 1);
    if (after != keyframes.end()) around[n++] = *after;
    for (int i = 0; i < n; ++i) {
        if (around[i].filePosition - 4 <= lo || around[i].filePosition - 4 >= hi) continue;
        LONGLONG pos = 0;
        FlvTagHeader header;
        if (!KeyframeTag(around[i], &pos, &header)) {
            DmxTrace("CFlvReader: the metadata's key frame at %.0f (%u ms) is no video tag of that time; index ignored",
                     static_cast<double>(around[i].filePosition), static_cast<unsigned>(around[i].timeMs));
            index.DropKeyframes();
            return;
        }
        index.AddLandmark(pos, header);
    }
}

HRESULT CFlvReader::SeekToTime(BYTE tagType, LONGLONG* tagPos, DWORD* timeMs, FlvTagHeader* header, LONGLONG* counter,
                               CSeekIndex* index) {
    LONGLONG found = 0;
    FlvIndexEntry start;
    if (index != nullptr && index->StartFor(*timeMs, &start)) {
        // The walk from the first tag passes this one with this count.
        found = start.tagPos;
        *header = start.header;
        *counter = start.ordinal;
        if (start.ordinal == index->Count() - 1 && SearchByPosition(tagType, *timeMs, *index, &found, header)) {
            *counter = index->EstimateOrdinal(found);
        } else {
            WalkForwardTo(tagType, *timeMs, &found, header, counter, index);
        }
        *tagPos = found;
        *timeMs = header->timestamp;
        return S_OK;
    }
    const HRESULT hr = FindNextTag(*tagPos, tagType, header, &found, 0);
    if (hr != S_OK) return hr;
    if (index != nullptr) index->Record(*counter, found, *header);
    if (header->timestamp <= *timeMs) {
        WalkForwardTo(tagType, *timeMs, &found, header, counter, index);
    } else {
        // Already past the time: back up to the earliest tag of the type. FindPrevTag
        // overwrites its header on the final, unsuccessful step, so keep our own.
        FlvTagHeader walk = *header;
        LONGLONG walkPos = found;
        while (FindPrevTag(walkPos, tagType, &walk, &walkPos) == S_OK) {
            *header = walk;
            found = walkPos;
            if (*counter > 0) --*counter;
        }
    }
    *tagPos = found;
    *timeMs = header->timestamp;
    return S_OK;
}

bool CFlvReader::IsChainTag(BYTE tagType, const CSeekIndex& index, LONGLONG ordinal, LONGLONG tagPos) {
    FlvIndexEntry entry;
    if (!index.Nearest(ordinal, &entry)) return false;
    LONGLONG pos = entry.tagPos;
    FlvTagHeader header = entry.header;
    for (LONGLONG k = entry.ordinal; k < ordinal; ++k) {
        if (FindNextTag(NextTagPos(pos, header), tagType, &header, &pos, 0) != S_OK) return false;
    }
    return pos == tagPos;
}
