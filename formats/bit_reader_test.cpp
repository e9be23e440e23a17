/*
 * Checks CBitReader over short arrays written by hand. Successive reads share one bit position, so
 * each expected value depends on the reads before it. The two sizes given to the constructor tell
 * a payload that ends from a file that ends first, and v keeps its last value to show what a
 * failed read leaves alone.
 */
#include "formats/bit_reader.h"

#include <gtest/gtest.h>

#include "formats/stream_format.h"
#include "tests/support/flv_writer.h"

namespace {

TEST(BitReaderTest, ReadsMostSignificantBitFirstAcrossBytes) {
    const Bytes bytes = {0xFF, 0xAB, 0xCD, 0xEF, 0x12, 0x34, 0x56, 0x78};
    CBitReader bits(bytes.data(), 7, 7);  // 0x78 lies past the payload
    DWORD v = 0;
    ASSERT_EQ(S_OK, bits.ReadBits(4, &v));
    EXPECT_EQ(0xFu, v);
    // Zero bits is a valid read: it writes 0 and moves nothing, so the next one still starts at
    // bit 4.
    ASSERT_EQ(S_OK, bits.ReadBits(0, &v));
    EXPECT_EQ(0u, v);
    ASSERT_EQ(S_OK, bits.ReadBits(20, &v));
    EXPECT_EQ(0xFABCDu, v);
    ASSERT_EQ(S_OK, bits.ReadBits(16, &v));
    EXPECT_EQ(0xEF12u, v);
    ASSERT_EQ(S_OK, bits.ReadBits(16, &v));
    EXPECT_EQ(0x3456u, v);
    // 4 + 20 + 16 + 16 bits use up all 56 of the payload, so one more is refused although 0x78
    // follows in the array.
    EXPECT_EQ(S_FORMAT_INCOMPLETE, bits.ReadBits(1, &v));
    EXPECT_EQ(0x3456u, v);
}

TEST(BitReaderTest, ThirtyTwoBitsAtOnce) {
    const Bytes bytes = {0x80, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x01};
    CBitReader bits(bytes.data(), bytes.size(), bytes.size());
    DWORD v = 0;
    ASSERT_EQ(S_OK, bits.ReadBits(32, &v));
    EXPECT_EQ(0x80000001u, v);
    ASSERT_EQ(S_OK, bits.ReadBits(1, &v));
    EXPECT_EQ(1u, v);
    ASSERT_EQ(S_OK, bits.ReadBits(32, &v));  // across five bytes
    // From bit 33 on: the 31 ones left of the second word, then the top bit of 0x01, a 0.
    EXPECT_EQ(0xFFFFFFFEu, v);
    ASSERT_EQ(S_OK, bits.ReadBits(7, &v));
    EXPECT_EQ(0x01u, v);
}

TEST(BitReaderTest, FailuresLeaveTheValueUnwrittenAndConsumeNothing) {
    DWORD v = 42;
    CBitReader none(nullptr, 0, 0);
    EXPECT_EQ(S_FORMAT_INCOMPLETE, none.ReadBits(1, &v));
    EXPECT_EQ(S_OK, none.ReadBits(0, &v));
    EXPECT_EQ(0u, v);

    v = 42;
    const Bytes bytes = {0x12, 0x34};
    CBitReader cut(bytes.data(), bytes.size(), bytes.size() + 4);  // the file ends inside the payload
    // Two bytes make no whole word, so even the first bit counts as missing.
    EXPECT_EQ(S_FALSE, cut.ReadBits(1, &v));
    EXPECT_EQ(42u, v);
    CBitReader whole(bytes.data(), bytes.size(), bytes.size());
    EXPECT_EQ(S_FORMAT_INCOMPLETE, whole.ReadBits(17, &v));
    ASSERT_EQ(S_OK, whole.ReadBits(16, &v));  // the failed read took nothing
    EXPECT_EQ(0x1234u, v);

    CBitReader bits(bytes.data(), bytes.size(), bytes.size());
    EXPECT_EQ(E_INVALIDARG, bits.ReadBits(33, &v));
    EXPECT_EQ(E_INVALIDARG, bits.ReadBits(-1, &v));
    EXPECT_EQ(0x1234u, v);

    // Cut payloads are taken in whole words: the cut second word is missing whole.
    const Bytes six = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
    CBitReader words(six.data(), six.size(), 10);
    ASSERT_EQ(S_OK, words.ReadBits(32, &v));
    EXPECT_EQ(0x12345678u, v);
    EXPECT_EQ(S_FALSE, words.ReadBits(1, &v));
}

TEST(BitReaderTest, ATwoBytePayloadEndsInsideTheFirstThirtyBits) {
    const Bytes bytes = {0x12, 0x00, 0x00, 0x84, 0x00};
    CBitReader bits(bytes.data(), 2, 2);
    DWORD v = 0;
    ASSERT_EQ(S_OK, bits.ReadBits(8, &v));
    // 8 + 17 = 25 bits exceed the payload's 16; the three bytes behind it must not be used.
    EXPECT_EQ(S_FORMAT_INCOMPLETE, bits.ReadBits(17, &v));
}

}  // namespace
