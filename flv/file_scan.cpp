// The scan at connection. It walks the tags from the first one for as long as
// something is still pending (a codec header, the duration, the frame rate
// measurement) and never past the available length.
//
// The header's stream flags are a hint, as players take them: RTMP dumpers mark only
// the stream of the first tag. A stream the header does not announce is described
// from the first tag of it the walk meets, and from then on is pending as an
// announced one is. The walk goes on to look for such a stream only over the first
// kLookTags tags and kLookBytes bytes after the data offset, whichever ends first:
// a writer that interleaves its streams puts the first tag of each there (64 tags are
// over a second of sound or two of pictures, and the bytes bound the reads when the
// tags are large), and a file whose header is right walks no further than before
// but for that short stretch when it announces only one stream.
#include "flv/file_scan.h"

#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "flv/amf_parser.h"
#include "flv/color_info.h"
#include "flv/format_reads.h"
#include "flv/last_tag.h"
#include "formats/ex_tag_header.h"

namespace {

// What the walk still waits for; it ends when none is left.
enum Pending : DWORD {
    kPendingAudioFormat = 0x01,
    kPendingDuration = 0x02,
    kPendingVideoFormat = 0x04,
    kPendingFirstVideo = 0x08,  // the first video tag is passed over by the measurement
    kPendingFrameTime = 0x10,
    kPendingFirstAudio = 0x20,
    kPendingLookVideo = 0x40,  // a stream the header does not announce, looked for
    kPendingLookAudio = 0x80,
};
constexpr DWORD kPendingLook = kPendingLookVideo | kPendingLookAudio;

// The stretch at the start over which the walk looks for unannounced streams.
constexpr LONGLONG kLookTags = 64;
constexpr LONGLONG kLookBytes = 1 << 20;

// The frame measurement ends once the counted video tags span more than this.
constexpr DWORD kMeasureSpanMs = 10000;
// 33.3333 ms, for a file with fewer than two counted video tags.
constexpr REFERENCE_TIME kDefaultFrameTime = 333333;

// ReadFileHeader tests the signature, the flags and the data offset in this order,
// each once its bytes are read; any other answer is a failed or short read.
FlvRefusal HeaderRefusal(const FlvFileHeader& header, HRESULT hr) {
    if (hr != VFW_E_INVALID_FILE_FORMAT) return FlvRefusal::kHeaderUnreadable;
    if (std::memcmp(header.signature, "FLV", 3) != 0) return FlvRefusal::kNoFlvSignature;
    if ((header.flags & (kFlvFlagVideo | kFlvFlagAudio)) == 0) return FlvRefusal::kNoStreamsAnnounced;
    return FlvRefusal::kDataOffsetTooSmall;
}

// The first video tag's ReadFormat answers but S_OK and VFW_E_UNSUPPORTED_VIDEO. A
// short read (S_FALSE) is a tag cut by the end of the file; otherwise S_FALSE is the
// VP6 reader's answer to an inter frame.
FlvRefusal VideoRefusal(HRESULT hr, bool tagCut) {
    if (hr == S_FORMAT_INCOMPLETE || (hr == S_FALSE && tagCut)) return FlvRefusal::kVideoHeaderCut;
    if (hr == S_FALSE) return FlvRefusal::kVp6FirstNotIntra;
    if (hr == VFW_E_INVALID_FILE_FORMAT) return FlvRefusal::kVideoHeaderInvalid;
    return FlvRefusal::kVideoHeaderUnreadable;
}

class CScan {
public:
    CScan(IAsyncReader* source, const FlvScanTargets& targets) : source_(source), t_(targets) {}
    HRESULT Run();

private:
    HRESULT Walk();
    HRESULT OnTag(LONGLONG tagPos, const FlvTagHeader& tag);
    void OnScript(LONGLONG tagPos, const FlvTagHeader& tag);
    HRESULT OnVideo(LONGLONG tagPos, const FlvTagHeader& tag);
    HRESULT OnExVideo(LONGLONG tagPos, const FlvTagHeader& tag);
    HRESULT ReadExColorInfo(LONGLONG tagPos, const FlvTagHeader& tag);
    HRESULT OnAudio(LONGLONG tagPos, const FlvTagHeader& tag);
    HRESULT ReadExAudio(LONGLONG tagPos, const FlvTagHeader& tag);
    void MeasureFrame(DWORD timestamp);
    bool CarriesAFrame(LONGLONG tagPos, const FlvTagHeader& tag);
    // Signed: negative when the timestamp lies before the first counted one.
    LONGLONG SpanFromFirst(DWORD timestamp) const {
        return static_cast<LONGLONG>(timestamp) - static_cast<LONGLONG>(firstCounted_);
    }
    void KeepLargestTimestamp(DWORD timestamp);
    void Index(LONGLONG tagPos, const FlvTagHeader& tag);
    void Finish();
    void KeepContentEnd();
    void TakeOn(BYTE flag);
    HRESULT Refuse(FlvRefusal reason, HRESULT hr);

