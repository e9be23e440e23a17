// Hostile sizes: what a file claims must not decide what the demultiplexer
// allocates, and the work per tag must not grow with the number of tags.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>

#include "flv/amf_parser.h"
#include "flv/file_scan.h"
#include "tests/fuzz/filter_run.h"
#include "tests/support/flv_writer.h"

// Array allocations are counted so that a test can see the largest one made while
// it runs. Every array form goes to the scalar one, so that allocation and release
// stay paired for the sanitizers. ThreadSanitizer's runtime defines these operators
// itself, so that build does without the count.
#if defined(__SANITIZE_THREAD__)
#define DMX_COUNT_ARRAYS 0
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define DMX_COUNT_ARRAYS 0
#endif
#endif
#ifndef DMX_COUNT_ARRAYS
#define DMX_COUNT_ARRAYS 1
#endif

namespace {
std::atomic<size_t> largestArray{0};

[[maybe_unused]] void NoteArray(size_t size) {
    size_t seen = largestArray.load();
    while (size > seen && !largestArray.compare_exchange_weak(seen, size)) {
    }
}
}  // namespace

#if DMX_COUNT_ARRAYS
void* operator new[](size_t size) {
    NoteArray(size);
    return ::operator new(size);
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept {
    NoteArray(size);
    return ::operator new(size, tag);
}
void operator delete[](void* p) noexcept { ::operator delete(p); }
void operator delete[](void* p, size_t) noexcept { ::operator delete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { ::operator delete(p); }
#endif

namespace {

struct Scan {
    CTagLinkTable links;
    FlvFileInfo info{};
    CFlvVideoFormat video;
    CFlvAudioFormat audio;

    HRESULT Run(const Bytes& file) {
        SourceRef source = MakeMemorySource(file);
        return ScanFile(source.get(), FlvScanTargets{&links, &info, &video, &audio});
    }
};

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(ResourceBoundsTest, AScriptTagClaimingMoreThanTheFileHoldsGetsABoundedBuffer) {
    CFlvWriter flv(kFlvFlagAudio);
    flv.AddScript(0, OnMetaData(12.5));
    Bytes file = flv.Data(false);
    const size_t sizeField = 9 + 4 + 1;  // the data size of the first tag
    file[sizeField] = file[sizeField + 1] = file[sizeField + 2] = 0xFF;
    file.resize(file.size() + 2000, 0);
    largestArray = 0;
    Scan scan;
    EXPECT_EQ(S_OK, scan.Run(file));
    EXPECT_EQ(12500, scan.info.durationMs);  // parsed as far as the file goes
    // The buffer covers what the file holds and room for one cut value, not 16 MB.
    if (DMX_COUNT_ARRAYS) {
        EXPECT_LT(largestArray.load(), file.size() + 0x10000 + 16);
    }
}

TEST(ResourceBoundsTest, AScriptTagThatFitsIsStillParsed) {
    CFlvWriter flv(kFlvFlagAudio);
    flv.AddScript(0, OnMetaData(12.5));
    Scan scan;
    EXPECT_EQ(S_OK, scan.Run(flv.Data(false)));  // the payload ends exactly at the end
    EXPECT_EQ(12500, scan.info.durationMs);
}

// The scan adds one link per tag whose back-pointer is 0, and the searches look
// one up per step: with a list walked from its head both were quadratic (about 9 s
// for 100 000 links), now each costs a logarithmic step.
TEST(ResourceBoundsTest, ALinkOnEveryTagCostsLittlePerTag) {
    const LONG tags = 200000;
    const auto start = std::chrono::steady_clock::now();
    CTagLinkTable table;
    for (LONG i = 0; i < tags; ++i) ASSERT_EQ(S_OK, table.Insert(9 + i * 26LL, 9 + (i + 1) * 26LL));
    LONGLONG previous = 0;
    for (LONG i = tags; i > 0; --i) ASSERT_TRUE(table.Lookup(9 + i * 26LL, &previous));
    EXPECT_EQ(9 + (tags - 1) * 26LL, [&] {
        table.Lookup(9 + tags * 26LL, &previous);
        return previous;
    }());
    EXPECT_LT(SecondsSince(start), 5.0);
}

TEST(ResourceBoundsTest, AScanOverTagsWithZeroBackPointersRecordsOneLinkEach) {
    CFlvWriter flv(kFlvFlagVideo);
    const LONG tags = 20000;
    for (LONG i = 0; i < tags; ++i) flv.AddVideo(i * 40, H263Frame(i % 10 == 0 ? 1 : 2, 3), 0);
    const auto start = std::chrono::steady_clock::now();
    Scan scan;
    EXPECT_EQ(S_OK, scan.Run(flv.Data()));
    EXPECT_EQ(tags - 1, scan.links.Count());
    EXPECT_EQ((tags - 1) * 40LL + kFlvLastTagLengthMs, scan.info.durationMs);
    EXPECT_LT(SecondsSince(start), 10.0);
}

#if !defined(_WIN32)
// Each worker thread polls for a command after every sample it delivers: a poll in
// our native layer that slept for the kernel's timer slack (about 60 us) made a file
// of tiny tags play five times slower than the work it needs. (On Windows the poll
// is the system's.)
TEST(ResourceBoundsTest, PollingAnUnsignalledEventDoesNotSleep) {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(nullptr, event);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 20000; ++i) ASSERT_EQ(WAIT_TIMEOUT, WaitForSingleObject(event, 0));
    EXPECT_LT(SecondsSince(start), 0.25);
    SetEvent(event);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(event, 0));
    CloseHandle(event);
}
#endif

// A VP6 key frame of 255 x 255 macroblocks asks for 4080 x 4080 pictures: eight
// buffers of 16 MB for a file of a few hundred bytes, unless the file bounds them.
TEST(ResourceBoundsTest, AHugePictureInASmallFileGetsBuffersNoLargerThanTheFile) {
    CFlvWriter flv(kFlvFlagVideo | kFlvFlagAudio);
    flv.AddVideo(0, Vp6Frame(true, 255, 255));
    flv.AddAudio(0, AudioPayload(AudioTagByte(3, 3, true, false), Bytes(64, 0)));
    flv.AddVideo(40, Vp6Frame(false, 255, 255));
    const Bytes file = flv.Data();
    const FilterRunReport report = RunFilterOnce(file, {});
    EXPECT_EQ("", report.failure);
    ASSERT_EQ(S_OK, report.connect);
    ASSERT_EQ(2u, report.bufferSizes.size());
    EXPECT_LE(report.bufferSizes[0], static_cast<LONG>(file.size()));
    EXPECT_GT(report.samples, 0u);
}

TEST(ResourceBoundsTest, DeepNestingEndsTheParseWithoutExhaustingTheStack) {
    const Bytes level{0x03, 0x00, 0x01, 'a'};  // an object whose member "a" is the next one
    Bytes payload;
    for (int i = 0; i < 200000; ++i) payload.insert(payload.end(), level.begin(), level.end());
    payload = Cat({payload, AmfNamed("duration", AmfNumber(1))});
    DWORD ms = 7;
    EXPECT_EQ(E_FAIL, ParseDuration(payload.data(), static_cast<DWORD>(payload.size()), &ms));
    EXPECT_EQ(7u, ms);
    const Bytes arrays = [] {
        Bytes out;
        for (int i = 0; i < 200000; ++i) out.insert(out.end(), {0x0A, 0x00, 0x00, 0x00, 0x01});
        return out;
    }();
    EXPECT_EQ(E_FAIL, ParseDuration(arrays.data(), static_cast<DWORD>(arrays.size()), &ms));
}

}  // namespace
