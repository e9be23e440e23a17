// The end of an FLV file's content, found from the end of the file: its last
// back-pointer gives the size of its last tag, and each tag's back-pointer the size
// of the one before, so the last audio or video tag is a few reads away however long
// the file is.
#pragma once

#include "flv/flv_reader.h"

// S_OK with *endMs, the timestamp of the file's last audio or video tag plus the
// length its sample is given (kFlvLastTagLengthMs: having no next tag, it lasts
// that long); S_FALSE when the end of the file does not lead to one (a file cut
// inside a tag, a back-pointer that does not fit its tag, more than a few tags of
// other types at the end), or a failed read. Reads no further than the reader's
// lesser length, and no tag before its data offset.
HRESULT FindLastTagEnd(CFlvReader& reader, LONGLONG* endMs);
