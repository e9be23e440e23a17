#include "formats/hevc_config_record.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/flv_writer.h"

namespace {

Bytes FromHex(const std::string& hex) {
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<BYTE>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// The hvcC of tests/media/hevc_hdr10.flv (x265, Main 10, 160x120, BT.2020/PQ): a VPS,
// an SPS, a PPS and two prefix SEI units (mastering display, light level).
const char kHdr10Record[] =
    "0102200000009000000000001ef000fcfdfafa00000f04200001001840010c01ffff02200000030090000003000003001eba0240210001002d"
    "42010102200000030090000003000003001ea01420207cad96e92930bc05a8488048200000030020000003014122000100064401c073c08927"
    "000200094e01900403e8019080001e4e01891833c286c41d4c0bb884d03e803d13404200989680000003000180";
// The hvcC of tests/media/hevc_nobframes.flv (x265, Main, 176x144, no colour description).
const char kMainRecord[] =
    "0101600000009000000000001ef000fcfdf8f800000f03200001001840010c01ffff01600000030090000003000003001eba02402100010029"
    "4201"
    "0101600000030090000003000003001ea0162024596e92930bc05a020000030002000003001e1022000100064401c073c089";

TEST(HevcConfigRecordTest, ReadsWhatARealEncoderWrites) {
    const Bytes hdr = FromHex(kHdr10Record);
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

    const Bytes main = FromHex(kMainRecord);
    ASSERT_EQ(S_OK, ReadHevcConfigRecord(main.data(), main.size(), &record));
    EXPECT_EQ(1u, record.profile);
    EXPECT_EQ(176u, record.sps.width);
    EXPECT_EQ(144u, record.sps.height);
    EXPECT_EQ(8u, record.sps.colour.bitDepth);
    EXPECT_FALSE(record.sps.colour.described);
    EXPECT_EQ(1u, record.sps.sarWidth);  // x265 writes 1:1
}

TEST(HevcConfigRecordTest, MalformedRecordsAreRefused) {
    const Bytes good = FromHex(kMainRecord);
    Bytes version2 = good;
    version2[0] = 2;
    Bytes lengthSize3 = good;
    lengthSize3[21] = static_cast<BYTE>((lengthSize3[21] & 0xFC) | 2);
    Bytes noPps = good;
    noPps[22] = 2;  // the VPS and SPS arrays only
    noPps.resize(noPps.size() - 11);
    Bytes spsAsPps = good;
    spsAsPps[23 + 3 + 2 + 24] = 0xA2;  // the SPS array says type 34
    const Bytes cases[] = {version2, lengthSize3, noPps, spsAsPps};
    for (const Bytes& bytes : cases) {
        HevcConfigRecord record;
        record.profile = 77;
        EXPECT_EQ(VFW_E_INVALID_FILE_FORMAT, ReadHevcConfigRecord(bytes.data(), bytes.size(), &record));
        EXPECT_EQ(77u, record.profile);
    }
    for (size_t n = 0; n < good.size(); ++n) {
        const Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
        HevcConfigRecord record;
        EXPECT_EQ(VFW_E_INVALID_FILE_FORMAT, ReadHevcConfigRecord(cut.data(), cut.size(), &record)) << n;
    }
    EXPECT_EQ(E_POINTER, ReadHevcConfigRecord(nullptr, 0, nullptr));
}

TEST(HevcSpsTest, CutSpsKeepsTheSizeOrFails) {
    const Bytes record = FromHex(kHdr10Record);
    // The SPS unit: after the fixed part, the VPS array (3 + 2 + 24) and its own array head.
    const size_t spsAt = 23 + 3 + 2 + 24 + 3 + 2;
    const Bytes sps(record.begin() + static_cast<std::ptrdiff_t>(spsAt),
                    record.begin() + static_cast<std::ptrdiff_t>(spsAt + 45));
    HevcSps whole;
    ASSERT_EQ(S_OK, ReadHevcSps(sps.data(), sps.size(), &whole));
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