    IAsyncReader* source_;  // not owned; the caller holds a reference for the call
    const FlvScanTargets& t_;
    CFlvReader reader_;
    DWORD pending_ = kPendingDuration;
    DWORD firstCounted_ = 0xFFFFFFFFu;
    DWORD lastCounted_ = 0xFFFFFFFFu;
    LONG counted_ = 0;
    FlvTagHeader firstAudio_ = {};
    LONGLONG firstAudioPos_ = 0;
    bool exAudio_ = false;  // the first audio tag has Enhanced FLV's extended header
    LONGLONG videoTags_ = 0;
    LONGLONG audioTags_ = 0;
};

HRESULT CScan::Run() {
    FlvFileInfo& info = *t_.info;
    info = FlvFileInfo{};
    t_.video->Reset();
    t_.audio->Reset();
    // An estimated length (data still arriving) is no length to scan against.
    if (source_->Length(&info.totalLength, &info.availableLength) != S_OK) {
        return Refuse(FlvRefusal::kLengthNotExact, VFW_E_INVALID_FILE_FORMAT);
    }
    reader_.Attach(source_, t_.links);
    const HRESULT header = reader_.ReadFileHeader(&info.header);
    if (header != S_OK) return Refuse(HeaderRefusal(info.header, header), VFW_E_INVALID_FILE_FORMAT);
    pending_ |= kPendingLook;
    if (info.header.flags & kFlvFlagAudio) TakeOn(kFlvFlagAudio);
    if (info.header.flags & kFlvFlagVideo) TakeOn(kFlvFlagVideo);
    const HRESULT hr = Walk();
    if (hr != S_OK) return hr;
    Finish();
    KeepContentEnd();
    return S_OK;
}

// The duration is never short of the content: metadata writers put the last video
// time there, and sound (or anything appended later) runs on past it. Where the end
// of the file does not lead to its last tag, the duration stays as found.
void CScan::KeepContentEnd() {
    LONGLONG endMs = 0;
    if (FindLastTagEnd(reader_, &endMs) == S_OK && endMs > t_.info->durationMs) t_.info->durationMs = endMs;
}

HRESULT CScan::Walk() {
    LONGLONG tagPos = t_.info->header.dataOffset;
    LONGLONG previousPos = 0;
    DWORD expected = 0;
    LONGLONG walked = 0;
    while (tagPos < t_.info->availableLength) {
        if (walked == kLookTags || tagPos - t_.info->header.dataOffset >= kLookBytes) pending_ &= ~kPendingLook;
        if (pending_ == 0) break;
        ++walked;
        FlvTagHeader tag;
        if (reader_.ReadTagHeader(tagPos, &tag) != S_OK) break;
        if (expected != 0 && tag.backPointer != 0 && tag.backPointer != expected) {
            return Refuse(FlvRefusal::kBackPointerMismatch, VFW_E_INVALID_FILE_FORMAT);
        }
        // A back-pointer that is wrong after script data, or 0, gets a link to the
        // tag that truly comes before; a link that cannot be recorded is not fatal.
        if (previousPos != 0 && CFlvReader::PrevTagPos(tagPos, tag) != previousPos) {
            t_.links->Insert(previousPos, tagPos);
        }
        Index(tagPos, tag);
        const HRESULT hr = OnTag(tagPos, tag);
        if (hr != S_OK) return hr;
        previousPos = tagPos;
        tagPos = CFlvReader::NextTagPos(tagPos, tag);
        expected = tag.tagType == kFlvTagScript ? 0 : tag.dataSize + 11;
    }
    return S_OK;
}

HRESULT CScan::OnTag(LONGLONG tagPos, const FlvTagHeader& tag) {
    switch (tag.tagType) {
    case kFlvTagScript:
        OnScript(tagPos, tag);
        return S_OK;
    case kFlvTagVideo:
        return OnVideo(tagPos, tag);
    case kFlvTagAudio:
        return OnAudio(tagPos, tag);
    default:
        return S_OK;
    }
}

// Every script-data tag is read; a later non-zero duration replaces an earlier one.
void CScan::OnScript(LONGLONG tagPos, const FlvTagHeader& tag) {
    DWORD durationMs = 0;
    std::vector<FlvKeyframe> keyframes;
    bool found = false;
    ReadScriptDuration(reader_, tagPos, tag, &durationMs, t_.videoIndex != nullptr ? &keyframes : nullptr, &found,
                       &t_.info->metadata);
    // A later index replaces an earlier one, as a later duration does.
    if (found) t_.videoIndex->SetKeyframes(std::move(keyframes));
    if (durationMs != 0) {
        t_.info->durationMs = durationMs;
        pending_ &= ~kPendingDuration;
    }
}

// Makes a stream pending: from the header's flags, or at its first tag where the
// header does not announce it.
void CScan::TakeOn(BYTE flag) {
    if (flag == kFlvFlagVideo) {
        pending_ = (pending_ & ~kPendingLookVideo) | kPendingVideoFormat | kPendingFirstVideo | kPendingFrameTime;
    } else {
        pending_ = (pending_ & ~kPendingLookAudio) | kPendingAudioFormat | kPendingFirstAudio;
    }
}

HRESULT CScan::OnVideo(LONGLONG tagPos, const FlvTagHeader& tag) {
    if (!(t_.info->streamFlags & kFlvFlagVideo) && !(t_.info->header.flags & kFlvFlagVideo)) TakeOn(kFlvFlagVideo);
    t_.info->streamFlags |= kFlvFlagVideo;
    KeepLargestTimestamp(tag.timestamp);
    if ((pending_ & kPendingFrameTime) && CarriesAFrame(tagPos, tag)) MeasureFrame(tag.timestamp);
    if (!(pending_ & kPendingVideoFormat)) return S_OK;
    if (t_.video->ExPending()) return OnExVideo(tagPos, tag);
    pending_ &= ~kPendingVideoFormat;
    const HRESULT hr = ReadTagFormat(reader_, *t_.video, tagPos, tag, 0);
    // An Enhanced FLV stream takes the tags that follow until it has what it needs.
    if (hr == S_OK && t_.video->ExPending()) pending_ |= kPendingVideoFormat;
    // A codec the descriptor does not know leaves the stream without a pin, and the
    // walk goes on for the other stream.
    if (hr == S_OK || hr == VFW_E_UNSUPPORTED_VIDEO) return S_OK;
    const bool cut = CFlvReader::NextTagPos(tagPos, tag) > t_.info->availableLength;
    return Refuse(VideoRefusal(hr, cut), VFW_E_INVALID_FILE_FORMAT);
}

// The tags after an Enhanced FLV stream's first: a Metadata packet's colorInfo goes to
// the descriptor from here (the AMF parser is this layer's), every other tag through
// ReadFormat. Nothing in them refuses the file.
HRESULT CScan::OnExVideo(LONGLONG tagPos, const FlvTagHeader& tag) {
    HRESULT hr = ReadExColorInfo(tagPos, tag);
    if (hr == S_FALSE) hr = ReadTagFormat(reader_, *t_.video, tagPos, tag, 0);
    if (!t_.video->ExPending()) pending_ &= ~kPendingVideoFormat;
    return FAILED(hr) && hr != E_OUTOFMEMORY ? S_OK : hr;
}

// S_OK when the tag was a Metadata packet (its colorInfo, if any, given to the video
// descriptor); S_FALSE for any other tag; E_OUTOFMEMORY.
HRESULT CScan::ReadExColorInfo(LONGLONG tagPos, const FlvTagHeader& tag) {
    BYTE head[16] = {};
    DWORD count = 0;
    const DWORD headBytes = tag.dataSize < sizeof head ? tag.dataSize : static_cast<DWORD>(sizeof head);
    if (FAILED(reader_.ReadPayload(tagPos, tag, head, headBytes, 0, &count))) return S_FALSE;
    ExTagHeader ex;
    if (ReadExVideoHeader(head, count, &ex) != S_OK || ex.packetType != kExVideoMetadata) return S_FALSE;
    // colorInfo takes a few hundred bytes; more is not read.
    constexpr DWORD kMaxMetadataBytes = 0x10000;
    const DWORD length = tag.dataSize < kMaxMetadataBytes ? tag.dataSize : kMaxMetadataBytes;
    std::unique_ptr<BYTE[]> payload(new (std::nothrow) BYTE[length]());
    if (!payload) return E_OUTOFMEMORY;
    if (FAILED(reader_.ReadPayload(tagPos, tag, payload.get(), length, 0, &count)) || count < ex.bodyOffset) {
        return S_OK;
    }
    VideoColour colour;
    if (ReadColorInfo(payload.get() + ex.bodyOffset, count - ex.bodyOffset, &colour) == S_OK) {
        t_.video->SetExColorInfo(colour);
    }
    return S_OK;
}

// Whether the video tag becomes a sample: codec configs and end markers (AVC) are
// no frames. The first video tag, read before the format is known, counts.
bool CScan::CarriesAFrame(LONGLONG tagPos, const FlvTagHeader& tag) {
    if ((pending_ & kPendingVideoFormat) && !t_.video->ExPending()) return true;
    FlvTagSample sample;
    return DescribeTagAt(reader_, *t_.video, tagPos, tag, &sample) != S_OK || sample.deliver;
}

// The mean interval between video tags from the second one on, over the first
// stretch longer than kMeasureSpanMs.
void CScan::MeasureFrame(DWORD timestamp) {
    if (pending_ & kPendingFirstVideo) {
        pending_ &= ~kPendingFirstVideo;
        return;
    }
    lastCounted_ = timestamp;
    if (firstCounted_ == 0xFFFFFFFFu) {
        firstCounted_ = timestamp;
    } else if (SpanFromFirst(timestamp) > kMeasureSpanMs) {
        t_.info->avgTimePerFrame = SpanFromFirst(timestamp) * 10000 / counted_;
        pending_ &= ~kPendingFrameTime;
    }
    ++counted_;
}

HRESULT CScan::OnAudio(LONGLONG tagPos, const FlvTagHeader& tag) {
    if (!(t_.info->streamFlags & kFlvFlagAudio) && !(t_.info->header.flags & kFlvFlagAudio)) TakeOn(kFlvFlagAudio);
    t_.info->streamFlags |= kFlvFlagAudio;
    KeepLargestTimestamp(tag.timestamp);
    if (!(pending_ & kPendingAudioFormat)) return S_OK;
    if (pending_ & kPendingFirstAudio) {
        firstAudio_ = tag;
        firstAudioPos_ = tagPos;
        pending_ &= ~kPendingFirstAudio;
        BYTE first = 0;
        exAudio_ = tag.dataSize > 0 && reader_.Window().Read(tagPos + kFlvTagPayloadOffset, 1, &first) == S_OK &&
                   IsExAudioByte(first);
        if (!exAudio_) return S_OK;
    }
    if (exAudio_) return ReadExAudio(tagPos, tag);
    // The first audio tag, with the time from it to this tag as its duration: an
    // incomplete answer is asked again at the next audio tag with a longer span.
    const HRESULT hr =
        ReadTagFormat(reader_, *t_.audio, firstAudioPos_, firstAudio_, tag.timestamp - firstAudio_.timestamp);
    if (hr == S_OK || hr == VFW_E_UNSUPPORTED_AUDIO) {
        pending_ &= ~kPendingAudioFormat;
        return S_OK;
    }
    if (hr == S_FORMAT_INCOMPLETE) return S_OK;
    // A short read (S_FALSE) is a failed read too, not a settled format.
    return Refuse(FlvRefusal::kAudioTagUnreadable, FAILED(hr) ? hr : VFW_E_INVALID_FILE_FORMAT);
}

// Enhanced FLV audio describes its track in a tag of its own (its SequenceStart, or
// its first frames for codecs without one), not necessarily the first: each audio
// tag is offered until one describes it or shows that no pin can carry it.
HRESULT CScan::ReadExAudio(LONGLONG tagPos, const FlvTagHeader& tag) {
    const HRESULT hr = ReadTagFormat(reader_, *t_.audio, tagPos, tag, 0);
    if (hr == S_FORMAT_INCOMPLETE) return S_OK;
    if (hr == S_OK || hr == VFW_E_UNSUPPORTED_AUDIO) {
        pending_ &= ~kPendingAudioFormat;
        return S_OK;
    }
    return Refuse(FlvRefusal::kAudioTagUnreadable, FAILED(hr) ? hr : VFW_E_INVALID_FILE_FORMAT);
}

// The walk meets every tag from the data offset in order, as positioning does.
void CScan::Index(LONGLONG tagPos, const FlvTagHeader& tag) {
    if (tag.tagType == kFlvTagVideo && t_.videoIndex != nullptr) t_.videoIndex->Record(videoTags_++, tagPos, tag);
    if (tag.tagType == kFlvTagAudio && t_.audioIndex != nullptr) t_.audioIndex->Record(audioTags_++, tagPos, tag);
}

void CScan::KeepLargestTimestamp(DWORD timestamp) {
    if ((pending_ & kPendingDuration) && timestamp > t_.info->durationMs) t_.info->durationMs = timestamp;
}

void CScan::Finish() {
    if ((pending_ & kPendingAudioFormat) && !(pending_ & kPendingFirstAudio) && !exAudio_) {
        ReadTagFormat(reader_, *t_.audio, firstAudioPos_, firstAudio_, 0);
    }
    FlvFileInfo& info = *t_.info;
    if (pending_ & kPendingFrameTime) {
        // Timestamps that went backwards (a negative span) measure nothing either.
        const LONGLONG span = SpanFromFirst(lastCounted_);
        info.avgTimePerFrame = counted_ < 2 || span < 0 ? kDefaultFrameTime : span * 10000 / (counted_ - 1);
    }
    t_.video->SetAvgTimePerFrame(info.avgTimePerFrame);
    if (info.streamFlags & kFlvFlagVideo) info.videoGap = t_.video->Gap();
    if (info.streamFlags & kFlvFlagAudio) info.audioGap = t_.audio->Gap();
}

HRESULT CScan::Refuse(FlvRefusal reason, HRESULT hr) {
    t_.info->refusal = reason;
    return hr;
}

}  // namespace

