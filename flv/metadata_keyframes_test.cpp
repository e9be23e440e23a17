// The metadata's key-frame index: read from onMetaData through the AMF0 parser, and
// used by positioning only where the file agrees with it.
#include "flv/metadata_keyframes.h"

#include <gtest/gtest.h>

#include <random>

#include "flv/file_scan.h"
#include "tests/support/flv_writer.h"
#include "tests/support/trace_capture.h"

namespace {

Bytes Numbers(const std::vector<double>& values) {
    std::vector<Bytes> out;
    for (double v : values) out.push_back(AmfNumber(v));
    return AmfStrictArray(out);
}

// The two arrays are passed on as given, so a case can make their lengths differ.
Bytes WithKeyframes(const std::vector<double>& positions, const std::vector<double>& times) {
    return OnMetaData(12.0,
                      {{"keyframes", AmfObject({{"filepositions", Numbers(positions)}, {"times", Numbers(times)}})}});
}

TEST(MetadataKeyframesTest, ReadsThePairsOfTheKeyframesObject) {
    struct Case {
        const char* what;
        Bytes payload;
        HRESULT hr;
        std::vector<FlvKeyframe> expected;
    };
    // Times are seconds, turned into milliseconds and rounded: 3.04 becomes 3040. One bad half
    // drops the whole pair, so the third case loses its first pair to the position -1 and its last
    // to the time 1e300, which is beyond 32 bits of milliseconds. The last two payloads never
    // contain the name "keyframes", which ends the call before any parsing.
    const Case cases[] = {
        {"pairs", WithKeyframes({100, 5000, 9000}, {0, 1.5, 3.04}), S_OK, {{100, 0}, {5000, 1500}, {9000, 3040}}},
        {"the longer array cut", WithKeyframes({100, 200, 300}, {0, 1}), S_OK, {{100, 0}, {200, 1000}}},
        {"values that are no position or time left out",
         WithKeyframes({-1, 200, 300}, {0, 1, 1e300}),
         S_OK,
         {{200, 1000}}},
        {"no keyframes", OnMetaData(12.0), S_FALSE, {}},
        {"arrays of those names elsewhere do not count",
         OnMetaData(12.0, {{"times", Numbers({1, 2})}, {"filepositions", Numbers({5, 6})}}),
         S_FALSE,
         {}},
    };
    for (const Case& c : cases) {
        // Starts empty for each case: the S_FALSE returns leave the vector untouched, so its size
        // must still be 0 there.
        std::vector<FlvKeyframe> got;
        EXPECT_EQ(c.hr, ParseKeyframes(c.payload.data(), static_cast<DWORD>(c.payload.size()), &got)) << c.what;
        ASSERT_EQ(c.expected.size(), got.size()) << c.what;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(c.expected[i].filePosition, got[i].filePosition) << c.what << " " << i;
            EXPECT_EQ(c.expected[i].timeMs, got[i].timeMs) << c.what << " " << i;
        }
    }
}

TEST(MetadataKeyframesTest, ALongIndexIsThinnedEvenly) {
    std::vector<double> positions, times;
    // 131075 entries, enough to double the stride twice. Entry 65536 finds the list full, which
    // halves it and sets the stride to 2; entry 131072 finds it full again and sets the stride to
    // 4. What remains is entries 0, 4, ... 131072, or 32769 in all, just above the lower bound
    // checked below.
    const size_t n = kMaxKeyframes * 2 + 3;
    for (size_t i = 0; i < n; ++i) {
        positions.push_back(static_cast<double>(i * 1000));
        times.push_back(static_cast<double>(i));
    }
    const Bytes payload = WithKeyframes(positions, times);
    std::vector<FlvKeyframe> got;
    ASSERT_EQ(S_OK, ParseKeyframes(payload.data(), static_cast<DWORD>(payload.size()), &got));
    ASSERT_LE(got.size(), kMaxKeyframes);
    ASSERT_GT(got.size(), kMaxKeyframes / 2);
    for (size_t i = 0; i < got.size(); ++i) {
        // Entry i was written with position i * 1000 and time i seconds, so both read i * 1000 as
        // long as the two arrays were thinned at the same indexes.
        EXPECT_EQ(got[i].filePosition, static_cast<LONGLONG>(got[i].timeMs));  // still in step
        EXPECT_EQ(got[i].timeMs, i * 4 * 1000u);
    }
}

// 2000 video tags 40 ms apart, a key frame every 25, behind an onMetaData that gives
// the duration (so the scan stops early) and a key-frame index made by distort.
struct KeyframeFile {
    Bytes file;
    std::vector<LONGLONG> keyPositions;  // of the key-frame tags' type bytes
};

