// The reads that feed the format descriptors: each call reads the leading payload
// bytes a descriptor parses of one tag, through the reader's window, and hands them
// over. A failed read is passed on here, the descriptor never called; a read that the
// end of the file cuts hands over the bytes the file holds.
#pragma once

#include "flv/flv_reader.h"
#include "formats/stream_format.h"

// ReadFormat of the tag at tagPos: its first payload byte, then the bytes FormatBytes
// asks for, as far as it asks. The descriptor's result, or a failed read's.
HRESULT ReadTagFormat(CFlvReader& reader, CFlvStreamFormat& format, LONGLONG tagPos, const FlvTagHeader& header,
                      DWORD tagDurationMs);
// DescribeTag of the tag at tagPos over the bytes TagBytes asks for. The descriptor's
// result, or a failed read's.
HRESULT DescribeTagAt(CFlvReader& reader, CFlvStreamFormat& format, LONGLONG tagPos, const FlvTagHeader& header,
                      FlvTagSample* sample);
// MediaTypeOfTag of the tag at tagPos, read as ReadTagFormat reads. The descriptor's
// result, or a failed read's.
HRESULT MediaTypeOfTagAt(CFlvReader& reader, CFlvStreamFormat& format, LONGLONG tagPos, const FlvTagHeader& header,
                         AM_MEDIA_TYPE* mediaType);
// IsSyncPoint of the tag at tagPos; a video tag's first byte is read (a failed read
// counts as a sync point).
BOOL IsSyncTagAt(CFlvReader& reader, LONGLONG tagPos, const FlvTagHeader& header);
