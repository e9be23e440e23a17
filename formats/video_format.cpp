// The video descriptor: reads the picture size from the first video tag's H.263
// picture header or VP6 intra-frame header, and offers VIDEOINFOHEADER media types.
#include "formats/video_format.h"

#include <cstring>

#include "com/dmx_trace.h"
#include "formats/avc_packet.h"
#include "formats/bit_reader.h"
#include "formats/ex_tag_header.h"

namespace {

constexpr LONG kCodecH263 = 2;
constexpr LONG kCodecScreen = 3;
constexpr LONG kCodecVp6 = 4;
constexpr LONG kCodecAvc = 7;

constexpr DWORD kFourccS263 = 0x33363253;  // "S263"
constexpr DWORD kFourccVp6f = 0x46365056;  // "VP6F"
constexpr DWORD kFourccAvc1 = 0x31435641;  // "AVC1"

// The VP6 version and profile byte this descriptor reads: version 8, profile 3,
// not interlaced.
constexpr DWORD kVp6VersionProfile = 0x46;

struct PictureSize {
    WORD width;
    WORD height;
};

// The fixed sizes of the H.263 picture size codes 2 to 6.
constexpr PictureSize kH263Sizes[] = {{352, 288}, {176, 144}, {128, 96}, {320, 240}, {160, 120}};

}  // namespace

void CFlvVideoFormat::Reset() {
    width_ = 1;
    height_ = 1;
    codecId_ = -1;
    exHeader_ = false;
    ex_.Reset();
    avgTimePerFrame_ = 0;
    avc_ = AvcConfigRecord{};
    avcStatus_ = S_OK;
}

#define RETURN_IF_NOT_OK(expr)       \
    do {                             \
        const HRESULT hr_ = (expr);  \
        if (hr_ != S_OK) return hr_; \
    } while (0)

namespace {

// The H.263 and VP6 headers are taken in four-byte words from the FLV video byte on
// (see CBitReader), each word as far as the header's fields reach.
constexpr size_t kWordBytes = 4;

}  // namespace

size_t CFlvVideoFormat::FormatBytes(const FlvTagHeader&, const BYTE* data, size_t size) const {
    if (data == nullptr || size == 0) return 1;
    if (IsExVideoByte(data[0])) return CExVideoStream::kMaxRecordBytes;
    switch (data[0] & 0x0F) {
    case kCodecH263: {
        // A start code (bits 8 to 24) other than 1 ends the header in the first word;
        // size code 1 (bits 38 to 40) takes it into the third.
        if (size < kWordBytes) return kWordBytes;
        const DWORD startCode =
            (static_cast<DWORD>(data[1]) << 9) | (static_cast<DWORD>(data[2]) << 1) | (data[3] >> 7);
        if (startCode != 1) return kWordBytes;
        if (size < 2 * kWordBytes) return 2 * kWordBytes;
        const DWORD sizeCode = ((data[4] & 0x03u) << 1) | (data[5] >> 7);
        return sizeCode == 1 ? 3 * kWordBytes : 2 * kWordBytes;
    }
    case kCodecVp6:
        // An inter frame (bit 16) or another version byte (bits 24 to 31) ends the
        // header in the first word.
        if (size < kWordBytes) return kWordBytes;
        return (data[2] & 0x80) != 0 || data[3] != kVp6VersionProfile ? kWordBytes : 2 * kWordBytes;
    case kCodecAvc:
        if (size < kAvcPacketHeaderBytes || data[1] != kAvcPacketSequenceHeader) return kAvcPacketHeaderBytes;
        return kAvcSequenceHeaderBytes;
    default:
        return kWordBytes;
    }
}

