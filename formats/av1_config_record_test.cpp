#include "formats/av1_config_record.h"

#include <gtest/gtest.h>

#include "tests/support/ex_sample_records.h"

namespace {

TEST(Av1ConfigRecordTest, ReadsTheSequenceHeaderOfBothEncoders) {
    for (const Bytes* bytes : {&kAv1AomRecord, &kAv1SvtRecord}) {
        Av1ConfigRecord record;
        ASSERT_EQ(S_OK, ReadAv1ConfigRecord(bytes->data(), bytes->size(), &record));
        EXPECT_EQ(0u, record.profile);
        EXPECT_EQ(176u, record.width);
        EXPECT_EQ(144u, record.height);
        EXPECT_EQ(8u, record.colour.bitDepth);
        EXPECT_EQ(1u, record.subsamplingX);
        EXPECT_TRUE(record.colour.rangeGiven);
        EXPECT_FALSE(record.colour.fullRange);
        EXPECT_EQ(*bytes, record.bytes);
    }
}

TEST(Av1ConfigRecordTest, RecordsWithoutAUsableSequenceHeaderAreRefused) {
    Bytes noMarker = kAv1AomRecord;
    noMarker[0] = 0x01;
    Bytes noObus(kAv1AomRecord.begin(), kAv1AomRecord.begin() + 4);
    Bytes padding = kAv1AomRecord;
    padding[4] = 0x7A;  // type 15 (padding), with a size: the only OBU is no sequence header
    Bytes overlong = kAv1AomRecord;
    overlong[5] = 0x40;  // a size past the record
    Bytes forbidden = kAv1AomRecord;
    forbidden[4] |= 0x80;
    for (const Bytes& bytes : {noMarker, noObus, padding, overlong, forbidden}) {
        Av1ConfigRecord record;
        record.width = 7;
        EXPECT_EQ(VFW_E_INVALID_FILE_FORMAT, ReadAv1ConfigRecord(bytes.data(), bytes.size(), &record));
        EXPECT_EQ(7u, record.width);
    }
    // Cut anywhere before the colour description's range bit (the last byte is
    // trailing bits, cut anywhere inside the OBU the size field is wrong).
    for (size_t n = 0; n < kAv1AomRecord.size(); ++n) {
        const Bytes cut(kAv1AomRecord.begin(), kAv1AomRecord.begin() + static_cast<std::ptrdiff_t>(n));
        Av1ConfigRecord record;
        EXPECT_EQ(VFW_E_INVALID_FILE_FORMAT, ReadAv1ConfigRecord(cut.data(), cut.size(), &record)) << n;
    }
    EXPECT_EQ(E_POINTER, ReadAv1ConfigRecord(kAv1AomRecord.data(), kAv1AomRecord.size(), nullptr));
}

}  // namespace
