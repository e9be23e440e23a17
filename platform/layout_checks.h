// The record layouts that media types carry across the COM boundary, checked in
// both builds: a peer reads these bytes by offset.
#pragma once

#include <cstddef>

// A failed check stops the build, so a wrong typedef is caught before any block is written. On a
// platform whose long is 64-bit, a LONG defined as long would fail here and shift the offsets
// below.
static_assert(sizeof(LONG) == 4, "LONG is 32-bit");
static_assert(sizeof(DWORD) == 4, "DWORD is 32-bit");
static_assert(sizeof(REFERENCE_TIME) == 8, "REFERENCE_TIME is 64-bit");
static_assert(sizeof(GUID) == 16, "GUID is 16 bytes");

static_assert(sizeof(BITMAPINFOHEADER) == 40, "BITMAPINFOHEADER is 40 bytes");
// 48 bytes of rectangles, rates and frame time, then the 40 of BITMAPINFOHEADER: 48 + 40 = 88,
// with no padding.
static_assert(sizeof(VIDEOINFOHEADER) == 88, "VIDEOINFOHEADER is 88 bytes");
static_assert(offsetof(VIDEOINFOHEADER, dwBitRate) == 32, "VIDEOINFOHEADER layout");
static_assert(offsetof(VIDEOINFOHEADER, AvgTimePerFrame) == 40, "VIDEOINFOHEADER layout");
static_assert(offsetof(VIDEOINFOHEADER, bmiHeader) == 48, "VIDEOINFOHEADER layout");

// bmiHeader starts at 72 and takes 40 bytes: 72 + 40 = 112.
static_assert(sizeof(VIDEOINFOHEADER2) == 112, "VIDEOINFOHEADER2 is 112 bytes");
static_assert(offsetof(VIDEOINFOHEADER2, AvgTimePerFrame) == 40, "VIDEOINFOHEADER2 layout");
static_assert(offsetof(VIDEOINFOHEADER2, dwInterlaceFlags) == 48, "VIDEOINFOHEADER2 layout");
static_assert(offsetof(VIDEOINFOHEADER2, dwPictAspectRatioX) == 56, "VIDEOINFOHEADER2 layout");
static_assert(offsetof(VIDEOINFOHEADER2, dwPictAspectRatioY) == 60, "VIDEOINFOHEADER2 layout");
// The frame time ends at 48. Four DWORDs reach 64, then the control flags union and dwReserved2
// add 4 each, which gives 72.
static_assert(offsetof(VIDEOINFOHEADER2, bmiHeader) == 72, "VIDEOINFOHEADER2 layout");

// 112 for hdr and six DWORDs of 4, the last being the first element of dwSequenceHeader.
static_assert(sizeof(MPEG2VIDEOINFO) == 136, "MPEG2VIDEOINFO is 136 bytes");
static_assert(offsetof(MPEG2VIDEOINFO, dwStartTimeCode) == 112, "MPEG2VIDEOINFO layout");
static_assert(offsetof(MPEG2VIDEOINFO, cbSequenceHeader) == 116, "MPEG2VIDEOINFO layout");
static_assert(offsetof(MPEG2VIDEOINFO, dwProfile) == 120, "MPEG2VIDEOINFO layout");
static_assert(offsetof(MPEG2VIDEOINFO, dwLevel) == 124, "MPEG2VIDEOINFO layout");
static_assert(offsetof(MPEG2VIDEOINFO, dwFlags) == 128, "MPEG2VIDEOINFO layout");
// The sequence header starts at 132, not at sizeof, which is 136. A block with n header bytes
// reaches to 132 + n.
static_assert(offsetof(MPEG2VIDEOINFO, dwSequenceHeader) == 132, "MPEG2VIDEOINFO layout");

// This holds only with byte packing: natural alignment would round the size up to 20 for the DWORD
// members.
static_assert(sizeof(WAVEFORMATEX) == 18, "WAVEFORMATEX is 18 bytes");
static_assert(offsetof(WAVEFORMATEX, nSamplesPerSec) == 4, "WAVEFORMATEX layout");
static_assert(offsetof(WAVEFORMATEX, nAvgBytesPerSec) == 8, "WAVEFORMATEX layout");
static_assert(offsetof(WAVEFORMATEX, nBlockAlign) == 12, "WAVEFORMATEX layout");
static_assert(offsetof(WAVEFORMATEX, cbSize) == 16, "WAVEFORMATEX layout");

// 18 bytes of WAVEFORMATEX and 22 of its own fields.
static_assert(sizeof(MPEG1WAVEFORMAT) == 40, "MPEG1WAVEFORMAT is 40 bytes");
static_assert(offsetof(MPEG1WAVEFORMAT, fwHeadLayer) == 18, "MPEG1WAVEFORMAT layout");
static_assert(offsetof(MPEG1WAVEFORMAT, dwHeadBitrate) == 20, "MPEG1WAVEFORMAT layout");
static_assert(offsetof(MPEG1WAVEFORMAT, fwHeadMode) == 24, "MPEG1WAVEFORMAT layout");
static_assert(offsetof(MPEG1WAVEFORMAT, fwHeadFlags) == 30, "MPEG1WAVEFORMAT layout");
static_assert(offsetof(MPEG1WAVEFORMAT, dwPTSLow) == 32, "MPEG1WAVEFORMAT layout");
static_assert(offsetof(MPEG1WAVEFORMAT, dwPTSHigh) == 36, "MPEG1WAVEFORMAT layout");

// 18 bytes of WAVEFORMATEX and 12 of its own fields.
static_assert(sizeof(MPEGLAYER3WAVEFORMAT) == 30, "MPEGLAYER3WAVEFORMAT is 30 bytes");
static_assert(offsetof(MPEGLAYER3WAVEFORMAT, wID) == 18, "MPEGLAYER3WAVEFORMAT layout");
static_assert(offsetof(MPEGLAYER3WAVEFORMAT, fdwFlags) == 20, "MPEGLAYER3WAVEFORMAT layout");
static_assert(offsetof(MPEGLAYER3WAVEFORMAT, nBlockSize) == 24, "MPEGLAYER3WAVEFORMAT layout");
static_assert(offsetof(MPEGLAYER3WAVEFORMAT, nCodecDelay) == 28, "MPEGLAYER3WAVEFORMAT layout");

// A peer compares these tags by value in wFormatTag, so a different definition in either build
// must not compile.
static_assert(WAVE_FORMAT_RAW_AAC1 == 0x00FF, "WAVE_FORMAT_RAW_AAC1");
static_assert(WAVE_FORMAT_UNKNOWN == 0x0000, "WAVE_FORMAT_UNKNOWN");
static_assert(WAVE_FORMAT_DVM == 0x2000, "WAVE_FORMAT_DVM");
static_assert(WAVE_FORMAT_OPUS == 0x704F, "WAVE_FORMAT_OPUS");
static_assert(WAVE_FORMAT_FLAC == 0xF1AC, "WAVE_FORMAT_FLAC");
