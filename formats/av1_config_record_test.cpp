#include "formats/av1_config_record.h"

#include <gtest/gtest.h>

#include "tests/support/flv_writer.h"

namespace {

// The av1C records of tests/media/av1_aom.flv (libaom) and av1_svt.flv (SVT-AV1):
// 81 (marker, version 1), profile 0 level 0, 4:2:0 8-bit, then a sequence header OBU
// (0A, size 0B) of a 176x144 picture.
const Bytes kAomRecord = {0x81, 0x00, 0x0c, 0x00, 0x0a, 0x0b, 0x00, 0x00, 0x00,
                          0x03, 0xbd, 0x7c, 0x79, 0xb5, 0xf3, 0x00, 0x80};
const Bytes kSvtRecord = {0x81, 0x00, 0x0c, 0x00, 0x0a, 0x0b, 0x00, 0x00, 0x00,
                          0x03, 0xbd, 0x7c, 0x78, 0x05, 0xf0, 0x00, 0x80};

TEST(Av1ConfigRecordTest, ReadsTheSequenceHeaderOfBothEncoders) {
    for (const Bytes* bytes : {&kAomRecord, &kSvtRecord}) {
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
    Bytes noMarker = kAomRecord;
    noMarker[0] = 0x01;
    Bytes noObus(kAomRecord.begin(), kAomRecord.begin() + 4);
    Bytes padding = kAomRecord;
    padding[4] = 0x7A;  // type 15 (padding), with a size: the only OBU is no sequence header
    Bytes overlong = kAomRecord;
    overlong[5] = 0x40;  // a size past the record
    Bytes forbidden = kAomRecord;
    forbidden[4] |= 0x80;
    for (const Bytes& bytes : {noMarker, noObus, padding, overlong, forbidden}) {
        Av1ConfigRecord record;
        record.width = 7;
        EXPECT_EQ(VFW_E_INVALID_FILE_FORMAT, ReadAv1ConfigRecord(bytes.data(), bytes.size(), &record));
        EXPECT_EQ(7u, record.width);
    }
    // Cut anywhere before the colour description's range bit (the last byte is
    // trailing bits, cut anywhere inside the OBU the size field is wrong).
    for (size_t n = 0; n < kAomRecord.size(); ++n) {
        const Bytes cut(kAomRecord.begin(), kAomRecord.begin() + static_cast<std::ptrdiff_t>(n));
        Av1ConfigRecord record;
        EXPECT_EQ(VFW_E_INVALID_FILE_FORMAT, ReadAv1ConfigRecord(cut.data(), cut.size(), &record)) << n;
    }
    EXPECT_EQ(E_POINTER, ReadAv1ConfigRecord(kAomRecord.data(), kAomRecord.size(), nullptr));
}

}  // namespace
