/*
 * Builds records with the writer helpers, parses them with ReadAvcConfigRecord and compares the
 * fields and the flattened parameter sets. One test covers well-formed records, the other damaged
 * ones and every shortened copy of a good one. The refusal cases also check that the caller's
 * record stays untouched.
 */
#include "formats/avc_config_record.h"

#include <gtest/gtest.h>

#include "tests/support/flv_writer.h"

namespace {

TEST(AvcConfigRecordTest, ReadsProfileLevelLengthSizeAndParameterSets) {
    SpsFields high;
    high.profile = 100;
    high.level = 40;
    high.widthMbs = 120;
    high.heightUnits = 68;
    // 68 * 16 = 1088 coded rows; 4 crop units of 2 rows leave 1080.
    high.cropBottom = 4;
    const Bytes sps = AvcSpsNal(high);
    const Bytes sps2 = AvcSpsNal();
    const Bytes pps = AvcPpsNal();
    for (BYTE lengthSize : {1, 2, 4}) {
        const Bytes bytes = AvcConfigRecordBytes({sps, sps2}, {pps}, lengthSize);
        AvcConfigRecord record;
        ASSERT_EQ(S_OK, ReadAvcConfigRecord(bytes.data(), bytes.size(), &record));
        EXPECT_EQ(100u, record.profile);
        EXPECT_EQ(40u, record.level);
        EXPECT_EQ(lengthSize, record.nalLengthSize);
        // The second SPS has the writer's default fields, so this size can only come from the
        // first.
        EXPECT_EQ(1920u, record.sps.width);  // from the first SPS
        EXPECT_EQ(1080u, record.sps.height);
        Bytes expected;
        for (const Bytes* unit : {&sps, &sps2, &pps}) {
            PutU16(expected, static_cast<DWORD>(unit->size()));
            expected.insert(expected.end(), unit->begin(), unit->end());
        }
        EXPECT_EQ(expected, record.parameterSets);
    }
}

TEST(AvcConfigRecordTest, MalformedRecordsAreRefused) {
    const Bytes sps = AvcSpsNal();
    const Bytes good = AvcConfigRecordBytes({sps}, {AvcPpsNal()});
    Bytes version2 = good;
    version2[0] = 2;
    const Bytes lengthSize3 = AvcConfigRecordBytes({sps}, {AvcPpsNal()}, 3);
    const Bytes noSps = AvcConfigRecordBytes({}, {AvcPpsNal()});
    const Bytes emptySps = AvcConfigRecordBytes({Bytes{}}, {AvcPpsNal()});
    // A PPS in the SPS slot is well framed, so it gets through the unit walk and fails only on its
    // NAL type in ReadAvcSps.
    const Bytes ppsFirst = AvcConfigRecordBytes({AvcPpsNal()}, {AvcPpsNal()});
    const Bytes cases[] = {version2, lengthSize3, noSps, emptySps, ppsFirst, Bytes{1, 66, 0, 30, 0xFF}};
    for (const Bytes& bytes : cases) {
        AvcConfigRecord record;
        record.profile = 77;
        EXPECT_EQ(VFW_E_INVALID_FILE_FORMAT, ReadAvcConfigRecord(bytes.data(), bytes.size(), &record));
        EXPECT_EQ(77u, record.profile);
    }
    // Every cut, as a copy of exactly its bytes: the count and length fields are never
    // trusted past the end.
    for (size_t n = 1; n < good.size(); ++n) {
        // Starting at 1 keeps the data pointer non-null, which would otherwise give E_POINTER.
        const Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
        AvcConfigRecord record;
        EXPECT_EQ(VFW_E_INVALID_FILE_FORMAT, ReadAvcConfigRecord(cut.data(), cut.size(), &record)) << n;
    }
    EXPECT_EQ(E_POINTER, ReadAvcConfigRecord(nullptr, 0, nullptr));
}

}  // namespace
