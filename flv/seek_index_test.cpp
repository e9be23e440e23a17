// The seek index: its own rules, then the property that matters: positioning through
// the index gives the answer of the walk from the first tag, for many targets in any
// order, on the sample files and on files whose timestamps go backwards, jump or
// repeat, and whose back-pointers are broken.
#include "flv/seek_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "flv/file_scan.h"
#include "flv/flv_reader.h"
#include "tests/support/flv_writer.h"

namespace {

FlvTagHeader At(DWORD timestamp) {
    FlvTagHeader header{};
    header.tagType = kFlvTagVideo;
    header.timestamp = timestamp;
    return header;
}

TEST(SeekIndexTest, OnlyTheNextOrdinalExtendsIt) {
    CSeekIndex index;
    index.Record(1, 100, At(40));  // not the next one
    EXPECT_EQ(0, index.Count());
    index.Record(0, 50, At(0));
    index.Record(1, 100, At(40));
    index.Record(1, 999, At(77));  // already known
    index.Record(3, 300, At(120));
    EXPECT_EQ(2, index.Count());
    FlvIndexEntry entry;
    ASSERT_TRUE(index.Nearest(1, &entry));
    EXPECT_EQ(100, entry.tagPos);
    EXPECT_FALSE(index.Nearest(2, &entry));
    EXPECT_FALSE(index.Nearest(-1, &entry));
    index.Clear();
    EXPECT_EQ(0, index.Count());
    EXPECT_FALSE(index.StartFor(1000, &entry));
}

// Entries every kSpacing tags with the running maximum; the start is the last tag
// the walk from the first tag is sure to pass.
TEST(SeekIndexTest, TheStartIsTheLastEntryNotPastTheTarget) {
    CSeekIndex index;
    const LONGLONG n = 4 * CSeekIndex::kSpacing + 5;
    for (LONGLONG i = 0; i < n; ++i) {
        // 10 ms apart, but tag 2 * spacing + 1 jumps to 5000.
        const DWORD ts = i == 2 * CSeekIndex::kSpacing + 1 ? 5000 : static_cast<DWORD>(10 * i + 10);
        index.Record(i, 1000 + i, At(ts));
    }
    struct Case {
        DWORD target;
        LONGLONG startOrdinal;  // -1: from the first tag
    };
    const LONGLONG s = CSeekIndex::kSpacing;
    const Case cases[] = {
        {0, -1},  // the first tag (10 ms) is past it
        {10, 0},
        {10 * s + 9, 0},
        {10 * s + 10, s},
        {4999, 2 * s},  // the jump at 2s + 1 stops every walk there
        {5000, n - 1},  // beyond everything: the last tag recorded
        {0xFFFFFFFF, n - 1},
    };
    for (const Case& c : cases) {
        FlvIndexEntry start;
        const bool found = index.StartFor(c.target, &start);
        EXPECT_EQ(c.startOrdinal >= 0, found) << c.target;
        if (found) {
            EXPECT_EQ(c.startOrdinal, start.ordinal) << c.target;
            EXPECT_EQ(1000 + c.startOrdinal, start.tagPos) << c.target;
        }
    }
}

TEST(SeekIndexTest, MemoryStaysBoundedByThinning) {
    CSeekIndex index;
    const LONGLONG n = static_cast<LONGLONG>(CSeekIndex::kMaxEntries) * CSeekIndex::kSpacing * 2 + 7;
    for (LONGLONG i = 0; i < n; ++i) index.Record(i, i, At(static_cast<DWORD>(i)));
    EXPECT_LE(index.Entries(), CSeekIndex::kMaxEntries);
    EXPECT_EQ(CSeekIndex::kSpacing * 4, index.Spacing());
    FlvIndexEntry start;
    ASSERT_TRUE(index.StartFor(1000000, &start));
    EXPECT_LE(1000000 - start.ordinal, index.Spacing());
    ASSERT_TRUE(index.Nearest(999999, &start));
    EXPECT_LE(start.ordinal, 999999);
}

// Landmarks beyond the recorded chain: they bound a search by their times, those
// out of order with the others (or below the chain's largest time) make the index
// irregular, and their number stays bounded.
TEST(SeekIndexTest, LandmarksBracketASearchUntilOneIsOutOfOrder) {
    CSeekIndex index;
    index.Record(0, 100, At(0));
    index.Record(1, 200, At(500));
    index.AddLandmark(150, At(900));  // inside the recorded chain: nothing
    index.AddLandmark(5000, At(4000));
    index.AddLandmark(3000, At(2000));
    index.AddLandmark(3000, At(2000));
    index.AddLandmark(8000, At(7000));
    EXPECT_EQ(3u, index.Landmarks());
    struct Case {
        DWORD target;
        LONGLONG lo, hi;
    };
    for (const Case& c :
         {Case{1000, 200, 3000}, Case{2000, 3000, 5000}, Case{6999, 5000, 8000}, Case{9000, 8000, 9999}}) {
        LONGLONG lo = 200, hi = 9999;
        FlvTagHeader header = At(500);
        index.Bracket(c.target, &lo, &header, &hi);
        EXPECT_EQ(c.lo, lo) << c.target;
        EXPECT_EQ(c.hi, hi) << c.target;
        EXPECT_LE(header.timestamp, c.target);
    }
    CSeekIndex below = index;
    below.AddLandmark(9000, At(400));  // below the recorded chain's largest time
    EXPECT_TRUE(below.Irregular());
    index.AddLandmark(6000, At(3000));  // later in the file than a landmark at 4000 ms
    EXPECT_TRUE(index.Irregular());
    EXPECT_EQ(0u, index.Landmarks());
    LONGLONG lo = 200, hi = 9999;
    FlvTagHeader header = At(500);
    index.Bracket(5000, &lo, &header, &hi);
    EXPECT_EQ(200, lo);
    EXPECT_EQ(9999, hi);

    CSeekIndex many;
    for (LONGLONG i = 0; i < 3 * static_cast<LONGLONG>(CSeekIndex::kMaxLandmarks); ++i) {
        many.AddLandmark(1000 + i * 10, At(static_cast<DWORD>(i)));
    }
    EXPECT_LE(many.Landmarks(), CSeekIndex::kMaxLandmarks);
    EXPECT_FALSE(many.Irregular());
}

// ---- positioning through the index against the walk from the first tag --------------

struct Answer {
    HRESULT hr;
    LONGLONG pos;
    DWORD timeMs;
    LONGLONG counter;
    DWORD dataSize;
    DWORD backPointer;
    bool operator==(const Answer& o) const {
        return hr == o.hr && pos == o.pos && timeMs == o.timeMs && counter == o.counter && dataSize == o.dataSize &&
               backPointer == o.backPointer;
    }
};

std::ostream& operator<<(std::ostream& out, const Answer& a) {
    return out << "hr " << std::hex << a.hr << std::dec << " pos " << a.pos << " t " << a.timeMs << " n " << a.counter;
}

Answer Seek(CFlvReader& reader, LONGLONG dataOffset, BYTE type, DWORD target, CSeekIndex* index) {
    Answer a{};
    a.pos = dataOffset;
    a.timeMs = target;
    FlvTagHeader header{};
    a.hr = reader.SeekToTime(type, &a.pos, &a.timeMs, &header, &a.counter, index);
    a.dataSize = header.dataSize;
    a.backPointer = header.backPointer;
    return a;
}

// The file scanned as at connection (which starts the indexes), then targets in a
// random order, each positioned through the index and by the walk from the first tag
// with a reader of its own; after some of them a delivery run goes on from the answer
// and records what it walks, as the delivery loop does.
void ExpectIndexedEqualsLinear(const Bytes& file, const std::string& name) {
    SourceRef source = MakeMemorySource(file);
    CTagLinkTable links;
    FlvFileInfo info{};
    CFlvVideoFormat video;
    CFlvAudioFormat audio;
    CSeekIndex indexes[2];
    ASSERT_EQ(S_OK, ScanFile(source.get(), {&links, &info, &video, &audio, &indexes[0], &indexes[1]})) << name;
    const LONGLONG dataOffset = info.header.dataOffset;
    CFlvReader indexed;
    indexed.Attach(source.get(), &links);
    indexed.SetDataOffset(dataOffset);
    std::mt19937 random(static_cast<unsigned>(file.size()));
    const DWORD span = static_cast<DWORD>(info.durationMs) + 2000;
    for (int i = 0; i < 300; ++i) {
        const BYTE type = i % 2 ? kFlvTagAudio : kFlvTagVideo;
        CSeekIndex& index = indexes[i % 2];
        DWORD target = static_cast<DWORD>(random() % span);
        if (i % 37 == 0) target = 0xFFFFFFFF;
        CFlvReader linear;
        linear.Attach(source.get(), &links);
        linear.SetDataOffset(dataOffset);
        const Answer expected = Seek(linear, dataOffset, type, target, nullptr);
        const Answer got = Seek(indexed, dataOffset, type, target, &index);
        ASSERT_EQ(expected, got) << name << ": target " << target << " type " << int(type) << " seek " << i;
        if (i % 5 == 0 && got.hr == S_OK && indexed.IsChainTag(type, index, got.counter, got.pos)) {
            LONGLONG pos = got.pos;
            FlvTagHeader header{};
            ASSERT_EQ(S_OK, indexed.ReadTagHeader(pos, &header));
            for (LONGLONG n = got.counter + 1; n < got.counter + 200; ++n) {
                if (indexed.FindNextTag(CFlvReader::NextTagPos(pos, header), type, &header, &pos, 0) != S_OK) break;
                index.Record(n, pos, header);
            }
        }
    }
}

TEST(SeekIndexTest, PositioningThroughTheIndexIsTheWalkFromTheFirstTagOnTheSamples) {
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(FLVDMX_MEDIA_DIR)) {
        if (entry.path().extension() != ".flv") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const Bytes file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        ExpectIndexedEqualsLinear(file, entry.path().filename().string());
        ++files;
    }
    EXPECT_GT(files, 3);
}

