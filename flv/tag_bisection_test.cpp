// Positioning by bisection against the walk from the first tag: over many random
// targets, on files whose tags have random sizes and random payload bytes, the answer
// (position, time, header) is the walk's where the stretch searched is regular, and
// the walk's where an irregularity lies on the chain the index records or where a
// tag the search looks at shows one. The search span is small so that files of a few
// hundred KB are bisected as a large one would be.
#include "flv/tag_bisection.h"

#include <gtest/gtest.h>

#include <random>

#include "flv/file_scan.h"
#include "flv/tag_sync.h"
#include "tests/support/flv_writer.h"

namespace {

constexpr LONGLONG kTestSpan = 2048;

Bytes Noise(std::mt19937& random, size_t size) {
    Bytes out(size);
    for (BYTE& b : out) b = static_cast<BYTE>(random());
    return out;
}

struct Answer {
    HRESULT hr;
    LONGLONG pos;
    DWORD timeMs;
    DWORD dataSize;
    DWORD backPointer;
    bool operator!=(const Answer& o) const { return !(*this == o); }
    bool operator==(const Answer& o) const {
        return hr == o.hr && pos == o.pos && timeMs == o.timeMs && dataSize == o.dataSize &&
               backPointer == o.backPointer;
    }
};

std::ostream& operator<<(std::ostream& out, const Answer& a) {
    return out << "hr " << std::hex << a.hr << std::dec << " pos " << a.pos << " t " << a.timeMs;
}

Answer Seek(CFlvReader& reader, BYTE type, DWORD target, CSeekIndex* index) {
    Answer a{};
    a.pos = reader.DataOffset();
    a.timeMs = target;
    FlvTagHeader header{};
    LONGLONG counter = 0;
    a.hr = reader.SeekToTime(type, &a.pos, &a.timeMs, &header, &counter, index);
    a.dataSize = header.dataSize;
    a.backPointer = header.backPointer;
    return a;
}

// The first tags of the type as the scan's walk records them.
void RecordPrefix(CFlvReader& reader, BYTE type, CSeekIndex& index, LONGLONG tags) {
    LONGLONG pos = reader.DataOffset();
    FlvTagHeader header{};
    for (LONGLONG n = 0; n < tags; ++n) {
        if (reader.FindNextTag(pos, type, &header, &pos, 0) != S_OK) return;
        index.Record(n, pos, header);
        pos = CFlvReader::NextTagPos(pos, header);
    }
}

struct Connected {
    explicit Connected(const Bytes& file) : source(MakeMemorySource(file)) {
        // The scan records the links of the whole file (there is no metadata
        // duration); the indexes then know only the first tags, as after a scan that
        // stopped early.
        EXPECT_EQ(S_OK, ScanFile(source.get(), {&links, &info, &video, &audio}));
        searched.Attach(source.get(), &links);
        searched.SetDataOffset(info.header.dataOffset);
        searched.SetSearchSpan(kTestSpan);
        RecordPrefix(searched, kFlvTagVideo, indexes[0], 20);
        RecordPrefix(searched, kFlvTagAudio, indexes[1], 20);
    }
    SourceRef source;
    CTagLinkTable links;
    FlvFileInfo info{};
    CFlvVideoFormat video;
    CFlvAudioFormat audio;
    CSeekIndex indexes[2];
    CFlvReader searched;
};

// Random targets in a random order through one connection (so later searches start
// from the landmarks of earlier ones), each against the walk of a fresh reader.
// Returns the landmarks both indexes hold at the end: searches by position found them.
size_t ExpectSearchEqualsWalk(const Bytes& file, const std::string& name, int seeks = 200) {
    Connected c(file);
    std::mt19937 random(static_cast<unsigned>(file.size()));
    const DWORD span = static_cast<DWORD>(c.info.durationMs) + 2000;
    for (int i = 0; i < seeks; ++i) {
        const BYTE type = i % 2 ? kFlvTagAudio : kFlvTagVideo;
        DWORD target = static_cast<DWORD>(random() % span);
        if (i % 41 == 0) target = 0xFFFFFFFF;
        CFlvReader walk;
        walk.Attach(c.source.get(), &c.links);
        walk.SetDataOffset(c.info.header.dataOffset);
        const Answer expected = Seek(walk, type, target, nullptr);
        const Answer got = Seek(c.searched, type, target, &c.indexes[i % 2]);
        EXPECT_EQ(expected, got) << name << ": target " << target << " type " << int(type) << " seek " << i;
        if (expected != got) break;
    }
    return c.indexes[0].Landmarks() + c.indexes[1].Landmarks();
}

enum class Shape { kSteady, kRepeats, kGaps, kLinks, kSparseVideo, kLargeTags, kEarlyBackwards, kEarlySpike };

const char* ShapeName(Shape s) {
    static const char* const names[] = {"steady",     "repeats",         "gaps",       "links", "sparse video",
                                        "large tags", "early backwards", "early spike"};
    return names[static_cast<int>(s)];
}

// About 3000 tags of video and audio, interleaved by time, with payloads of random
// bytes behind a valid first byte; with a metadata duration first when one is given
// (the scan then stops early).
Bytes MakeFile(Shape shape, unsigned seed, double metadataSeconds = 0) {
    std::mt19937 random(seed);
    CFlvWriter flv(kFlvFlagVideo | kFlvFlagAudio);
    if (metadataSeconds > 0) flv.AddScript(0, OnMetaData(metadataSeconds));
    DWORD video = 0, audio = 0;
    bool afterScript = false;
    for (int i = 0; i < 3000; ++i) {
        const bool isVideo = shape == Shape::kSparseVideo ? i % 60 == 0 : video <= audio;
        DWORD& t = isVideo ? video : audio;
        std::optional<DWORD> backPointer;
        if (shape == Shape::kLinks && afterScript) backPointer = random() % 5000 + 1;  // healed by a link
        if (shape == Shape::kLinks && random() % 50 == 0) backPointer = 0;
        size_t size = 10 + random() % 300;
        if (shape == Shape::kLargeTags && random() % 40 == 0) size = 20000 + random() % 20000;
        afterScript = false;
        if (isVideo) {
            flv.AddVideo(t, Cat({H263Frame(i % 25 == 0 ? 1 : 2, 3), Noise(random, size)}), backPointer);
        } else {
            flv.AddAudio(t, Cat({Mp3Frame(MpegHeader{}, 100), Noise(random, size)}), backPointer);
        }
        if (shape == Shape::kLinks && random() % 30 == 0) {
            flv.AddScript(t, Cat({OnMetaData(0.0), Noise(random, 40)}));
            afterScript = true;
        }
        DWORD step = isVideo ? 40 : 23;
        if (shape == Shape::kRepeats && random() % 3 != 0) step = 0;
        if (shape == Shape::kGaps && random() % 200 == 0) step = 60000 + random() % 600000;
        t += step;
        // Within the first tags, which the index records: times that go back, or one
        // that leaps ahead alone.
        if (shape == Shape::kEarlyBackwards && i == 10) t = 0;
        if (shape == Shape::kEarlySpike && i == 12) t += 5000000;
        if (shape == Shape::kEarlySpike && i == 13) t -= 5000000;
    }
    return flv.Data();
}

TEST(TagBisectionTest, TheSearchGivesTheWalksAnswerOnRegularFilesAndOnIrregularitiesTheIndexRecords) {
    for (Shape shape : {Shape::kSteady, Shape::kRepeats, Shape::kGaps, Shape::kLinks, Shape::kSparseVideo,
                        Shape::kLargeTags, Shape::kEarlyBackwards, Shape::kEarlySpike}) {
        for (unsigned seed : {1u, 2u}) {
            const std::string name = std::string(ShapeName(shape)) + " " + std::to_string(seed);
            const size_t landmarks = ExpectSearchEqualsWalk(MakeFile(shape, seed), name);
            // The searches went by position (on the file with the spike, only the
            // stream without it can).
            EXPECT_GT(landmarks, 0u) << name;
        }
    }
}

// Times that go back beyond the recorded chain, met by a tag the search looks at: the
// index turns irregular and the answer is the walk's. Here the second half of the
// file starts again at 0 (two recordings one after the other), and the first step
// looks at the middle.
TEST(TagBisectionTest, TimesOutOfOrderSeenByTheSearchMakeItWalk) {
    std::mt19937 random(7);
    CFlvWriter flv(kFlvFlagVideo | kFlvFlagAudio);
    for (int part = 0; part < 2; ++part) {
        for (int i = 0; i < 1500; ++i) {
            flv.AddVideo(static_cast<DWORD>(i) * 40, Cat({H263Frame(i % 25 == 0 ? 1 : 2, 3), Noise(random, 100)}));
        }
    }
    Connected c(flv.Data());
    const Answer got = Seek(c.searched, kFlvTagVideo, 30000, &c.indexes[0]);
    EXPECT_TRUE(c.indexes[0].Irregular());
    CFlvReader walk;
    walk.Attach(c.source.get(), &c.links);
    walk.SetDataOffset(c.info.header.dataOffset);
    EXPECT_EQ(Seek(walk, kFlvTagVideo, 30000, nullptr), got);
    EXPECT_LT(got.pos, static_cast<LONGLONG>(flv.Data().size() / 2));
}

// Damage beyond the recorded chain (bytes overwritten in the middle of the file): the
// walk stops in front of it, and so does the search where it walks across it; where
// the search lands past it, it answers as a walk resumed behind the damage would: a
// tag of the stream not past the target, whose next tag of the stream is.
TEST(TagBisectionTest, PastDamageTheSearchAnswersAsAWalkResumedBehindIt) {
    int resumed = 0;
    for (unsigned seed : {1u, 2u, 3u}) {
        Bytes file = MakeFile(Shape::kSteady, seed, 44.0);
        std::mt19937 random(seed);
        const size_t at = file.size() / 3 + random() % (file.size() / 3);
        for (size_t i = at; i < at + 3000 && i < file.size(); ++i) file[i] = static_cast<BYTE>(random());
        Connected c(file);
        CFlvReader walk;
        walk.Attach(c.source.get(), &c.links);
        walk.SetDataOffset(c.info.header.dataOffset);
        const Answer last = Seek(walk, kFlvTagVideo, 0xFFFFFFFF, nullptr);  // the walk stops at the damage
        ASSERT_LT(last.pos, static_cast<LONGLONG>(at));
        for (int i = 0; i < 100; ++i) {
            const BYTE type = i % 2 ? kFlvTagAudio : kFlvTagVideo;
            const DWORD target = static_cast<DWORD>(random() % (c.info.durationMs + 2000));
            const Answer expected = Seek(walk, type, target, nullptr);
            const Answer got = Seek(c.searched, type, target, &c.indexes[i % 2]);
            if (got == expected) continue;
            ++resumed;
            ASSERT_GT(got.pos, static_cast<LONGLONG>(at)) << seed << ": target " << target;
            EXPECT_LE(got.timeMs, target) << seed << ": target " << target;
            FlvTagHeader header{}, next{};
            LONGLONG pos = 0;
            ASSERT_EQ(S_OK, walk.ReadTagHeader(got.pos, &header));
            EXPECT_EQ(type, header.tagType);
            if (walk.FindNextTag(CFlvReader::NextTagPos(got.pos, header), type, &next, &pos, 0) == S_OK) {
                EXPECT_GT(next.timestamp, target) << seed << ": target " << target;
            }
        }
    }
    EXPECT_GT(resumed, 0);
}

// Recognition from any offset: each offset inside a tag leads to the next tag; a
// tag header copied into a payload is no tag, since nothing ends where it begins.
TEST(TagSyncTest, FindsTheNextTagFromAnyOffsetAndNotACopyInAPayload) {
    CFlvWriter flv(kFlvFlagVideo);
    std::vector<LONGLONG> tags;
    std::mt19937 random(5);
    for (int i = 0; i < 12; ++i) {
        Bytes payload = Cat({H263Frame(2, 3), Noise(random, 60)});
        // A copy of a plausible tag header inside the payload: 09, size, time, id 0.
        const Bytes fake = {0, 0, 0, 40, 9, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0};
        payload.insert(payload.begin() + 10, fake.begin(), fake.end());
        tags.push_back(flv.AddVideo(static_cast<DWORD>(i) * 40, payload));
    }
    const Bytes file = flv.Data();
    SourceRef source = MakeMemorySource(file);
    CTagLinkTable links;
    CFlvReader reader;
    reader.Attach(source.get(), &links);
    reader.SetDataOffset(9);
    for (size_t k = 0; k + 1 < tags.size(); ++k) {
        for (LONGLONG from = tags[k] + 1; from <= tags[k + 1]; ++from) {
            LONGLONG pos = 0;
            FlvTagHeader header;
            ASSERT_EQ(S_OK, FindChainTag(reader, from, static_cast<LONGLONG>(file.size()), 1 << 20, &pos, &header))
                << from;
            ASSERT_EQ(tags[k + 1], pos) << from;
        }
    }
    // Past the last tag's start there is none; within a short reach there is none to
    // be sure of.
    LONGLONG pos = 0;
    FlvTagHeader header;
    EXPECT_EQ(S_FALSE,
              FindChainTag(reader, tags.back() + 1, static_cast<LONGLONG>(file.size()), 1 << 20, &pos, &header));
    EXPECT_EQ(E_FAIL, FindChainTag(reader, tags[2] + 1, static_cast<LONGLONG>(file.size()), 8, &pos, &header));
}

}  // namespace