HRESULT CFlvVideoFormat::ReadFormat(const FlvTagHeader& header, const BYTE* data, size_t size, DWORD) {
    if (data == nullptr && size != 0) return E_POINTER;
    // After an Enhanced FLV first tag, the tags the scan hands over while the stream
    // is pending.
    if (exHeader_) return ex_.ReadScanTag(data, size, header.dataSize);
    // Fewer bytes than asked for: the end of the file cut the payload.
    const size_t asked = size == 0 ? kWordBytes : FormatBytes(header, data, size);
    const bool cut = size < (header.dataSize < asked ? header.dataSize : asked);
    CBitReader bits(data, size, cut ? header.dataSize : size);
    DWORD frameType = 0;
    DWORD codecId = 0;
    RETURN_IF_NOT_OK(bits.ReadBits(4, &frameType));
    RETURN_IF_NOT_OK(bits.ReadBits(4, &codecId));
    exHeader_ = IsExVideoByte(static_cast<BYTE>(frameType << 4));
    if (exHeader_) {
        codecId_ = -1;
        return ex_.ReadScanTag(data, size, header.dataSize);
    }
    codecId_ = static_cast<LONG>(codecId);
    switch (codecId_) {
    case kCodecH263:
        return ReadH263Header(bits);
    case kCodecVp6:
        return ReadVp6Header(bits);
    case kCodecScreen:
        return S_OK;  // no media type is offered for screen video
    case kCodecAvc:
        return ReadAvcFirstTag(header, data, size);
    default:
        return VFW_E_UNSUPPORTED_VIDEO;
    }
}

FlvStreamGap CFlvVideoFormat::Gap() const {
    if (exHeader_) {
        const FlvStreamGap gap = ex_.Gap();
        if (gap.reason != FlvNoPinReason::kNone || ex_.HasConfig()) return gap;
        // The file ended before the stream's configuration.
        return {FlvNoPinReason::kNoCodecConfig, {FlvCodecLabel::Kind::kFourcc, ex_.Fourcc()}};
    }
    const FlvCodecLabel label{FlvCodecLabel::Kind::kCodecId, static_cast<DWORD>(codecId_)};
    switch (codecId_) {
    case -1:
    case kCodecH263:
    case kCodecVp6:
        return {};
    case kCodecScreen:
        return {FlvNoPinReason::kScreenVideo, label};
    case kCodecAvc:
        return avcStatus_ == S_OK ? FlvStreamGap{} : FlvStreamGap{FlvNoPinReason::kNoAvcSequenceHeader, label};
    default:
        return {FlvNoPinReason::kUnsupportedCodec, label};
    }
}

// The picture header of FLV's H.263 variant: start code, version, temporal
// reference, then the picture size code and any explicit size.
HRESULT CFlvVideoFormat::ReadH263Header(CBitReader& bits) {
    DWORD value = 0;
    RETURN_IF_NOT_OK(bits.ReadBits(17, &value));
    if (value != 1) return VFW_E_INVALID_FILE_FORMAT;
    RETURN_IF_NOT_OK(bits.ReadBits(5, &value));  // version
    RETURN_IF_NOT_OK(bits.ReadBits(8, &value));  // temporal reference
    DWORD sizeCode = 0;
    RETURN_IF_NOT_OK(bits.ReadBits(3, &sizeCode));
    if (sizeCode == 0 || sizeCode == 1) {
        const int fieldBits = sizeCode == 0 ? 8 : 16;
        RETURN_IF_NOT_OK(bits.ReadBits(fieldBits, &value));
        width_ = static_cast<WORD>(value);
        RETURN_IF_NOT_OK(bits.ReadBits(fieldBits, &value));
        height_ = static_cast<WORD>(value);
        return S_OK;
    }
    if (sizeCode == 7) return VFW_E_INVALID_FILE_FORMAT;
    width_ = kH263Sizes[sizeCode - 2].width;
    height_ = kH263Sizes[sizeCode - 2].height;
    return S_OK;
}

