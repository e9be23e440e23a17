// The seek index of one stream (the tags of one type): sparse entries along the chain
// of that type's tags as a forward walk from the data offset meets them, with the
// running maximum of their timestamps. It tells a positioning walk where to begin so
// that its answer is the one of the walk from the first tag: the walk stops at the
// first tag whose timestamp passes the target, so it passes every tag up to the last
// entry whose running maximum is not past it.
//
// Filled by every forward walk that knows the ordinal of its tags in the chain (the
// scan, positioning, delivery from a tag known to be on it); ordinals that do not
// extend what is recorded are ignored. Owned by the connection; used by one thread at
// a time (the scan while connecting, then the worker of the stream's pin).
//
// Beyond the recorded chain, the index keeps landmarks: tags of the type that a search
// by position (flv/tag_bisection.h) found and confirmed on the chain, whose ordinals
// are unknown. They bound later searches, on the assumption that the stretch beyond
// the recorded chain is regular (times that do not go back); landmarks that show it
// is not mark the index irregular, and searches then walk.
//
// Memory: an entry (40 bytes) per kSpacing tags, at most kMaxEntries entries: past
// that, every other entry is dropped and the spacing doubles, so a stream's index
// never holds more than kMaxEntries * 40 bytes (2.5 MB), and a walk from an entry
// meets at most spacing - 1 tags before its answer. Landmarks (about 80 bytes each
// with their tree node) are at most kMaxLandmarks: past that, every other one is
// dropped.
#pragma once

#include <set>
#include <vector>

#include "flv/metadata_keyframes.h"
#include "formats/flv_records.h"

struct FlvIndexEntry {
    LONGLONG tagPos;
    LONGLONG ordinal;     // 0 for the first tag of the type from the data offset
    DWORD maxTimestamp;   // the largest timestamp of the tags up to this one
    FlvTagHeader header;  // the tag's header as the walk read it
};

// A tag of the stream found on the chain by position, its ordinal unknown.
struct FlvLandmark {
    LONGLONG tagPos;
    FlvTagHeader header;
    // In the order of their times, then positions: the order of the positions too,
    // as long as the landmarks are regular.
    bool operator<(const FlvLandmark& o) const {
        return header.timestamp != o.header.timestamp ? header.timestamp < o.header.timestamp : tagPos < o.tagPos;
    }
};

class CSeekIndex {
public:
    static constexpr LONGLONG kSpacing = 32;
    static constexpr size_t kMaxEntries = 65536;
    static constexpr size_t kMaxLandmarks = 8192;

    void Clear();
    // The tag of this ordinal in the chain; recorded only when it is the next one.
    void Record(LONGLONG ordinal, LONGLONG tagPos, const FlvTagHeader& header);
    // The tag from which a forward walk to timeMs gives the answer of the walk from the
    // first tag, with the ordinal that walk would count there; false when the walk is
    // to begin at the first tag (nothing recorded, or the first tag is past timeMs).
    bool StartFor(DWORD timeMs, FlvIndexEntry* start) const;
    // The recorded tag nearest at or before ordinal; false when ordinal is not below
    // Count() or negative.
    bool Nearest(LONGLONG ordinal, FlvIndexEntry* entry) const;
    // Tags recorded: ordinals 0 to Count() - 1.
    LONGLONG Count() const { return count_; }
    size_t Entries() const { return entries_.size(); }
    LONGLONG Spacing() const { return spacing_; }
    // The last tag recorded; false when none is.
    bool Tail(FlvIndexEntry* entry) const;

    // A landmark beyond the recorded chain; one at a position known already, or at or
    // before the recorded chain's last tag, changes nothing. A landmark whose time
    // disagrees with the order of those around it (a time below one before it, above
    // one after it) makes the index irregular.
    void AddLandmark(LONGLONG tagPos, const FlvTagHeader& header);
    // Narrows [*lo, *hi) (*lo a tag of the chain at or before the landmarks
    // considered, with its header; *hi a position) by the landmarks inside it: *lo
    // becomes the last one whose time is not past timeMs, *hi the first that is.
    void Bracket(DWORD timeMs, LONGLONG* lo, FlvTagHeader* loHeader, LONGLONG* hi) const;
    // Once irregular, no landmark is kept or used.
    void MarkIrregular();
    bool Irregular() const { return irregular_; }
    size_t Landmarks() const { return landmarks_.size(); }
    // The metadata's key-frame index, for the video stream: hints that positioning
    // checks against the file before it uses them (flv/flv_reader.h). Entries out of
    // order (times or positions that go back) are no index: none is kept.
    void SetKeyframes(std::vector<FlvKeyframe> keyframes);
    const std::vector<FlvKeyframe>& Keyframes() const { return keyframes_; }
    // An index that disagrees with the file is not used again.
    void DropKeyframes();

    // The ordinal the tag at tagPos (beyond the recorded chain) has about, from the
    // recorded chain's tags per byte; the last recorded ordinal when that cannot tell.
    LONGLONG EstimateOrdinal(LONGLONG tagPos) const;

private:
    void Thin();

    std::vector<FlvIndexEntry> entries_;  // ordinals 0, spacing, 2 spacing, ...
    FlvIndexEntry tail_{};                // the last tag recorded
    LONGLONG count_ = 0;
    LONGLONG spacing_ = kSpacing;
    bool full_ = false;  // an entry found no memory: no more entries
    std::set<FlvLandmark> landmarks_;
    bool irregular_ = false;
    std::vector<FlvKeyframe> keyframes_;  // ascending times and positions
};
