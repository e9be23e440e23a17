/*
 * Checks ReadAc3SyncFrame against hand-sized headers: a table of good ones, each run as a named
 * test, and a table of bad ones run in one loop. A good row pairs raw bytes with the fields they
 * must decode to, so the reader is checked on bit positions as well as on the sizes and rates it
 * derives. The bad rows check the error code and that the caller's struct keeps its old contents.
 */
#include "formats/ac3_sync_frame.h"

#include <gtest/gtest.h>

#include "tests/support/flv_writer.h"

namespace {

// One good header and the values expected from it. Rows are filled by position, so a field added
// or moved here must be matched in every row.
struct FrameCase {
    // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
    // or underscores.
    const char* name;
    Bytes header;
    Ac3Kind kind;
    // The top five bits of byte 5 for both kinds: 0x40 >> 3 is 8 and 0x87 >> 3 is 16.
    DWORD bsid;
    DWORD rate;
    // Counts the LFE channel too, so mono with LFE expects 2 and 3/2 with LFE expects 6.
    DWORD channels;
    bool lfe;
    // For E-AC-3 the header holds the size in 16-bit words less one: 0x01, 0x7F gives 0x17F = 383,
    // and (383 + 1) * 2 = 768 bytes.
    DWORD frameBytes;
    DWORD samples;
    // Nominal for AC-3, taken from the size code. For E-AC-3 it follows from frameBytes * 8 * rate
    // / samples: 256 * 8 * 22050 / 1536 = 29400.
    DWORD bitrate;
};

class Ac3SyncFrameTest : public ::testing::TestWithParam<FrameCase> {};

TEST_P(Ac3SyncFrameTest, RateChannelsAndFrameSize) {
    const FrameCase& c = GetParam();
    Ac3SyncFrame f;
    // Fatal on failure, since the struct would still hold its defaults and the comparisons below
    // would only add noise.
    ASSERT_EQ(S_OK, ReadAc3SyncFrame(c.header.data(), c.header.size(), &f));
    EXPECT_EQ(c.kind, f.kind);
    EXPECT_EQ(c.bsid, f.bsid);
    EXPECT_EQ(c.rate, f.rate);
    EXPECT_EQ(c.channels, f.channels);
    EXPECT_EQ(c.lfe, f.lfe);
    EXPECT_EQ(c.frameBytes, f.frameBytes);
    EXPECT_EQ(c.samples, f.samples);
    EXPECT_EQ(c.bitrate, f.bitrate);
}

// Sync word, CRC, then fscod|frmsizecod, bsid|bsmod, acmod and what follows.
INSTANTIATE_TEST_SUITE_P(Cases, Ac3SyncFrameTest,
                         ::testing::Values(
                             // ffmpeg's ac3 encoder, 48 kHz stereo at 96 kbit/s: frmsizecod 12, acmod 2/0.
                             FrameCase{"Ac3Stereo48k",
                                       {0x0B, 0x77, 0x38, 0x90, 0x0C, 0x40, 0x43, 0xE1},
                                       Ac3Kind::Ac3,
                                       8,
                                       48000,
                                       2,
                                       false,
                                       384,
                                       1536,
                                       96000},
                             // 44.1 kHz, frmsizecod 29 (384 kbit/s, odd: one word more), 3/2 with LFE: the
                             // centre and surround mix levels come before lfeon.
                             FrameCase{"Ac3FivePointOne44k",
                                       {0x0B, 0x77, 0, 0, 0x5D, 0x40, 0xE0 | 0x01, 0x00},
                                       Ac3Kind::Ac3,
                                       8,
                                       44100,
                                       6,
                                       true,
                                       1672,
                                       1536,
                                       384000},
                             // 32 kHz, frmsizecod 0, mono (no mix levels), LFE.
                             FrameCase{"Ac3Mono32k",
                                       {0x0B, 0x77, 0, 0, 0x80, 0x30, 0x30, 0x00},
                                       Ac3Kind::Ac3,
                                       6,
                                       32000,
                                       2,
                                       true,
                                       192,
                                       1536,
                                       32000},
                             // ffmpeg's eac3 encoder, 48 kHz 5.1 at 192 kbit/s: 768-byte frames of six blocks.
                             FrameCase{"Eac3FivePointOne",
                                       {0x0B, 0x77, 0x01, 0x7F, 0x3F, 0x87, 0xC0, 0x00},
                                       Ac3Kind::Eac3,
                                       16,
                                       48000,
                                       6,
                                       true,
                                       768,
                                       1536,
                                       192000},
                             // fscod 3: fscod2 1 (22050 Hz) and always six blocks; 2/0, no LFE.
                             FrameCase{"Eac3HalfRate",
                                       {0x0B, 0x77, 0x00, 0x7F, 0xD4, 0x80, 0, 0},
                                       Ac3Kind::Eac3,
                                       16,
                                       22050,
                                       2,
                                       false,
                                       256,
                                       1536,
                                       29400},
                             // One block per frame at 32 kHz, mono.
                             FrameCase{"Eac3OneBlock",
                                       {0x0B, 0x77, 0x00, 0x3F, 0x82, 0x80, 0, 0},
                                       Ac3Kind::Eac3,
                                       16,
                                       32000,
                                       1,
                                       false,
                                       128,
                                       256,
                                       128000}),
                         [](const ::testing::TestParamInfo<FrameCase>& info) { return std::string(info.param.name); });

// Each row is a good header from the table above, either cut short or with one byte changed, so a
// single rule is broken at a time. For example, 0x40 becomes 0x50 in byte 5, which turns bsid 8
// into 10.
TEST(Ac3SyncFrame, RefusesHeadersThatDescribeNoStream) {
    struct Case {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"cut before bsid", {0x0B, 0x77, 0x38, 0x90, 0x0C}},
        {"cut before lfeon", {0x0B, 0x77, 0x38, 0x90, 0x0C, 0x40}},
        {"no sync word", {0x0B, 0x78, 0x38, 0x90, 0x0C, 0x40, 0x43, 0xE1}},
        {"bsid 10", {0x0B, 0x77, 0x38, 0x90, 0x0C, 0x50, 0x43, 0xE1}},
        {"bsid 17", {0x0B, 0x77, 0x01, 0x7F, 0x3F, 0x8F, 0xC0, 0x00}},
        {"AC-3 fscod 3", {0x0B, 0x77, 0x38, 0x90, 0xCC, 0x40, 0x43, 0xE1}},
        {"AC-3 frmsizecod 38", {0x0B, 0x77, 0x38, 0x90, 0x26, 0x40, 0x43, 0xE1}},
        {"E-AC-3 stream type 3", {0x0B, 0x77, 0xC1, 0x7F, 0x3F, 0x87, 0xC0, 0x00}},
        {"E-AC-3 fscod2 3", {0x0B, 0x77, 0x01, 0x7F, 0xFF, 0x87, 0xC0, 0x00}},
    };
    for (const Case& c : cases) {
        Ac3SyncFrame f;
        // A marker no header can produce; it must survive the call, which shows that a refused
        // header leaves the struct alone.
        f.rate = 7;
        EXPECT_EQ(VFW_E_INVALID_FILE_FORMAT, ReadAc3SyncFrame(c.bytes.data(), c.bytes.size(), &f)) << c.name;
        EXPECT_EQ(7u, f.rate) << c.name;
    }
    Ac3SyncFrame f;
    // Null with a size of 0 must give E_POINTER, not the error for bytes cut short, so the pointer
    // test comes before the length test.
    EXPECT_EQ(E_POINTER, ReadAc3SyncFrame(nullptr, 0, &f));
}

}  // namespace