// FLV's adjustment byte, then the VP6 frame header; only an intra frame carries the
// coded size in macroblocks.
HRESULT CFlvVideoFormat::ReadVp6Header(CBitReader& bits) {
    DWORD value = 0;
    RETURN_IF_NOT_OK(bits.ReadBits(8, &value));  // crop adjustment, not used
    RETURN_IF_NOT_OK(bits.ReadBits(1, &value));  // frame mode
    if (value == 1) return S_FALSE;              // an inter frame: no size here
    RETURN_IF_NOT_OK(bits.ReadBits(7, &value));  // quantizer, separated coefficients
    RETURN_IF_NOT_OK(bits.ReadBits(8, &value));
    if (value != kVp6VersionProfile) return VFW_E_INVALID_FILE_FORMAT;
    RETURN_IF_NOT_OK(bits.ReadBits(8, &value));  // macroblock rows
    height_ = static_cast<WORD>(value * 16);
    RETURN_IF_NOT_OK(bits.ReadBits(8, &value));  // macroblock columns
    width_ = static_cast<WORD>(value * 16);
    return S_OK;
}

// The first AVC tag must be the sequence header. Whatever is wrong with it is no
// failure of the scan: the status says it and the stream gets no media type.
HRESULT CFlvVideoFormat::ReadAvcFirstTag(const FlvTagHeader& header, const BYTE* data, size_t size) {
    AvcConfigRecord record;
    const HRESULT hr = ReadAvcSequenceHeader(header, data, size, &record);
    // A failure (out of memory) fails the scan; only a missing or malformed header
    // leaves the stream without a pin.
    if (FAILED(hr) && hr != VFW_E_INVALID_FILE_FORMAT) return hr;
    if (hr == S_FALSE) {
        DmxTrace("\n(FLVDmx)ReadFormat: no AVC sequence header before the first video data");
    } else if (hr != S_OK) {
        DmxTrace("\n(FLVDmx)ReadFormat: the AVC sequence header does not parse: 0x%08X", static_cast<unsigned>(hr));
    }
    // A cut or short header is as unusable as a malformed one.
    avcStatus_ = hr == S_OK ? S_OK : FAILED(hr) ? hr : VFW_E_INVALID_FILE_FORMAT;
    if (avcStatus_ != S_OK) return S_OK;
    avc_ = std::move(record);
    width_ = static_cast<WORD>(avc_.sps.width);
    height_ = static_cast<WORD>(avc_.sps.height);
    return S_OK;
}

HRESULT CFlvVideoFormat::GetMediaType(int index, AM_MEDIA_TYPE* mediaType) {
    if (index != 0) return VFW_S_NO_MORE_ITEMS;
    if (exHeader_) return GetExMediaType(mediaType);
    if (codecId_ == kCodecAvc) return avcStatus_ != S_OK ? avcStatus_ : GetAvcMediaType(avc_, mediaType);
    DWORD fourcc = 0;
    if (codecId_ == kCodecH263) {
        fourcc = kFourccS263;
    } else if (codecId_ == kCodecVp6) {
        fourcc = kFourccVp6f;
    } else {
        return VFW_E_UNSUPPORTED_VIDEO;
    }
    if (mediaType == nullptr) return E_POINTER;
    auto* info = static_cast<VIDEOINFOHEADER*>(CoTaskMemAlloc(sizeof(VIDEOINFOHEADER)));
    if (info == nullptr) return E_OUTOFMEMORY;
    std::memset(info, 0, sizeof(VIDEOINFOHEADER));
    info->AvgTimePerFrame = avgTimePerFrame_;
    info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info->bmiHeader.biWidth = width_;
    info->bmiHeader.biHeight = height_;
    info->bmiHeader.biPlanes = 1;
    info->bmiHeader.biBitCount = bitCount_;
    info->bmiHeader.biCompression = fourcc;

    std::memset(mediaType, 0, sizeof(AM_MEDIA_TYPE));
    mediaType->majortype = MEDIATYPE_Video;
    mediaType->subtype = FourccGuid(fourcc);
    mediaType->bFixedSizeSamples = TRUE;
    mediaType->bTemporalCompression = TRUE;
    mediaType->lSampleSize = 1;
    mediaType->formattype = FORMAT_VideoInfo;
    mediaType->cbFormat = sizeof(VIDEOINFOHEADER);
    mediaType->pbFormat = reinterpret_cast<BYTE*>(info);
    return S_OK;
}

