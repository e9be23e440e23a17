#include "formats/bit_reader.h"

#include <gtest/gtest.h>

#include "formats/stream_format.h"
#include "tests/support/flv_writer.h"

namespace {

TEST(BitReaderTest, ReadsMostSignificantBitFirstAcrossFetches) {
    SourceRef source = MakeMemorySource({0xAA, 0xFF, 0xAB, 0xCD, 0xEF, 0x12, 0x34, 0x56, 0x78});
    CBitReader bits;
    ASSERT_EQ(S_OK, bits.Init(source.get(), 1, 7));
    DWORD v = 0;
    ASSERT_EQ(S_OK, bits.ReadBits(4, &v));
    EXPECT_EQ(0xFu, v);
    ASSERT_EQ(S_OK, bits.ReadBits(0, &v));
    EXPECT_EQ(0u, v);
    ASSERT_EQ(S_OK, bits.ReadBits(20, &v));
    EXPECT_EQ(0xFABCDu, v);
    ASSERT_EQ(S_OK, bits.ReadBits(16, &v));  // crosses into the second fetch
    EXPECT_EQ(0xEF12u, v);
    ASSERT_EQ(S_OK, bits.ReadBits(16, &v));
    EXPECT_EQ(0x3456u, v);
    EXPECT_EQ(S_FORMAT_INCOMPLETE, bits.ReadBits(1, &v));  // 0x78 lies past the payload
    EXPECT_EQ(0x3456u, v);

    // Fetches of four bytes, then the rest; never past the payload.
    const auto reads = source->Reads();
    ASSERT_EQ(2u, reads.size());
    EXPECT_EQ(1, reads[0].position);
    EXPECT_EQ(4, reads[0].length);
    EXPECT_EQ(5, reads[1].position);
    EXPECT_EQ(3, reads[1].length);
}

TEST(BitReaderTest, ThirtyTwoBitsAtOnce) {
    SourceRef source = MakeMemorySource({0x80, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x01});
    CBitReader bits;
    ASSERT_EQ(S_OK, bits.Init(source.get(), 0, 9));
    DWORD v = 0;
    ASSERT_EQ(S_OK, bits.ReadBits(32, &v));
    EXPECT_EQ(0x80000001u, v);
    ASSERT_EQ(S_OK, bits.ReadBits(1, &v));
    EXPECT_EQ(1u, v);
    ASSERT_EQ(S_OK, bits.ReadBits(32, &v));  // 31 bits of this fetch, 1 of the next
    EXPECT_EQ(0xFFFFFFFEu, v);
}

TEST(BitReaderTest, FailuresLeaveTheValueUnwritten) {
    DWORD v = 42;
    CBitReader none;
    EXPECT_EQ(E_POINTER, none.Init(nullptr, 0, 4));
    EXPECT_EQ(S_FORMAT_INCOMPLETE, none.ReadBits(1, &v));  // a fresh reader has no bytes left

    SourceRef source = MakeMemorySource({1, 2});
    CBitReader bits;
    ASSERT_EQ(S_OK, bits.Init(source.get(), 0, 4));  // claims more than the source holds
    EXPECT_EQ(S_FALSE, bits.ReadBits(8, &v));
    EXPECT_EQ(42u, v);

    source->FailCall(2, E_ABORT);
    CBitReader failing;
    ASSERT_EQ(S_OK, failing.Init(source.get(), 0, 2));
    EXPECT_EQ(E_ABORT, failing.ReadBits(1, &v));

    CBitReader negative;
    ASSERT_EQ(S_OK, negative.Init(source.get(), 0, -1));
    EXPECT_EQ(S_FORMAT_INCOMPLETE, negative.ReadBits(1, &v));
    EXPECT_EQ(E_INVALIDARG, negative.ReadBits(33, &v));
    EXPECT_EQ(E_INVALIDARG, negative.ReadBits(-1, &v));
    EXPECT_EQ(42u, v);
}

TEST(BitReaderTest, ATwoBytePayloadEndsInsideTheFirstThirtyBits) {
    SourceRef source = MakeMemorySource({0x12, 0x00, 0x00, 0x84, 0x00});
    CBitReader bits;
    ASSERT_EQ(S_OK, bits.Init(source.get(), 0, 2));
    DWORD v = 0;
    ASSERT_EQ(S_OK, bits.ReadBits(8, &v));
    EXPECT_EQ(S_FORMAT_INCOMPLETE, bits.ReadBits(17, &v));
    EXPECT_EQ(1u, source->Reads().size());
}

}  // namespace
