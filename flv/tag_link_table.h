// The filter's table of corrected back-links: for a tag whose back-pointer is wrong
// (after script data) or 0, the true position of the tag before it. Filled by the
// scan at connection, read by both delivery runs; every operation holds the
// table's own lock, inside which no lock is taken (demux/dmx_filter.h has the order).
#pragma once

#include <vector>

#include "com/auto_lock.h"
#include "platform/platform.h"

class CTagLinkTable {
public:
    CTagLinkTable();
    ~CTagLinkTable();
    CTagLinkTable(const CTagLinkTable&) = delete;
    CTagLinkTable& operator=(const CTagLinkTable&) = delete;

    // S_OK, or E_OUTOFMEMORY with the table unchanged. A second link with the same
    // previous position is dropped.
    [[nodiscard]] HRESULT Insert(LONGLONG previousTagPos, LONGLONG tagPos);
    // true and the previous position of the link for tagPos; false when none.
    bool Lookup(LONGLONG tagPos, LONGLONG* previousTagPos) const;
    void Clear();
    // Number of links; for reports and tests.
    LONG Count() const;

private:
    struct Link {
        LONGLONG previousTagPos;
        LONGLONG tagPos;
    };
    // In ascending order of the previous position. A file can make one link per tag,
    // so both operations stay logarithmic: the scan appends in file order, and while
    // the tag positions ascend as well (as the scan's always do) Lookup is a binary
    // search; other insertion orders fall back to a linear Lookup.
    std::vector<Link> links_;
    bool tagsAscending_ = true;
    mutable CCritSec lock_;
};
