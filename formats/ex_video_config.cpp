/*
 * Turns a codec configuration record into an ExVideoConfig and that into a DirectShow media type.
 * ReadExVideoConfig picks a parser by FourCC and copies its results into one common structure, so
 * the later steps need not know the record layouts. Between the two, ReadExVideoFrameSize can add
 * a picture size and ApplyColorInfo a colour; both work on a configuration already read, since
 * they depend on its fourcc and colourFromRecord. ExVideoMediaType then allocates a format block,
 * with the shared header filled by FillHeader and the codec data copied in behind the fixed
 * fields.
 */
#include "formats/ex_video_config.h"

#include <cstring>
#include <new>

#include "formats/av1_config_record.h"
#include "formats/ex_tag_header.h"
#include "formats/hevc_config_record.h"
#include "formats/stream_format.h"
#include "formats/vp_config_record.h"

namespace {

// Goes into biBitCount for every codec here, whatever bit depth the stream's colour has.
constexpr WORD kBitCount = 24;

// The parameter sets are moved out of the local record, not copied. nalLengthSize is kept because
// HevcMediaType passes it on as dwFlags.
HRESULT ReadHevc(const BYTE* record, size_t size, ExVideoConfig* out) {
    HevcConfigRecord hevc;
    const HRESULT hr = ReadHevcConfigRecord(record, size, &hevc);
    if (hr != S_OK) return hr;
    out->profile = hevc.profile;
    out->level = hevc.level;
    out->width = hevc.sps.width;
    out->height = hevc.sps.height;
    out->sarWidth = hevc.sps.sarWidth;
    out->sarHeight = hevc.sps.sarHeight;
    out->nalLengthSize = hevc.nalLengthSize;
    out->colour = hevc.sps.colour;
    out->codecData = std::move(hevc.parameterSets);
    return S_OK;
}

// The sample aspect ratio keeps its default 0, which FillHeader treats as square. The whole record
// becomes the codec data.
HRESULT ReadAv1(const BYTE* record, size_t size, ExVideoConfig* out) {
    Av1ConfigRecord av1;
    const HRESULT hr = ReadAv1ConfigRecord(record, size, &av1);
    if (hr != S_OK) return hr;
    out->profile = av1.profile;
    out->level = av1.level;
    out->width = av1.width;
    out->height = av1.height;
    out->colour = av1.colour;
    out->codecData = std::move(av1.bytes);
    return S_OK;
}

// Serves VP9 and VP8 alike. Width and height stay 0 here, and ReadExVideoFrameSize fills them from
// a frame later.
HRESULT ReadVp(const BYTE* record, size_t size, ExVideoConfig* out) {
    VpConfigRecord vp;
    const HRESULT hr = ReadVpConfigRecord(record, size, &vp);
    if (hr != S_OK) return hr;
    out->profile = vp.profile;
    out->level = vp.level;
    out->colour = vp.colour;
    out->codecData = std::move(vp.bytes);
    return S_OK;
}

// Maps the FLV FourCC to the subtype's, which differs in both spelling and byte order. The result
// 0 means "no media type", and both IsPlayableExVideoFourcc and ExVideoMediaType test for it. AVC
// also gives 0, as its type is built elsewhere.
DWORD SubtypeFourcc(DWORD fourcc) {
    switch (fourcc) {
    case kFlvFourccHevc:
        return kSubtypeFourccHevc;
    case kFlvFourccAv1:
        return kSubtypeFourccAv1;
    case kFlvFourccVp9:
        return kSubtypeFourccVp9;
    case kFlvFourccVp8:
        return kSubtypeFourccVp8;
    default:
        return 0;
    }
}

// Euclid's algorithm: for 160 and 120 the remainders are 40, then 0, so the result is 40. With one
// argument 0 it returns the other, and it gives 0 only when both are 0.
DWORD Gcd(DWORD a, DWORD b) {
    while (b != 0) {
        const DWORD t = a % b;
        a = b;
        b = t;
    }
    return a;
}

// The picture, its aspect ratio (size times sample aspect, reduced) and colour.
void FillHeader(const ExVideoConfig& c, DWORD compression, REFERENCE_TIME avgTimePerFrame, VIDEOINFOHEADER2* hdr) {
    hdr->AvgTimePerFrame = avgTimePerFrame;
    // Widened before the multiplication so the product is not formed in 32 bits. An unknown ratio
    // side of 0 counts as 1, or it would wipe out the picture's side.
    const ULONGLONG x = static_cast<ULONGLONG>(c.width) * (c.sarWidth != 0 ? c.sarWidth : 1);
    const ULONGLONG y = static_cast<ULONGLONG>(c.height) * (c.sarHeight != 0 ? c.sarHeight : 1);
    // Sides below 2^16 and ratios below 2^16: both below 2^32.
    const DWORD g = Gcd(static_cast<DWORD>(x), static_cast<DWORD>(y));
    // 720x576 with samples of 16:15 gives 11520 and 8640, whose divisor 2880 reduces them to 4:3.
    // With no size known both products are 0, and 1:1 is written instead of dividing by zero.
    hdr->dwPictAspectRatioX = g == 0 ? 1 : static_cast<DWORD>(x / g);
    hdr->dwPictAspectRatioY = g == 0 ? 1 : static_cast<DWORD>(y / g);
    hdr->dwControlFlags = VideoColourControlFlags(c.colour);
    hdr->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    hdr->bmiHeader.biWidth = static_cast<LONG>(c.width);
    hdr->bmiHeader.biHeight = static_cast<LONG>(c.height);
    hdr->bmiHeader.biPlanes = 1;
    hdr->bmiHeader.biBitCount = kBitCount;
    hdr->bmiHeader.biCompression = compression;
}

// Hands the format block to mediaType, whose owner must release it with CoTaskMemFree. Earlier
// contents are overwritten without being released, so mediaType must not hold a block of its own
// on entry.
void FillMediaType(DWORD compression, const GUID& formatType, ULONG size, BYTE* block, AM_MEDIA_TYPE* mediaType) {
    std::memset(mediaType, 0, sizeof(AM_MEDIA_TYPE));
    mediaType->majortype = MEDIATYPE_Video;
    mediaType->subtype = FourccGuid(compression);
    // Compressed frames vary in length, so no fixed sample size is given, and they may depend on
    // earlier frames.
    mediaType->bFixedSizeSamples = FALSE;
    mediaType->bTemporalCompression = TRUE;
    mediaType->lSampleSize = 0;
    mediaType->formattype = formatType;
    mediaType->cbFormat = size;
    mediaType->pbFormat = block;
}

HRESULT HevcMediaType(const ExVideoConfig& c, REFERENCE_TIME avgTimePerFrame, AM_MEDIA_TYPE* mediaType) {
    const DWORD sequenceBytes = static_cast<DWORD>(c.codecData.size());
    // Counted from the start of dwSequenceHeader, not from sizeof, because that array is declared
    // with one element and the parameter sets begin inside it.
    const ULONG size = static_cast<ULONG>(offsetof(MPEG2VIDEOINFO, dwSequenceHeader)) + sequenceBytes;
    // A sequence header shorter than the declared array would make the block smaller than the
    // structure written through info. The allocation is then raised to the full structure, while
    // cbFormat still reports the exact length.
    const ULONG allocated = size < sizeof(MPEG2VIDEOINFO) ? static_cast<ULONG>(sizeof(MPEG2VIDEOINFO)) : size;
    auto* info = static_cast<MPEG2VIDEOINFO*>(CoTaskMemAlloc(allocated));
    if (info == nullptr) return E_OUTOFMEMORY;
    // Fields not set below, such as the source and target rectangles, have to read as zero.
    std::memset(info, 0, allocated);
    FillHeader(c, kSubtypeFourccHevc, avgTimePerFrame, &info->hdr);
    info->dwProfile = c.profile;
    info->dwLevel = c.level;
    info->dwFlags = c.nalLengthSize;
    info->cbSequenceHeader = sequenceBytes;
    std::memcpy(info->dwSequenceHeader, c.codecData.data(), sequenceBytes);
    FillMediaType(kSubtypeFourccHevc, FORMAT_MPEG2Video, size, reinterpret_cast<BYTE*>(info), mediaType);
    return S_OK;
}

HRESULT RecordMediaType(const ExVideoConfig& c, DWORD compression, REFERENCE_TIME avgTimePerFrame,
                        AM_MEDIA_TYPE* mediaType) {
    // Here the record follows the complete VIDEOINFOHEADER2, so no minimum is needed. The header
    // has no field for the record's length: a reader gets it as cbFormat minus
    // sizeof(VIDEOINFOHEADER2).
    const ULONG size = static_cast<ULONG>(sizeof(VIDEOINFOHEADER2) + c.codecData.size());
    auto* block = static_cast<BYTE*>(CoTaskMemAlloc(size));
    if (block == nullptr) return E_OUTOFMEMORY;
    std::memset(block, 0, size);
    FillHeader(c, compression, avgTimePerFrame, reinterpret_cast<VIDEOINFOHEADER2*>(block));
    std::memcpy(block + sizeof(VIDEOINFOHEADER2), c.codecData.data(), c.codecData.size());
    FillMediaType(compression, FORMAT_VideoInfo2, size, block, mediaType);
    return S_OK;
}

}  // namespace

