// Recognising the tags of an FLV stream from any byte offset, for searches by
// position that land in the middle of a tag. A tag is taken to be on the chain of
// tags that a forward walk from the first tag meets when its header is plausible
// (type 8, 9 or 18 as the whole byte, stream id 0, a payload that ends inside the
// stream), the tag before it (by its back-pointer, or by the link table's link for
// it) ends exactly where it begins, and the next kConfirmTags tags follow it with
// back-pointers that agree (or links that say so), or the stream ends first. Bytes
// inside payloads rarely pass all of that; a stretch whose tags do not (damaged
// bytes, back-pointers that only links the scan never made could excuse) yields no
// tag, and the search that asked falls back to walking it.
#pragma once

#include "flv/flv_reader.h"

constexpr int kConfirmTags = 4;

// Whether the tag at tagPos is confirmed, as above; its header on true. A failed read
// is no confirmation.
bool ConfirmChainTag(CFlvReader& reader, LONGLONG tagPos, FlvTagHeader* header);

// The first confirmed tag at or after from whose position is below limit, looking at
// most reach bytes beyond from: S_OK with it, S_FALSE when there is none in
// [from, limit) and the whole of it was looked at, E_FAIL when none was found within
// reach (the stretch is longer than reach), a read failed, or too many candidates
// failed the confirmation.
HRESULT FindChainTag(CFlvReader& reader, LONGLONG from, LONGLONG limit, LONGLONG reach, LONGLONG* tagPos,
                     FlvTagHeader* header);
