// The one-time scan of an FLV stream at connection: validates the header, walks the
// tags while something is pending, records corrected back-links, hands the first
// video and audio tags to the format descriptors and finds the duration and the
// average video frame duration.
#pragma once

#include "flv/flv_reader.h"
#include "formats/audio_format.h"
#include "formats/video_format.h"

struct FlvFileInfo {
    FlvFileHeader header;
    DWORD streamFlags;    // 0x01 a video tag was met, 0x04 an audio tag
    // The later of the metadata duration (else the largest A/V timestamp walked over)
    // and the end of the file's last A/V tag (FindLastTagEnd).
    LONGLONG durationMs;
    LONGLONG availableLength;
    LONGLONG totalLength;
    REFERENCE_TIME avgTimePerFrame;
};

// What one scan fills in; the filter owns all of it. The seek indexes (optional)
// receive the video and audio tags the walk meets, and should be empty.
struct FlvScanTargets {
    CTagLinkTable* links;
    FlvFileInfo* info;
    CFlvVideoFormat* video;
    CFlvAudioFormat* audio;
    CSeekIndex* videoIndex = nullptr;
    CSeekIndex* audioIndex = nullptr;
};

// Called by the filter when its input connection completes, filter stopped, after it
// cleared the link table. Sets *targets.info to zeros and both descriptors back to
// their constructed state first, then fills them. S_OK; VFW_E_INVALID_FILE_FORMAT
// (no exact length, bad header, wrong back-pointer, undescribable first video tag, a
// short read of the first audio tag); a failure of the audio descriptor passed on;
// E_POINTER for a null argument. The caller keeps its own reference on reader for
// the call; the scan takes and returns one more.
HRESULT ScanFile(IAsyncReader* reader, const FlvScanTargets& targets);

// Reads a script-data tag's payload and parses its "duration" into milliseconds:
// S_OK, E_FAIL (no usable duration), S_FALSE for an empty payload, E_OUTOFMEMORY,
// or the read's failure. A short read at the end of the file parses what was read.
// durationMs is written only on S_OK.
HRESULT ReadScriptDuration(CFlvReader& reader, LONGLONG tagPos, const FlvTagHeader& header, DWORD* durationMs);
