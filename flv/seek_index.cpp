#include "flv/seek_index.h"

#include <algorithm>
#include <new>

void CSeekIndex::Clear() {
    std::vector<FlvIndexEntry>().swap(entries_);
    tail_ = FlvIndexEntry{};
    count_ = 0;
    spacing_ = kSpacing;
    full_ = false;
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
