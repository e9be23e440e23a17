#include "formats/exp_golomb_reader.h"

#include <gtest/gtest.h>

#include "tests/support/bit_writer.h"

namespace {

TEST(ExpGolombReaderTest, UnsignedAndSignedCodes) {
    // 1 -> 0, 010 -> 1, 011 -> 2, 00100 -> 3, 0001000 -> 7; as se: +1 -1 +2 ...
    const BYTE bytes[] = {0b10100110, 0b01000001, 0b00000000};
    CExpGolombReader bits(bytes, sizeof bytes);
    DWORD ue = 99;
    for (DWORD expected : {0u, 1u, 2u, 3u, 7u}) {
        ASSERT_TRUE(bits.ReadUe(&ue));
        EXPECT_EQ(expected, ue);
    }
    CExpGolombReader signedBits(bytes, sizeof bytes);
    LONG se = 99;
    for (LONG expected : {0, 1, -1, 2, 4}) {
        ASSERT_TRUE(signedBits.ReadSe(&se));
        EXPECT_EQ(expected, se);
    }
}

TEST(ExpGolombReaderTest, LargestCodesRoundTrip) {
    CBitWriter writer;
    writer.PutUe(0xFFFFFFFEu);  // 31 zeros, the largest code that fits 32 bits
    writer.PutSe(-0x7FFFFFFF);
    writer.PutSe(0x7FFFFFFF);
    writer.Put(0xDEADBEEF, 32);
    const std::vector<BYTE> bytes = writer.Finish();
    CExpGolombReader bits(bytes.data(), bytes.size());
    DWORD ue = 0;
    LONG se = 0;
    ASSERT_TRUE(bits.ReadUe(&ue));
    EXPECT_EQ(0xFFFFFFFEu, ue);
    ASSERT_TRUE(bits.ReadSe(&se));
    EXPECT_EQ(-0x7FFFFFFF, se);
    ASSERT_TRUE(bits.ReadSe(&se));
    EXPECT_EQ(0x7FFFFFFF, se);
    ASSERT_TRUE(bits.ReadBits(32, &ue));
    EXPECT_EQ(0xDEADBEEFu, ue);
}

TEST(ExpGolombReaderTest, NeverReadsPastTheRange) {
    // The range is the first byte only; the second would complete the code.
    const BYTE bytes[] = {0x00, 0xFF};
    CExpGolombReader bits(bytes, 1);
    DWORD value = 7;
    EXPECT_FALSE(bits.ReadUe(&value));
    EXPECT_EQ(7u, value);
    EXPECT_EQ(0u, bits.BitsLeft());
    EXPECT_FALSE(bits.ReadBits(1, &value));

    CExpGolombReader fields(bytes, 1);
    EXPECT_FALSE(fields.ReadBits(9, &value));  // a failed read leaves the reader at the end
    EXPECT_FALSE(fields.ReadBits(1, &value));
    CExpGolombReader skip(bytes, 1);
    EXPECT_TRUE(skip.SkipBits(8));
    EXPECT_FALSE(skip.SkipBits(1));
    EXPECT_FALSE(CExpGolombReader(bytes, 1).ReadBits(33, &value));

    // 32 leading zeros: a value past 32 bits is malformed however many bytes follow.
    const BYTE zeros[] = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    CExpGolombReader longCode(zeros, sizeof zeros);
    EXPECT_FALSE(longCode.ReadUe(&value));
    CExpGolombReader empty(nullptr, 0);
    EXPECT_FALSE(empty.ReadUe(&value));
}

}  // namespace