namespace {

DWORD Gcd(DWORD a, DWORD b) {
    while (b != 0) {
        const DWORD t = a % b;
        a = b;
        b = t;
    }
    return a;
}

}  // namespace

// MPEG2VIDEOINFO with the parameter sets as the sequence header; the picture aspect
// ratio is the size times the sample aspect ratio, reduced.
HRESULT CFlvVideoFormat::GetAvcMediaType(const AvcConfigRecord& avc, AM_MEDIA_TYPE* mediaType) const {
    if (avc.parameterSets.empty()) return VFW_E_INVALID_FILE_FORMAT;
    if (mediaType == nullptr) return E_POINTER;
    const DWORD sequenceBytes = static_cast<DWORD>(avc.parameterSets.size());
    const ULONG size = offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + sequenceBytes;
    auto* info =
        static_cast<MPEG2VIDEOINFO*>(CoTaskMemAlloc(size < sizeof(MPEG2VIDEOINFO) ? sizeof(MPEG2VIDEOINFO) : size));
    if (info == nullptr) return E_OUTOFMEMORY;
    std::memset(info, 0, size < sizeof(MPEG2VIDEOINFO) ? sizeof(MPEG2VIDEOINFO) : size);
    VIDEOINFOHEADER2& hdr = info->hdr;
    hdr.AvgTimePerFrame = avgTimePerFrame_;
    const ULONGLONG sarW = avc.sps.sarWidth != 0 ? avc.sps.sarWidth : 1;
    const ULONGLONG sarH = avc.sps.sarHeight != 0 ? avc.sps.sarHeight : 1;
    const WORD width = static_cast<WORD>(avc.sps.width);  // at most 16384
    const WORD height = static_cast<WORD>(avc.sps.height);
    const ULONGLONG x = width * sarW;
    const ULONGLONG y = height * sarH;
    const DWORD g = Gcd(static_cast<DWORD>(x), static_cast<DWORD>(y));  // both below 2^30
    hdr.dwPictAspectRatioX = g == 0 ? 1 : static_cast<DWORD>(x / g);
    hdr.dwPictAspectRatioY = g == 0 ? 1 : static_cast<DWORD>(y / g);
    hdr.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    hdr.bmiHeader.biWidth = width;
    hdr.bmiHeader.biHeight = height;
    hdr.bmiHeader.biPlanes = 1;
    hdr.bmiHeader.biBitCount = bitCount_;
    hdr.bmiHeader.biCompression = kFourccAvc1;
    info->dwProfile = avc.profile;
    info->dwLevel = avc.level;
    info->dwFlags = avc.nalLengthSize;
    info->cbSequenceHeader = sequenceBytes;
    std::memcpy(info->dwSequenceHeader, avc.parameterSets.data(), sequenceBytes);

    std::memset(mediaType, 0, sizeof(AM_MEDIA_TYPE));
    mediaType->majortype = MEDIATYPE_Video;
    mediaType->subtype = MEDIASUBTYPE_AVC1;
    mediaType->bFixedSizeSamples = FALSE;
    mediaType->bTemporalCompression = TRUE;
    mediaType->lSampleSize = 0;
    mediaType->formattype = FORMAT_MPEG2Video;
    mediaType->cbFormat = size;
    mediaType->pbFormat = reinterpret_cast<BYTE*>(info);
    return S_OK;
}

size_t CFlvVideoFormat::TagBytes() const {
    if (exHeader_) return CExVideoStream::kTagBytes;
    return codecId_ == kCodecAvc ? kAvcPacketHeaderBytes : 0;
}

