/*
 * Checks the readers of the VP configuration record and of the VP9 and VP8 key frame headers that
 * carry the picture size. Each test starts from a valid sample, then alters or shortens it to show
 * what is refused. An inter frame gives S_FALSE, which is no error but means that no size was
 * written.
 */
#include "formats/vp_config_record.h"

#include <gtest/gtest.h>

#include "tests/support/ex_sample_records.h"

namespace {

TEST(VpConfigRecordTest, ReadsTheRecord) {
    VpConfigRecord record;
    ASSERT_EQ(S_OK, ReadVpConfigRecord(kVp9Record.data(), kVp9Record.size(), &record));
    EXPECT_EQ(0u, record.profile);
    EXPECT_EQ(10u, record.level);
    EXPECT_EQ(8u, record.colour.bitDepth);
    EXPECT_EQ(1u, record.chromaSubsampling);
    EXPECT_FALSE(record.colour.fullRange);
    EXPECT_EQ(2u, record.colour.primaries);
    EXPECT_EQ(kVp9Record, record.bytes);

    Bytes tenBitFull = Cat({kVp9Record, {0xAA}});
    tenBitFull[6] = 0xA3;  // 10-bit, 4:2:0 colocated, full range
    tenBitFull[11] = 1;    // one byte of initialisation data
    ASSERT_EQ(S_OK, ReadVpConfigRecord(tenBitFull.data(), tenBitFull.size(), &record));
    EXPECT_EQ(10u, record.colour.bitDepth);
    EXPECT_TRUE(record.colour.fullRange);

    Bytes version0 = kVp9Record;
    version0[0] = 0;
    Bytes depth9 = kVp9Record;
    // 0x92 holds a bit depth of 9 in its top four bits; only 8, 10 and 12 pass.
    depth9[6] = 0x92;
    Bytes initPastEnd = kVp9Record;
    // The length field now claims more bytes than follow the fixed part.
    initPastEnd[11] = 2;
    for (const Bytes& bytes : {version0, depth9, initPastEnd, Bytes(kVp9Record.begin(), kVp9Record.end() - 1)}) {
        EXPECT_EQ(VFW_E_INVALID_FILE_FORMAT, ReadVpConfigRecord(bytes.data(), bytes.size(), &record));
    }
}

TEST(VpConfigRecordTest, Vp9KeyFramesGiveThePictureSize) {
    // Marker 2, profile 0, key frame, shown; the sync code 49 83 42; colour space 0
    // and limited range; 175 and 143 (176x144).
    const Bytes& key = kVp9KeyFrameStart;
    DWORD width = 0;
    DWORD height = 0;
    ASSERT_EQ(S_OK, ReadVp9FrameSize(key.data(), key.size(), &width, &height));
    EXPECT_EQ(176u, width);
    EXPECT_EQ(144u, height);
    // Its second frame: an inter frame.
    const Bytes inter = {0x86, 0x00, 0x40, 0x92};
    EXPECT_EQ(S_FALSE, ReadVp9FrameSize(inter.data(), inter.size(), &width, &height));
    Bytes badSync = key;
    badSync[2] = 0;
    EXPECT_EQ(VFW_E_INVALID_FILE_FORMAT, ReadVp9FrameSize(badSync.data(), badSync.size(), &width, &height));
    // The header takes 8 + 24 + 4 + 32 = 68 bits and ends in the ninth byte, so every shorter
    // prefix fails.
    for (size_t n = 0; n < 9; ++n) {
        EXPECT_EQ(VFW_E_INVALID_FILE_FORMAT, ReadVp9FrameSize(key.data(), n, &width, &height)) << n;
    }
}

TEST(VpConfigRecordTest, Vp8KeyFramesGiveThePictureSize) {
    // Frame tag (key frame), start code, 320 and 240 with a scaling code in the top bits.
    const Bytes key = {0x50, 0x42, 0x00, 0x9d, 0x01, 0x2a, 0x40, 0x41, 0xf0, 0x00};
    DWORD width = 0;
    DWORD height = 0;
    ASSERT_EQ(S_OK, ReadVp8FrameSize(key.data(), key.size(), &width, &height));
    EXPECT_EQ(320u, width);
    EXPECT_EQ(240u, height);
    const Bytes inter = {0x31, 0x02, 0x00};
    EXPECT_EQ(S_FALSE, ReadVp8FrameSize(inter.data(), inter.size(), &width, &height));
    // Below 3 bytes the frame tag is cut, from 3 to 9 the key frame header.
    for (size_t n = 0; n < key.size(); ++n) {
        EXPECT_EQ(VFW_E_INVALID_FILE_FORMAT, ReadVp8FrameSize(key.data(), n, &width, &height)) << n;
    }
}

}  // namespace