// AVC is named separately because SubtypeFourcc knows no subtype for it.
bool IsPlayableExVideoFourcc(DWORD fourcc) { return fourcc == kFlvFourccAvc || SubtypeFourcc(fourcc) != 0; }

HRESULT ReadExVideoConfig(DWORD fourcc, const BYTE* record, size_t size, ExVideoConfig* config) {
    if (config == nullptr) return E_POINTER;
    // Parsing fills a local object, so a failure halfway leaves the caller's configuration as it
    // was.
    ExVideoConfig out;
    out.fourcc = fourcc;
    // Stays in force when none of the FourCC tests below matches; the record is then not looked
    // at.
    HRESULT hr = VFW_E_UNSUPPORTED_VIDEO;
    try {
        if (fourcc == kFlvFourccHevc) hr = ReadHevc(record, size, &out);
        if (fourcc == kFlvFourccAv1) hr = ReadAv1(record, size, &out);
        if (fourcc == kFlvFourccVp9 || fourcc == kFlvFourccVp8) hr = ReadVp(record, size, &out);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    if (hr != S_OK) return hr;
    // Records where the colour came from before ApplyColorInfo can set described itself. Without
    // this, a later colorInfo could not be told from the record's own description.
    out.colourFromRecord = out.colour.described;
    *config = std::move(out);
    return S_OK;
}

HRESULT ReadExVideoFrameSize(const BYTE* frame, size_t size, ExVideoConfig* config) {
    if (config == nullptr) return E_POINTER;
    DWORD width = 0;
    DWORD height = 0;
    // The answer for codecs other than VP8 and VP9, whose size is left alone.
    HRESULT hr = S_FALSE;
    if (config->fourcc == kFlvFourccVp9) hr = ReadVp9FrameSize(frame, size, &width, &height);
    if (config->fourcc == kFlvFourccVp8) hr = ReadVp8FrameSize(frame, size, &width, &height);
    if (hr != S_OK) return hr;
    config->width = width;
    config->height = height;
    return S_OK;
}

void ApplyColorInfo(const VideoColour& colorInfo, ExVideoConfig* config) {
    // A description in the record wins over colorInfo as a whole, range included.
    if (config->colourFromRecord) return;
    const DWORD bitDepth = config->colour.bitDepth;
    if (colorInfo.described) {
        config->colour.described = true;
        config->colour.primaries = colorInfo.primaries;
        config->colour.transfer = colorInfo.transfer;
        config->colour.matrix = colorInfo.matrix;
    }
    // The range is handled apart from the code points: a record may give a range without
    // describing the colour, and that range is kept.
    if (colorInfo.rangeGiven && !config->colour.rangeGiven) {
        config->colour.rangeGiven = true;
        config->colour.fullRange = colorInfo.fullRange;
    }
    config->colour.bitDepth = bitDepth;
}

HRESULT ExVideoMediaType(const ExVideoConfig& config, REFERENCE_TIME avgTimePerFrame, AM_MEDIA_TYPE* mediaType) {
    if (mediaType == nullptr) return E_POINTER;
    // Checked before the codec data, so a FourCC without a type is reported as unsupported even
    // when its configuration is empty.
    const DWORD compression = SubtypeFourcc(config.fourcc);
    if (compression == 0) return VFW_E_UNSUPPORTED_VIDEO;
    if (config.codecData.empty()) return VFW_E_INVALID_FILE_FORMAT;
    if (config.fourcc == kFlvFourccHevc) return HevcMediaType(config, avgTimePerFrame, mediaType);
    return RecordMediaType(config, compression, avgTimePerFrame, mediaType);
}
