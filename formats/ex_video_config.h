// The configuration of an Enhanced FLV video stream, from its FourCC and the
// configuration record of a SequenceStart, and the media type it gives:
//
//   hvc1  subtype 'HEVC', FORMAT_MPEG2Video: an MPEG2VIDEOINFO as for AVC1, the VPS,
//         SPS and PPS each after a 2-byte length as its sequence header, dwFlags the
//         NAL length size (the samples stay length-prefixed, as FLV stores them)
//   av01  subtype 'AV01', FORMAT_VideoInfo2: a VIDEOINFOHEADER2, then the av1C record
//   vp09  subtype 'VP90', FORMAT_VideoInfo2: a VIDEOINFOHEADER2, then the vpcC record
//   vp08  subtype 'VP80', likewise
//
// avc1 is the classic AVC1 type of the video descriptor; vvc1 and every other FourCC
// get no media type (Windows documents no subtype for VVC).
#pragma once

#include <cstddef>
#include <vector>

#include "formats/video_colour.h"

// The subtypes' FourCCs as little-endian DWORDs (FourccGuid's argument).
constexpr DWORD kSubtypeFourccHevc = 0x43564548;  // 'HEVC'
constexpr DWORD kSubtypeFourccAv1 = 0x31305641;   // 'AV01'
constexpr DWORD kSubtypeFourccVp9 = 0x30395056;   // 'VP90'
constexpr DWORD kSubtypeFourccVp8 = 0x30385056;   // 'VP80'

struct ExVideoConfig {
    DWORD fourcc = 0;  // the FLV FourCC (big-endian, 'hvc1' = 0x68766331)
    DWORD profile = 0;
    DWORD level = 0;
    DWORD width = 0;  // 0 until known: VP8 and VP9 give it in their first key frame
    DWORD height = 0;
    DWORD sarWidth = 0;  // 0: square samples assumed
    DWORD sarHeight = 0;
    DWORD nalLengthSize = 0;  // HEVC
    VideoColour colour;
    bool colourFromRecord = false;  // the record described the colour: colorInfo does not replace it
    // HEVC: the parameter sets, each after a 2-byte length; AV1, VP8, VP9: the record.
    std::vector<BYTE> codecData;
};

// Whether this system gives the FourCC's streams a media type from this file (avc1
// through the classic AVC path).
bool IsPlayableExVideoFourcc(DWORD fourcc);

// The record of a SequenceStart of a hvc1, av01, vp09 or vp08 stream. S_OK;
// VFW_E_UNSUPPORTED_VIDEO for any other FourCC; VFW_E_INVALID_FILE_FORMAT for a record
// that does not parse; E_POINTER; E_OUTOFMEMORY. *config is written only on S_OK.
HRESULT ReadExVideoConfig(DWORD fourcc, const BYTE* record, size_t size, ExVideoConfig* config);

// For VP8 and VP9 (the others know their size from the record): the picture size of
// a coded frame. S_OK when it was a key frame and *config has its size; S_FALSE for
// another frame or another codec; VFW_E_INVALID_FILE_FORMAT for a frame header that
// does not parse.
HRESULT ReadExVideoFrameSize(const BYTE* frame, size_t size, ExVideoConfig* config);

// The colour that a Metadata packet's colorInfo gives, for a stream whose record has
// none: its code points and range replace the unknown ones; the bit depth stays the
// record's.
void ApplyColorInfo(const VideoColour& colorInfo, ExVideoConfig* config);

// The media type of the configuration (see above). S_OK; VFW_E_INVALID_FILE_FORMAT
// for no codec data; VFW_E_UNSUPPORTED_VIDEO for a FourCC without a type; E_POINTER;
// E_OUTOFMEMORY.
HRESULT ExVideoMediaType(const ExVideoConfig& config, REFERENCE_TIME avgTimePerFrame, AM_MEDIA_TYPE* mediaType);
