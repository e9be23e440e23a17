/*
 * Keeps a sparse record of one chain of tags as walks report them, and answers where a later walk
 * or search may begin. Record feeds entries_ and tail_, which StartFor, Nearest and
 * EstimateOrdinal read; AddLandmark collects tags past the tail, with which Bracket narrows a byte
 * range. A landmark that contradicts the order of times turns both off until Clear.
 */
#include "flv/seek_index.h"

#include "com/dmx_trace.h"

#include <algorithm>
#include <iterator>
#include <new>
#include <utility>

void CSeekIndex::Clear() {
    std::vector<FlvIndexEntry>().swap(entries_);
    tail_ = FlvIndexEntry{};
    count_ = 0;
    spacing_ = kSpacing;
    full_ = false;
    landmarks_.clear();
    irregular_ = false;
    std::vector<FlvKeyframe>().swap(keyframes_);
}

void CSeekIndex::Record(LONGLONG ordinal, LONGLONG tagPos, const FlvTagHeader& header) {
    if (ordinal != count_) return;
    const DWORD before = count_ == 0 ? 0 : tail_.maxTimestamp;
    // The tail moves with each tag, entry or not. Times 40, 0, 80 give maxima 40, 40, 80, so the
    // maxima never fall, as the binary search in StartFor requires.
    tail_ = FlvIndexEntry{tagPos, ordinal, std::max(before, header.timestamp), header};
    ++count_;
    // After one failed push no later entry may follow: a gap would break the rule that entries_[i]
    // has ordinal i * spacing_.
    if (full_ || ordinal % spacing_ != 0) return;
    if (entries_.size() == kMaxEntries) Thin();
    // Thin has doubled the spacing, so the ordinal is tested again: 65536 * 32 is 32768 * 64 and
    // still qualifies.
    if (ordinal % spacing_ != 0) return;
    try {
        entries_.push_back(tail_);
    } catch (const std::bad_alloc&) {
        full_ = true;  // no room: the walks go on from the entries there are
    }
}

void CSeekIndex::Thin() {
    size_t kept = 0;
    // Ordinals 0, 32, 64, 96 become 0, 64, which matches the doubled spacing.
    for (size_t i = 0; i < entries_.size(); i += 2) entries_[kept++] = entries_[i];
    entries_.resize(kept);
    spacing_ *= 2;
}

bool CSeekIndex::StartFor(DWORD timeMs, FlvIndexEntry* start) const {
    if (entries_.empty()) return false;
    const auto passed = std::upper_bound(entries_.begin(), entries_.end(), timeMs,
                                         [](DWORD t, const FlvIndexEntry& e) { return t < e.maxTimestamp; });
    if (passed == entries_.begin()) return false;
    // The tail may lie past the last entry. If its maximum exceeds timeMs, some tag after that
    // entry stops the walk, so the entry is the start.
    if (passed == entries_.end() && tail_.maxTimestamp <= timeMs) {
        *start = tail_;
    } else {
        *start = *(passed - 1);
    }
    return true;
}

bool CSeekIndex::Nearest(LONGLONG ordinal, FlvIndexEntry* entry) const {
    if (ordinal < 0 || ordinal >= count_ || entries_.empty()) return false;
    if (ordinal == tail_.ordinal) {
        *entry = tail_;
        return true;
    }
    // At spacing 32, ordinal 100 gives entry 3, ordinal 96. The clamp matters once full_ has
    // stopped the entries short of the chain.
    const size_t i = static_cast<size_t>(ordinal / spacing_);
    *entry = entries_[std::min(i, entries_.size() - 1)];
    return true;
}

bool CSeekIndex::Tail(FlvIndexEntry* entry) const {
    if (count_ == 0) return false;
    *entry = tail_;
    return true;
}

void CSeekIndex::AddLandmark(LONGLONG tagPos, const FlvTagHeader& header) {
    if (irregular_ || (count_ > 0 && tagPos <= tail_.tagPos)) return;
    // Before it in time and in the file: the recorded chain, and the landmarks in front
    // of it in the order of times; after it, those behind.
    if (count_ > 0 && header.timestamp < tail_.maxTimestamp) {
        MarkIrregular();
        return;
    }
    const FlvLandmark landmark{tagPos, header};
    auto at = landmarks_.lower_bound(landmark);
    if (at != landmarks_.end() && at->tagPos == tagPos) return;
    // The set is already in order by time and position alike, so its two neighbours suffice. With
    // 5000 at 4000 ms known, 6000 at 3000 ms sorts before it and fails.
    if ((at != landmarks_.begin() && std::prev(at)->tagPos > tagPos) ||
        (at != landmarks_.end() && at->tagPos < tagPos)) {
        MarkIrregular();
        return;
    }
    if (landmarks_.size() >= kMaxLandmarks) {
        bool drop = true;  // the first one stays
        // Erasing every second landmark may invalidate at, so the insert below searches afresh.
        for (auto i = landmarks_.begin(); i != landmarks_.end();)
            i = (drop = !drop) ? landmarks_.erase(i) : std::next(i);
    }
    try {
        landmarks_.insert(landmark);
    } catch (const std::bad_alloc&) {
        // Without room the searches go on from what is there.
    }
}

void CSeekIndex::Bracket(DWORD timeMs, LONGLONG* lo, FlvTagHeader* loHeader, LONGLONG* hi) const {
    if (irregular_) return;
    FlvTagHeader last{};
    last.timestamp = timeMs;
    // The first landmark past the time, and the one before it.
    const auto passed = landmarks_.upper_bound(FlvLandmark{0x7FFFFFFFFFFFFFFF, last});
    if (passed != landmarks_.end() && passed->tagPos > *lo && passed->tagPos < *hi) *hi = passed->tagPos;
    if (passed != landmarks_.begin()) {
        const FlvLandmark& before = *std::prev(passed);
        if (before.tagPos > *lo && before.tagPos < *hi) {
            *lo = before.tagPos;
            *loHeader = before.header;
        }
    }
}

void CSeekIndex::MarkIrregular() {
    irregular_ = true;
    landmarks_.clear();
}

LONGLONG CSeekIndex::EstimateOrdinal(LONGLONG tagPos) const {
    if (count_ < 2 || entries_.empty() || tail_.tagPos <= entries_.front().tagPos || tagPos <= tail_.tagPos) {
        return count_ > 0 ? tail_.ordinal : 0;
    }
    // Ordinal 64 reached over 8192 bytes is 1/128 tag per byte, so a tag 1280 bytes past the tail
    // is put at 74.
    const double perByte =
        static_cast<double>(tail_.ordinal) / static_cast<double>(tail_.tagPos - entries_.front().tagPos);
    return tail_.ordinal + static_cast<LONGLONG>(static_cast<double>(tagPos - tail_.tagPos) * perByte);
}

void CSeekIndex::SetKeyframes(std::vector<FlvKeyframe> keyframes) {
    // Equal neighbours pass; a single step back rejects the whole list and also drops the one held
    // before.
    const auto back =
        std::adjacent_find(keyframes.begin(), keyframes.end(), [](const FlvKeyframe& a, const FlvKeyframe& b) {
            return b.timeMs < a.timeMs || b.filePosition < a.filePosition;
        });
    if (back != keyframes.end()) {
        DmxTrace("CSeekIndex: the metadata's key-frame index goes back in time or position; ignored");
        DropKeyframes();
        return;
    }
    keyframes_ = std::move(keyframes);
}

void CSeekIndex::DropKeyframes() { std::vector<FlvKeyframe>().swap(keyframes_); }
