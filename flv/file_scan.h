// The one-time scan of an FLV stream at connection: validates the header, walks the
// tags while something is pending, records corrected back-links, hands the first
// video and audio tags to the format descriptors and finds the duration and the
// average video frame duration.
#pragma once

#include <vector>

#include "flv/flv_reader.h"
#include "flv/metadata_codecs.h"
#include "flv/metadata_keyframes.h"
#include "formats/audio_format.h"
#include "formats/stream_gap.h"
#include "formats/video_format.h"

// Why a connection refused the file, recorded where it was refused; the result the
// connection returns is not changed by it (VFW_E_INVALID_FILE_FORMAT but for
// kAudioTagUnreadable, whose result is the read's).
enum class FlvRefusal : BYTE {
    kNone,
    kLengthNotExact,         // the source's Length failed or reported an estimate
    kHeaderUnreadable,       // the stream ends, or a read fails, inside the file header
    kNoFlvSignature,         // the first three bytes are not "FLV"
    kNoStreamsAnnounced,     // the header flags announce neither video nor audio
    kDataOffsetTooSmall,     // the header's data offset points inside the header
    kBackPointerMismatch,    // a tag's back-pointer is not the size of the tag before it
    kVideoHeaderUnreadable,  // a read of the first video tag's codec header failed
    kVideoHeaderInvalid,     // the first video tag's H.263 or VP6 header does not parse
    kVideoHeaderCut,         // the first video tag, or the file, ends inside its codec header
    kVp6FirstNotIntra,       // the first VP6 frame is no intra frame, so holds no size
    kAudioTagUnreadable,     // the first audio tag could not be read in full
    kNoPlayableStream,       // the file holds video or audio, and no stream gets a pin
};

struct FlvFileInfo {
    FlvFileHeader header;
    DWORD streamFlags;  // 0x01 a video tag was met, 0x04 an audio tag
    // The later of the metadata duration (else the largest A/V timestamp walked over)
    // and the end of the file's last A/V tag (FindLastTagEnd).
    LONGLONG durationMs;
    LONGLONG availableLength;
    LONGLONG totalLength;
    REFERENCE_TIME avgTimePerFrame;
    FlvRefusal refusal;  // kNone unless the connection refused the file
    // For a stream the file holds that gets no pin, why (kNone otherwise); set by a
    // scan that succeeds.
    FlvStreamGap videoGap;
    FlvStreamGap audioGap;
    // The codec ids and track info maps of the script data read (the last tag that
    // has any).
    FlvMetadataCodecs metadata;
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
// (no exact length, bad header, wrong back-pointer, a first video tag whose codec
// header is damaged, a short read of the first audio tag); a failure of the audio
// descriptor passed on; E_POINTER for a null argument. Each refusal names its reason
// in info->refusal. A video codec the descriptor does not know is no refusal: the
// stream gets a gap (info->videoGap) as an audio format it does not know does. The caller keeps its own reference on
// reader for the call; the scan takes and returns one more.
HRESULT ScanFile(IAsyncReader* reader, const FlvScanTargets& targets);

// Reads a script-data tag's payload and parses its "duration" into milliseconds:
// S_OK, E_FAIL (no usable duration), S_FALSE for an empty payload, E_OUTOFMEMORY,
// or the read's failure. A short read at the end of the file parses what was read.
// durationMs is written only on S_OK. With keyframes, the payload's key-frame index
// (flv/metadata_keyframes.h) goes there too, and *foundKeyframes says whether it had
// one. With codecs, its codec ids and track maps go there (when it has any).
HRESULT ReadScriptDuration(CFlvReader& reader, LONGLONG tagPos, const FlvTagHeader& header, DWORD* durationMs,
                           std::vector<FlvKeyframe>* keyframes = nullptr, bool* foundKeyframes = nullptr,
                           FlvMetadataCodecs* codecs = nullptr);