HRESULT ScanFile(IAsyncReader* reader, const FlvScanTargets& targets) {
    if (reader == nullptr || targets.links == nullptr || targets.info == nullptr || targets.video == nullptr ||
        targets.audio == nullptr) {
        return E_POINTER;
    }
    CScan scan(reader, targets);
    return scan.Run();  // the scan's CFlvReader detaches on every way out
}

HRESULT ReadScriptDuration(CFlvReader& reader, LONGLONG tagPos, const FlvTagHeader& header, DWORD* durationMs,
                           std::vector<FlvKeyframe>* keyframes, bool* foundKeyframes, FlvMetadataCodecs* codecs) {
    if (header.dataSize == 0) return S_FALSE;
    // The size field claims up to 16 MB whatever the file holds. The buffer is
    // zero-filled: a short read at the end of the file (S_FALSE) copies only the bytes
    // that exist, and the parse must not see memory that holds nothing of the file.
    // Past the available data it needs room only for the value cut by the end to
    // complete with zeros (at most a string: 2 + 65535 bytes), not the whole claim.
    constexpr LONGLONG kCutValueRoom = 2 + 0xFFFF + 8;
    const LONGLONG held = reader.AvailableLength() - (tagPos + kFlvTagPayloadOffset);
    const LONGLONG room = (held < 0 ? 0 : held) + kCutValueRoom;
    const DWORD length = room < header.dataSize ? static_cast<DWORD>(room) : header.dataSize;
    std::unique_ptr<BYTE[]> payload(new (std::nothrow) BYTE[length]());
    if (!payload) return E_OUTOFMEMORY;
    DWORD count = 0;
    const HRESULT hr = reader.ReadPayload(tagPos, header, payload.get(), length, 0, &count);
    if (FAILED(hr)) return hr;
    if (keyframes != nullptr && ParseKeyframes(payload.get(), count, keyframes) == S_OK && foundKeyframes != nullptr) {
        *foundKeyframes = true;
    }
    FlvMetadataCodecs found;
    if (codecs != nullptr && ReadMetadataCodecs(payload.get(), count, &found) == S_OK &&
        (found.hasVideoCodecId || found.hasAudioCodecId || found.trackCount != 0)) {
        *codecs = found;
    }
    return ParseDuration(payload.get(), count, durationMs);
}