HRESULT CFlvVideoFormat::DescribeTag(const FlvTagHeader& header, const BYTE* data, size_t size, FlvTagSample* sample) {
    if (sample == nullptr) return E_POINTER;
    if (exHeader_) return ex_.DescribeTag(header, data, size, sample);
    *sample = FlvTagSample{};
    if (codecId_ == kCodecVp6) sample->leftOut = 2;
    if (codecId_ != kCodecAvc) return S_OK;
    AvcPacketHeader packet;
    const HRESULT hr = ReadAvcPacketHeader(header, data, size, &packet);
    if (FAILED(hr)) return hr;
    sample->leftOut = static_cast<LONG>(kAvcPacketHeaderBytes);
    sample->deliver = hr == S_OK && packet.packetType == kAvcPacketNalUnits;
    sample->describesFormat = hr == S_OK && packet.packetType == kAvcPacketSequenceHeader;
    sample->compositionMs = sample->deliver ? packet.compositionMs : 0;
    return S_OK;
}

HRESULT CFlvVideoFormat::MediaTypeOfTag(const FlvTagHeader& header, const BYTE* data, size_t size,
                                        AM_MEDIA_TYPE* mediaType) {
    if (exHeader_) return ExMediaTypeOfTag(header, data, size, mediaType);
    if (codecId_ != kCodecAvc) return E_NOTIMPL;
    AvcConfigRecord record;
    const HRESULT hr = ReadAvcSequenceHeader(header, data, size, &record);
    if (hr != S_OK) return FAILED(hr) ? hr : VFW_E_INVALID_FILE_FORMAT;
    return GetAvcMediaType(record, mediaType);
}

// Six bytes per pixel (24 bits, twice). A 16-bit custom H.263 size could take this
// past 32 bits, so it is worked out in 64 bits and bounded by kFlvMaxSampleSize. An
// Enhanced FLV stream whose size is still unknown (a VP9 stream that began without a
// key frame) gets kExUnknownSizeSampleBytes.
LONG CFlvVideoFormat::MaxSampleSize() {
    const ULONGLONG size = static_cast<ULONGLONG>(Width()) * Height() * bitCount_ / 8 * 2;
    if (exHeader_ && size == 0) return kExUnknownSizeSampleBytes;
    return size > kFlvMaxSampleSize ? kFlvMaxSampleSize : static_cast<LONG>(size);
}

WORD CFlvVideoFormat::Width() const {
    if (!exHeader_) return width_;
    return static_cast<WORD>(ex_.IsAvc() ? ex_.AvcRecord().sps.width : ex_.Config().width);
}

WORD CFlvVideoFormat::Height() const {
    if (!exHeader_) return height_;
    return static_cast<WORD>(ex_.IsAvc() ? ex_.AvcRecord().sps.height : ex_.Config().height);
}

// A codec or multitrack layout this system does not know is unsupported video; a
// known codec without a configuration that parses is a damaged stream, as an H.264
// stream without its sequence header is.
HRESULT CFlvVideoFormat::GetExMediaType(AM_MEDIA_TYPE* mediaType) const {
    if (!ex_.HasConfig()) {
        const FlvNoPinReason reason = Gap().reason;
        return reason == FlvNoPinReason::kUnsupportedCodec || reason == FlvNoPinReason::kUnknownPacketType
                   ? VFW_E_UNSUPPORTED_VIDEO
                   : VFW_E_INVALID_FILE_FORMAT;
    }
    if (ex_.IsAvc()) return GetAvcMediaType(ex_.AvcRecord(), mediaType);
    return ExVideoMediaType(ex_.Config(), avgTimePerFrame_, mediaType);
}

HRESULT CFlvVideoFormat::ExMediaTypeOfTag(const FlvTagHeader& header, const BYTE* data, size_t size,
                                          AM_MEDIA_TYPE* mediaType) const {
    ExVideoConfig config;
    AvcConfigRecord avc;
    const HRESULT hr = ex_.ConfigOfTag(data, size, header.dataSize, &config, &avc);
    if (hr != S_OK) return hr;
    if (ex_.IsAvc()) return GetAvcMediaType(avc, mediaType);
    return ExVideoMediaType(config, avgTimePerFrame_, mediaType);
}
