// Positioning by position: where the seek index's recorded chain ends before the
// target time, the rest of the stream is bisected by byte position on the times of
// the tags found there (flv/tag_sync.h recognises them), in O(log size) steps of a few
// reads each, down to a stretch short enough to walk. What it finds becomes
// landmarks of the index, so that later searches start from them.
//
// The answer is the walk's as long as the stretch searched is regular: every tag on
// the chain there recognisable, and the times of the stream's tags never going
// back. A tag found out of order with those known marks the index irregular; a
// stretch where no tag can be confirmed is walked; either way the search ends at the
// last tag it knows the walk passes, and the walk goes on from there. Irregularities
// that lie wholly between the tags it looks at cannot be seen by a search that does
// not read every tag.
#pragma once

#include "flv/flv_reader.h"
#include "flv/seek_index.h"

// From the tag of the type at *tagPos (on the chain, its header in *header, one the
// walk to timeMs passes, at or after the last tag the index records), a later such
// tag, as near the walk's answer as the search gets: no further than walkSpan bytes
// before it when the stretch is regular. Leaves both as they are when it finds none.
void BisectTowards(CFlvReader& reader, BYTE tagType, DWORD timeMs, CSeekIndex& index, LONGLONG walkSpan,
                   LONGLONG* tagPos, FlvTagHeader* header);
