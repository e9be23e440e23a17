#include "flv/seek_index.h"

#include <algorithm>
#include <new>

void CSeekIndex::Clear() {
    std::vector<FlvIndexEntry>().swap(entries_);
    tail_ = FlvIndexEntry{};
    count_ = 0;
    spacing_ = kSpacing;
    full_ = false;
    std::vector<FlvLandmark>().swap(landmarks_);
    irregular_ = false;
}

void CSeekIndex::Record(LONGLONG ordinal, LONGLONG tagPos, const FlvTagHeader& header) {
    if (ordinal != count_) return;
    const DWORD before = count_ == 0 ? 0 : tail_.maxTimestamp;
    tail_ = FlvIndexEntry{tagPos, ordinal, std::max(before, header.timestamp), header};
    ++count_;
    if (full_ || ordinal % spacing_ != 0) return;
    if (entries_.size() == kMaxEntries) Thin();
    if (ordinal % spacing_ != 0) return;
    try {
        entries_.push_back(tail_);
    } catch (const std::bad_alloc&) {
        full_ = true;  // no room: the walks go on from the entries there are
    }
}

void CSeekIndex::Thin() {
    size_t kept = 0;
    for (size_t i = 0; i < entries_.size(); i += 2) entries_[kept++] = entries_[i];
    entries_.resize(kept);
    spacing_ *= 2;
}

bool CSeekIndex::StartFor(DWORD timeMs, FlvIndexEntry* start) const {
    if (entries_.empty()) return false;
    const auto passed = std::upper_bound(entries_.begin(), entries_.end(), timeMs,
                                         [](DWORD t, const FlvIndexEntry& e) { return t < e.maxTimestamp; });
    if (passed == entries_.begin()) return false;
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
    const auto at = std::lower_bound(landmarks_.begin(), landmarks_.end(), tagPos,
                                     [](const FlvLandmark& l, LONGLONG pos) { return l.tagPos < pos; });
    if (at != landmarks_.end() && at->tagPos == tagPos) return;
    const DWORD before = at != landmarks_.begin() ? (at - 1)->header.timestamp : count_ > 0 ? tail_.maxTimestamp : 0;
    if (header.timestamp < before || (at != landmarks_.end() && header.timestamp > at->header.timestamp)) {
        MarkIrregular();
        return;
    }
    if (landmarks_.size() >= kMaxLandmarks) {
        // Every other one goes; the new one still has its place in the order.
        size_t kept = 0;
        for (size_t i = 0; i < landmarks_.size(); i += 2) landmarks_[kept++] = landmarks_[i];
        landmarks_.resize(kept);
        AddLandmark(tagPos, header);
        return;
    }
    try {
        landmarks_.insert(at, FlvLandmark{tagPos, header});
    } catch (const std::bad_alloc&) {
        // Without room the searches go on from what is there.
    }
}

void CSeekIndex::Bracket(DWORD timeMs, LONGLONG* lo, FlvTagHeader* loHeader, LONGLONG* hi) const {
    if (irregular_) return;
    auto first = std::upper_bound(landmarks_.begin(), landmarks_.end(), *lo,
                                  [](LONGLONG pos, const FlvLandmark& l) { return pos < l.tagPos; });
    const auto last = std::lower_bound(first, landmarks_.end(), *hi,
                                       [](const FlvLandmark& l, LONGLONG pos) { return l.tagPos < pos; });
    // Times ascend with the positions: the first landmark past the time ends the range.
    const auto passed =
        std::upper_bound(first, last, timeMs, [](DWORD t, const FlvLandmark& l) { return t < l.header.timestamp; });
    if (passed != first) {
        *lo = (passed - 1)->tagPos;
        *loHeader = (passed - 1)->header;
    }
    if (passed != last) *hi = passed->tagPos;
}

void CSeekIndex::MarkIrregular() {
    irregular_ = true;
    std::vector<FlvLandmark>().swap(landmarks_);
}

LONGLONG CSeekIndex::EstimateOrdinal(LONGLONG tagPos) const {
    if (count_ < 2 || entries_.empty() || tail_.tagPos <= entries_.front().tagPos || tagPos <= tail_.tagPos) {
        return count_ > 0 ? tail_.ordinal : 0;
    }
    const double perByte =
        static_cast<double>(tail_.ordinal) / static_cast<double>(tail_.tagPos - entries_.front().tagPos);
    return tail_.ordinal + static_cast<LONGLONG>(static_cast<double>(tagPos - tail_.tagPos) * perByte);
}
