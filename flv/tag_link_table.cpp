// The corrected back-link table: a singly linked list in ascending order of the
// previous tag position, guarded by its own lock.
#include "flv/tag_link_table.h"

#include <new>

struct CTagLinkTable::Link {
    LONGLONG previousTagPos;
    LONGLONG tagPos;
    Link* next;
};

namespace {

// Holds a critical section for the lifetime of the scope.
class CAutoLock {
public:
    explicit CAutoLock(CRITICAL_SECTION* cs) : cs_(cs) { EnterCriticalSection(cs_); }
    ~CAutoLock() { LeaveCriticalSection(cs_); }
    CAutoLock(const CAutoLock&) = delete;
    CAutoLock& operator=(const CAutoLock&) = delete;

private:
    CRITICAL_SECTION* cs_;
};

}  // namespace

CTagLinkTable::CTagLinkTable() { InitializeCriticalSection(&lock_); }

CTagLinkTable::~CTagLinkTable() {
    Clear();
    DeleteCriticalSection(&lock_);
}

HRESULT CTagLinkTable::Insert(LONGLONG previousTagPos, LONGLONG tagPos) {
    CAutoLock hold(&lock_);
    Link* link = new (std::nothrow) Link{previousTagPos, tagPos, nullptr};
    if (link == nullptr) return E_OUTOFMEMORY;
    // Find the link pointer the new link goes in front of: the first link whose
    // previous position is greater, or the end of the list.
    Link** at = &head_;
    while (*at != nullptr && (*at)->previousTagPos < previousTagPos) at = &(*at)->next;
    if (*at != nullptr && (*at)->previousTagPos == previousTagPos) {
        delete link;  // one link per previous position: the first one stays
        return S_OK;
    }
    link->next = *at;
    *at = link;
    return S_OK;
}

bool CTagLinkTable::Lookup(LONGLONG tagPos, LONGLONG* previousTagPos) const {
    CAutoLock hold(&lock_);
    for (const Link* link = head_; link != nullptr; link = link->next) {
        if (link->tagPos == tagPos) {
            *previousTagPos = link->previousTagPos;
            return true;
        }
    }
    return false;
}

void CTagLinkTable::Clear() {
    CAutoLock hold(&lock_);
    while (head_ != nullptr) {
        Link* next = head_->next;
        delete head_;
        head_ = next;
    }
}

LONG CTagLinkTable::Count() const {
    CAutoLock hold(&lock_);
    LONG count = 0;
    for (const Link* link = head_; link != nullptr; link = link->next) ++count;
    return count;
}
