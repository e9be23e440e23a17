// The corrected back-link table: an array in ascending order of the previous tag
// position, guarded by its own lock.
#include "flv/tag_link_table.h"

#include <algorithm>
#include <new>

CTagLinkTable::CTagLinkTable() = default;

CTagLinkTable::~CTagLinkTable() { Clear(); }

HRESULT CTagLinkTable::Insert(LONGLONG previousTagPos, LONGLONG tagPos) {
    CAutoLock hold(&lock_);
    // The first link whose previous position is not smaller: usually the end.
    auto at = links_.end();
    if (!links_.empty() && links_.back().previousTagPos >= previousTagPos) {
        at = std::lower_bound(links_.begin(), links_.end(), previousTagPos,
                              [](const Link& link, LONGLONG pos) { return link.previousTagPos < pos; });
        if (at->previousTagPos == previousTagPos) return S_OK;  // one link per previous position: the first stays
    }
    try {
        at = links_.insert(at, Link{previousTagPos, tagPos});
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;  // the table is unchanged
    }
    if ((at != links_.begin() && (at - 1)->tagPos > tagPos) || (at + 1 != links_.end() && (at + 1)->tagPos < tagPos)) {
        tagsAscending_ = false;
    }
    return S_OK;
}

bool CTagLinkTable::Lookup(LONGLONG tagPos, LONGLONG* previousTagPos) const {
    CAutoLock hold(&lock_);
    // The first link in the table's order whose tag position matches.
    auto found = links_.end();
    if (tagsAscending_) {
        found = std::lower_bound(links_.begin(), links_.end(), tagPos,
                                 [](const Link& link, LONGLONG pos) { return link.tagPos < pos; });
        if (found != links_.end() && found->tagPos != tagPos) found = links_.end();
    } else {
        found =
            std::find_if(links_.begin(), links_.end(), [tagPos](const Link& link) { return link.tagPos == tagPos; });
    }
    if (found == links_.end()) return false;
    *previousTagPos = found->previousTagPos;
    return true;
}

void CTagLinkTable::Clear() {
    CAutoLock hold(&lock_);
    links_.clear();
    links_.shrink_to_fit();
    tagsAscending_ = true;
}

LONG CTagLinkTable::Count() const {
    CAutoLock hold(&lock_);
    return static_cast<LONG>(links_.size());
}
