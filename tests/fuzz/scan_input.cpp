// The scan target: the input is a whole file served by the in-memory byte source.
// The connection scan must end with one of its documented results; after a
// successful scan the navigation of the delivery loops must walk the file forwards
// and backwards in strictly monotonic steps, and the descriptors must describe it.
#include <vector>

#include "flv/file_scan.h"
#include "flv/format_reads.h"
#include "runtime/memory_byte_source.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_inputs.h"

namespace {

// Owns one reference on the source.
struct SourceRef {
    CMemoryByteSource* p = nullptr;
    ~SourceRef() {
        if (p != nullptr) p->Release();
    }
};

struct ScanState {
    CTagLinkTable links;
    FlvFileInfo info{};
    CFlvVideoFormat video;
    CFlvAudioFormat audio;
};

bool DocumentedScanResult(HRESULT hr) {
    // S_FALSE: a short read at the end of the file inside the first audio tag,
    // passed on by the audio descriptor.
    return hr == S_OK || hr == S_FALSE || hr == VFW_E_INVALID_FILE_FORMAT || hr == E_OUTOFMEMORY;
}

// Forward over every tag of a type: strictly increasing positions, a bounded count.
std::string WalkForward(CFlvReader& reader, LONGLONG first, BYTE type, LONGLONG size, LONGLONG* last) {
    LONGLONG pos = first;
    const LONGLONG maxSteps = size / kFlvTagPayloadOffset + 2;
    for (LONGLONG steps = 0;; ++steps) {
        FUZZ_CHECK(steps <= maxSteps, "forward walk does not end");
        FlvTagHeader header{};
        LONGLONG found = -1;
        const HRESULT hr = reader.FindNextTag(pos, type, &header, &found, 0);
        if (hr != S_OK) return {};
        FUZZ_CHECK(found >= pos && header.tagType == type, "found " + std::to_string(found));
        BYTE payload[64];
        DWORD count = 0xFFFFFFFF;
        const HRESULT read = reader.ReadPayload(found, header, payload, sizeof payload, 0, &count);
        if (read != S_FALSE) FUZZ_CHECK(count <= sizeof payload && count <= header.dataSize, "payload count");
        IsSyncTagAt(reader, found, header);
        *last = found;
        pos = CFlvReader::NextTagPos(found, header);
    }
}

// Backward from a tag: strictly decreasing positions (the links never loop).
std::string WalkBackward(CFlvReader& reader, LONGLONG from, BYTE type) {
    FlvTagHeader header{};
    if (reader.ReadTagHeader(from, &header) != S_OK) return {};
    LONGLONG pos = from;
    for (LONGLONG steps = 0;; ++steps) {
        FUZZ_CHECK(steps <= from, "backward walk does not end");
        LONGLONG found = -1;
        if (reader.FindPrevTag(pos, type, &header, &found) != S_OK) return {};
        FUZZ_CHECK(found >= reader.DataOffset() && found < pos,
                   "went from " + std::to_string(pos) + " to " + std::to_string(found));
        pos = found;
    }
}

std::string CheckSeeks(CFlvReader& reader, const FlvFileInfo& info, BYTE type) {
    const DWORD times[] = {0, 1000, static_cast<DWORD>(info.durationMs / 2), 0xFFFFFFFF};
    for (DWORD time : times) {
        LONGLONG pos = info.header.dataOffset;
        DWORD t = time;
        LONGLONG counter = 0;
        FlvTagHeader header{};
        const HRESULT hr = reader.SeekToTime(type, &pos, &t, &header, &counter);
        if (hr != S_OK) continue;
        FUZZ_CHECK(header.tagType == type, "seek to " + std::to_string(time));
        // Never in front of the first tag, never a negative count.
        FUZZ_CHECK(
            counter >= 0 && pos >= reader.DataOffset(),
            "seek to " + std::to_string(time) + " at " + std::to_string(pos) + ", counter " + std::to_string(counter));
        std::string failure = WalkBackward(reader, pos, type);
        if (!failure.empty()) return failure;
    }
    return {};
}

std::string CheckMediaTypes(CFlvStreamFormat& format) {
    for (int index = 0; index < 3; ++index) {
        AM_MEDIA_TYPE mt{};
        const HRESULT hr = format.GetMediaType(index, &mt);
        if (hr != S_OK) break;
        FUZZ_CHECK((mt.cbFormat == 0) == (mt.pbFormat == nullptr), "format block and size disagree");
        CoTaskMemFree(mt.pbFormat);
        if (mt.pUnk != nullptr) mt.pUnk->Release();
    }
    const LONG largest = format.MaxSampleSize();
    FUZZ_CHECK(largest >= 0 && largest <= kFlvMaxSampleSize, "largest sample " + std::to_string(largest));
    return {};
}

std::string CheckNavigation(IAsyncReader* source, ScanState& s, LONGLONG size) {
    CFlvReader reader;
    reader.Attach(source, &s.links);
    reader.SetDataOffset(s.info.header.dataOffset);
    for (BYTE type : {kFlvTagVideo, kFlvTagAudio, kFlvTagScript}) {
        LONGLONG last = -1;
        std::string failure = WalkForward(reader, s.info.header.dataOffset, type, size, &last);
        if (failure.empty() && last > 0) failure = WalkBackward(reader, last, type);
        if (failure.empty()) failure = CheckSeeks(reader, s.info, type);
        if (!failure.empty()) return failure;
    }
    std::string failure;
    if (s.info.streamFlags & kFlvFlagVideo) failure = CheckMediaTypes(s.video);
    if (failure.empty() && (s.info.streamFlags & kFlvFlagAudio)) failure = CheckMediaTypes(s.audio);
    return failure;
}

}  // namespace

std::string RunScanOnReader(IAsyncReader* reader) {
    LONGLONG length = 0;
    LONGLONG available = 0;
    if (reader->Length(&length, &available) != S_OK) return {};
    ScanState s;
    const HRESULT hr = ScanFile(reader, FlvScanTargets{&s.links, &s.info, &s.video, &s.audio});
    FUZZ_CHECK(DocumentedScanResult(hr), "ScanFile returned " + HrText(hr));
    FUZZ_CHECK(s.info.totalLength == length && s.info.availableLength == available, "lengths");
    FUZZ_CHECK(s.info.durationMs >= 0 && s.info.avgTimePerFrame >= 0, "negative duration or frame time");
    if (hr != S_OK) return {};
    std::string failure = CheckNavigation(reader, s, length);
    FUZZ_CHECK(failure.empty(), failure);
    reader->AddRef();
    const ULONG references = reader->Release();
    FUZZ_CHECK(references == 1, "the reader keeps " + std::to_string(references) + " references");
    return {};
}

std::string RunScanInput(const uint8_t* data, size_t size) {
    SourceRef source;
    if (CMemoryByteSource::Create(std::vector<BYTE>(data, data + size), &source.p) != S_OK) return {};
    return RunScanOnReader(source.p);
}
