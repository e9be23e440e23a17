/*
 * Runs ReadHevcConfigRecord on two sample records, on patched copies and on every shorter prefix,
 * then runs ReadHevcSps directly on the SPS cut out of the first record. Refusals must leave the
 * caller's record unchanged. The patches and the SPS slice use fixed offsets into the samples, so
 * a change to the sample bytes means recomputing them.
 */
#include "formats/hevc_config_record.h"

#include <gtest/gtest.h>

#include "tests/support/ex_sample_records.h"

namespace {

TEST(HevcConfigRecordTest, ReadsWhatARealEncoderWrites) {
    const Bytes& hdr = kHevcHdr10Record;
    HevcConfigRecord record;
    ASSERT_EQ(S_OK, ReadHevcConfigRecord(hdr.data(), hdr.size(), &record));
    EXPECT_EQ(2u, record.profile);  // Main 10
    EXPECT_EQ(30u, record.level);
    EXPECT_EQ(4u, record.nalLengthSize);
    EXPECT_EQ(160u, record.sps.width);
    EXPECT_EQ(120u, record.sps.height);
    EXPECT_EQ(10u, record.sps.colour.bitDepth);
    EXPECT_TRUE(record.sps.colour.described);
    EXPECT_EQ(9u, record.sps.colour.primaries);  // BT.2020
    EXPECT_EQ(16u, record.sps.colour.transfer);  // PQ
    EXPECT_EQ(9u, record.sps.colour.matrix);
    EXPECT_TRUE(record.sps.colour.rangeGiven);
    EXPECT_FALSE(record.sps.colour.fullRange);
    // VPS 24, SPS 45, PPS 6 bytes, each after its length; the SEI units only in allUnits.
    EXPECT_EQ(2u + 24 + 2 + 45 + 2 + 6, record.parameterSets.size());
    EXPECT_EQ(record.parameterSets.size() + 2 + 9 + 2 + 30, record.allUnits.size());

    const Bytes& main = kHevcMainRecord;
    // The same record is reused on purpose: success replaces the whole structure, so nothing of
    // the HDR10 result may remain.
    ASSERT_EQ(S_OK, ReadHevcConfigRecord(main.data(), main.size(), &record));
    EXPECT_EQ(1u, record.profile);
    EXPECT_EQ(176u, record.sps.width);
    EXPECT_EQ(144u, record.sps.height);
    EXPECT_EQ(8u, record.sps.colour.bitDepth);
    EXPECT_FALSE(record.sps.colour.described);
    EXPECT_EQ(1u, record.sps.sarWidth);  // x265 writes 1:1
}

TEST(HevcConfigRecordTest, MalformedRecordsAreRefused) {
    const Bytes& good = kHevcMainRecord;
    Bytes version2 = good;
    version2[0] = 2;
    Bytes lengthSize3 = good;
    // The low two bits hold the length size less one, so 2 stands for the refused size 3; the
    // upper six bits are kept.
    lengthSize3[21] = static_cast<BYTE>((lengthSize3[21] & 0xFC) | 2);
    Bytes noPps = good;
    noPps[22] = 2;  // the VPS and SPS arrays only
    noPps.resize(noPps.size() - 11);
    Bytes spsAsPps = good;
    // 0xA2 & 0x3F is 34, so the unit counts as a PPS and the record is left without an SPS.
    spsAsPps[23 + 3 + 2 + 24] = 0xA2;  // the SPS array says type 34
    const Bytes cases[] = {version2, lengthSize3, noPps, spsAsPps};
    for (const Bytes& bytes : cases) {
        HevcConfigRecord record;
        record.profile = 77;
        EXPECT_EQ(VFW_E_INVALID_FILE_FORMAT, ReadHevcConfigRecord(bytes.data(), bytes.size(), &record));
        EXPECT_EQ(77u, record.profile);
    }
    // The array count in byte 22 still promises every array, so a prefix always ends inside the
    // fixed part or an array. At n = 0 the size check refuses it, whether or not data() is null.
    for (size_t n = 0; n < good.size(); ++n) {
        const Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
        HevcConfigRecord record;
        EXPECT_EQ(VFW_E_INVALID_FILE_FORMAT, ReadHevcConfigRecord(cut.data(), cut.size(), &record)) << n;
    }
    EXPECT_EQ(E_POINTER, ReadHevcConfigRecord(nullptr, 0, nullptr));
}

TEST(HevcSpsTest, CutSpsKeepsTheSizeOrFails) {
    const Bytes& record = kHevcHdr10Record;
    // The SPS unit: after the fixed part, the VPS array (3 + 2 + 24) and its own array head.
    const size_t spsAt = 23 + 3 + 2 + 24 + 3 + 2;
    const Bytes sps(record.begin() + static_cast<std::ptrdiff_t>(spsAt),
                    record.begin() + static_cast<std::ptrdiff_t>(spsAt + 45));
    HevcSps whole;
    ASSERT_EQ(S_OK, ReadHevcSps(sps.data(), sps.size(), &whole));
    // A cut behind the picture size may still succeed, because only the VUI part is lost; it must
    // then report the same size as the whole unit.
    for (size_t n = 0; n < sps.size(); ++n) {
        const Bytes cut(sps.begin(), sps.begin() + static_cast<std::ptrdiff_t>(n));
        HevcSps read;
        const HRESULT hr = ReadHevcSps(cut.data(), cut.size(), &read);
        ASSERT_TRUE(hr == S_OK || hr == VFW_E_INVALID_FILE_FORMAT) << n;
        if (hr != S_OK) continue;
        EXPECT_EQ(whole.width, read.width) << n;
        EXPECT_EQ(whole.height, read.height) << n;
    }
}

}  // namespace