// The index has to name offsets that are known only once the file is laid out, so the file is
// built twice: the first pass carries 80 zero pairs (2000 tags / 25) and yields the offsets, the
// second writes them. An AMF number takes the same space whatever its value, so the tags do not
// move between passes.
KeyframeFile MakeFile(double positionShift, double timeShift) {
    std::vector<double> positions(80, 0.0), times(80, 0.0);
    KeyframeFile out;
    for (int pass = 0; pass < 2; ++pass) {
        // Seeded anew in each pass: the payload sizes must repeat exactly, or the offsets gathered
        // in the first pass would not fit the second file.
        std::mt19937 random(3);
        CFlvWriter flv(kFlvFlagVideo);
        flv.AddScript(0, WithKeyframes(positions, times));
        out.keyPositions.clear();
        for (int i = 0; i < 2000; ++i) {
            Bytes frame = Cat({H263Frame(i % 25 == 0 ? 1 : 2, 3), Bytes(50 + random() % 200, 0x5A)});
            const LONGLONG pos = flv.AddVideo(static_cast<DWORD>(i) * 40, frame);
            // The returned position lies 4 bytes before the tag's type byte, which is what the
            // index has to name.
            if (i % 25 == 0) out.keyPositions.push_back(pos + 4);
        }
        for (size_t k = 0; k < positions.size(); ++k) {
            // The shifts go into the written index only; keyPositions keeps the true offsets.
            positions[k] = static_cast<double>(out.keyPositions[k]) + positionShift;
            times[k] = static_cast<double>(k) + timeShift;  // 25 frames of 40 ms: a second
        }
        out.file = flv.Data();
    }
    return out;
}

struct Positioned {
    HRESULT hr;
    LONGLONG pos;
    DWORD timeMs;
};

// Runs the same seeks through two readers over one source and link table, one given the index and
// one not. The reader without it sets the expected answer, so an index may change how a position
// is found but never which one.
void ExpectTheWalksAnswers(const Bytes& file, size_t* landmarks, bool* keyframesKept) {
    SourceRef source = MakeMemorySource(file);
    CTagLinkTable links;
    FlvFileInfo info{};
    CFlvVideoFormat video;
    CFlvAudioFormat audio;
    CSeekIndex index, audioIndex;
    ASSERT_EQ(S_OK, ScanFile(source.get(), {&links, &info, &video, &audio, &index, &audioIndex}));
    // The scan hands over even an index that disagrees with the file; if it is dropped, that
    // happens during the seeks below, which is what keyframesKept reports.
    ASSERT_FALSE(index.Keyframes().empty());
    CFlvReader searched, walk;
    searched.Attach(source.get(), &links);
    searched.SetDataOffset(info.header.dataOffset);
    searched.SetSearchSpan(2048);
    walk.Attach(source.get(), &links);
    walk.SetDataOffset(info.header.dataOffset);
    std::mt19937 random(11);
    for (int i = 0; i < 60; ++i) {
        // Targets run from 20000 to 81999 ms while the last tag is at 79960 ms, so seeks beyond
        // the end can be among those compared.
        const DWORD target = 20000 + static_cast<DWORD>(random() % 62000);
        Positioned got{}, expected{};
        // Position and time are passed in and overwritten by the seek, so both runs are set to the
        // same start and target first.
        for (auto* p : {&got, &expected}) {
            p->pos = info.header.dataOffset;
            p->timeMs = target;
            FlvTagHeader header{};
            LONGLONG counter = 0;
            p->hr = (p == &got ? searched : walk)
                        .SeekToTime(kFlvTagVideo, &p->pos, &p->timeMs, &header, &counter, p == &got ? &index : nullptr);
        }
        EXPECT_EQ(expected.hr, got.hr) << target;
        EXPECT_EQ(expected.pos, got.pos) << target;
        EXPECT_EQ(expected.timeMs, got.timeMs) << target;
    }
    *landmarks = index.Landmarks();
    *keyframesKept = !index.Keyframes().empty();
}

TEST(MetadataKeyframesTest, PositioningUsesAnIndexThatAgreesAndIgnoresOneThatDoesNot) {
    struct Case {
        const char* what;
        double positionShift, timeShift;
        bool kept;
    };
    // A shift of 7 bytes puts each position off its tag's type byte; a shift of 0.5 s puts each
    // time halfway between two key frames, which are 1000 ms apart.
    const Case cases[] = {
        {"agrees", 0, 0, true},
        {"positions beside the tags", 7, 0, false},
        {"times beside the tags'", 0, 0.5, false},
    };
    for (const Case& c : cases) {
        // Made anew for each case and before the scan, so the count below covers this case's scan
        // and seeks alone.
        CTraceCapture trace;
        size_t landmarks = 0;
        bool kept = false;
        ExpectTheWalksAnswers(MakeFile(c.positionShift, c.timeShift).file, &landmarks, &kept);
        EXPECT_EQ(c.kept, kept) << c.what;
        // Landmarks are expected in all three cases, also where the key-frame index was dropped.
        EXPECT_GT(landmarks, 0u) << c.what;
        size_t ignored = 0;
        for (const std::string& text : trace.Texts()) ignored += text.find("index ignored") != std::string::npos;
        // Sixty seeks may report a disagreeing index only once: after the first report it is gone.
        EXPECT_EQ(c.kept ? 0u : 1u, ignored) << c.what;
    }
}

}  // namespace