// Crafted streams of a few hundred tags each: timestamps that go backwards, jump
// ahead and back, repeat; script tags between; back-pointers broken (0, or wrong
// after script data: healed by the scan's links; anything past the end of the scan,
// which a jump of 20 s ends early); VP6 and H.263 video.
TEST(SeekIndexTest, PositioningThroughTheIndexIsTheWalkFromTheFirstTagOnCraftedFiles) {
    enum Shape { kBackwards, kJumps, kEqual, kBrokenLinks, kMixed };
    for (Shape shape : {kBackwards, kJumps, kEqual, kBrokenLinks, kMixed}) {
        for (bool vp6 : {false, true}) {
            std::mt19937 random(static_cast<unsigned>(shape * 2 + vp6));
            CFlvWriter flv(kFlvFlagVideo | kFlvFlagAudio);
            flv.AddScript(0, OnMetaData(20.0));
            DWORD t = 0;
            bool afterScript = false;
            for (int i = 0; i < 600; ++i) {
                switch (shape) {
                case kBackwards:
                    t = i % 7 == 3 ? (t > 300 ? t - 300 : 0) : t + 40;
                    break;
                case kJumps:
                    t = i % 50 == 10 ? t + 100000 : (i % 50 == 11 ? t - 99000 : t + 40);
                    break;
                case kEqual:
                    t += (i % 4 == 0) ? 40 : 0;
                    break;
                default:
                    t = i == 20 ? 20000 : (random() % 10 == 0) ? static_cast<DWORD>(random() % 30000) : t + 23;
                    break;
                }
                const bool key = i % 12 == 0;
                const Bytes frame = vp6 ? Vp6Frame(key, 9, 11) : H263Frame(key ? 1 : 2, 3);
                std::optional<DWORD> backPointer;
                if (shape == kBrokenLinks && random() % 10 == 0) backPointer = afterScript ? random() % 5000 : 0;
                if (shape == kMixed && i > 100 && random() % 20 == 0) backPointer = random() % 5000;
                const int kind = i == 0 ? 0 : static_cast<int>(random() % 10);  // a key frame first
                afterScript = kind == 9;
                if (kind < 5) {
                    flv.AddVideo(t, frame, backPointer);
                } else if (kind < 9) {
                    flv.AddAudio(t, Mp3Frame(MpegHeader{}, 100), backPointer);
                } else {
                    flv.AddScript(t, OnMetaData(1.0));
                }
            }
            ExpectIndexedEqualsLinear(flv.Data(), "shape " + std::to_string(shape) + (vp6 ? " vp6" : ""));
        }
    }
}

}  // namespace
