/*
 * Encodes SPS units from SpsFields with the test writer and checks what ReadAvcSps makes of them.
 * A parameterized suite covers size, cropping and aspect ratio across the optional branches of the
 * syntax. Separate tests cover escaped bytes, units that must be refused, and every shortened copy
 * of a unit. SpsFields counts macroblocks and map units in full, while the stream stores them less
 * one.
 */
#include "formats/avc_sps.h"

#include <gtest/gtest.h>

#include "tests/support/flv_writer.h"

namespace {

// One suite entry: the fields to encode and the values expected back. name becomes part of the
// gtest name, so it must be unique and hold only letters, digits or underscores.
struct SpsCase {
    const char* name;
    SpsFields fields;
    DWORD width;
    DWORD height;
    DWORD sarWidth;
    DWORD sarHeight;
};

// Starts from the default 320x240 fields and applies one change, so each case lists only what
// differs. The plain function pointer accepts only lambdas without captures.
SpsFields With(void (*change)(SpsFields&)) {
    SpsFields f;
    change(f);
    return f;
}

class AvcSpsSizeTest : public ::testing::TestWithParam<SpsCase> {};

TEST_P(AvcSpsSizeTest, ReadsTheCroppedSizeAndAspectRatio) {
    const Bytes nal = AvcSpsNal(GetParam().fields);
    AvcSps sps;
    ASSERT_EQ(S_OK, ReadAvcSps(nal.data(), nal.size(), &sps));
    EXPECT_EQ(GetParam().fields.profile, sps.profileIdc);
    EXPECT_EQ(GetParam().fields.level, sps.levelIdc);
    EXPECT_EQ(GetParam().width, sps.width);
    EXPECT_EQ(GetParam().height, sps.height);
    EXPECT_EQ(GetParam().sarWidth, sps.sarWidth);
    EXPECT_EQ(GetParam().sarHeight, sps.sarHeight);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AvcSpsSizeTest,
    ::testing::Values(SpsCase{"Baseline320x240", SpsFields{}, 320, 240, 0, 0},
                      // 1920 x 1088 coded, 8 rows cropped: 4:2:0 crops in units of 2.
                      SpsCase{"High1080pCropped", With([](SpsFields& f) {
                                  f.profile = 100;
                                  // 120 * 16 = 1920 columns.
                                  f.widthMbs = 120;
                                  f.heightUnits = 68;
                                  f.cropBottom = 4;
                              }),
                              1920, 1080, 0, 0},
                      // Field pairs: map units are two macroblock rows high, crop units 4 rows.
                      SpsCase{"InterlacedCropped", With([](SpsFields& f) {
                                  // 45 * 16 = 720 columns less 4 * 2 gives 712; 18 * 16 * 2 = 576
                                  // rows less (1 + 1) * 4 gives 568.
                                  f.widthMbs = 45;
                                  f.heightUnits = 18;
                                  f.frameMbsOnly = false;
                                  f.cropTop = 1;
                                  f.cropBottom = 1;
                                  f.cropLeft = 4;
                              }),
                              712, 568, 0, 0},
                      // 4:4:4 crops in single samples.
                      SpsCase{"High444Cropped", With([](SpsFields& f) {
                                  // Profile 244 is one that carries the chroma fields; without
                                  // them chromaFormat could not reach the reader. The crops give
                                  // 320 - 3 = 317 and 240 - 5 = 235.
                                  f.profile = 244;
                                  f.chromaFormat = 3;
                                  f.cropRight = 3;
                                  f.cropBottom = 5;
                              }),
                              317, 235, 0, 0},
                      SpsCase{"ScalingMatrixIsSkipped", With([](SpsFields& f) {
                                  f.profile = 100;
                                  // The size follows the scaling lists, so a list skipped by the
                                  // wrong number of bits would show up as a wrong size or a
                                  // refusal.
                                  f.scalingMatrix = true;
                              }),
                              320, 240, 0, 0},
                      SpsCase{"PictureOrderType1", With([](SpsFields& f) { f.pocType = 1; }), 320, 240, 0, 0},
                      SpsCase{"PictureOrderType0", With([](SpsFields& f) { f.pocType = 0; }), 320, 240, 0, 0},
                      SpsCase{"VuiTableAspect", With([](SpsFields& f) {
                                  f.vui = true;
                                  f.sarIdc = 14;  // 4:3
                              }),
                              320, 240, 4, 3},
                      SpsCase{"VuiExtendedAspect", With([](SpsFields& f) {
                                  f.vui = true;
                                  // 255 means the ratio is written out as two 16-bit numbers
                                  // instead of a table index.
                                  f.sarIdc = 255;
                                  f.sarWidth = 64;
                                  f.sarHeight = 45;
                              }),
                              320, 240, 64, 45},
                      SpsCase{"VuiWithoutAspect", With([](SpsFields& f) { f.vui = true; }), 320, 240, 0, 0},
                      SpsCase{"VuiReservedAspect", With([](SpsFields& f) {
                                  f.vui = true;
                                  // An index without a table entry leaves the ratio at 0:0 and the
                                  // SPS valid.
                                  f.sarIdc = 17;
                              }),
                              320, 240, 0, 0},
                      SpsCase{"VuiExtendedZeroHeight", With([](SpsFields& f) {
                                  f.vui = true;
                                  f.sarIdc = 255;
                                  // The height stays 0, so the width of 1 must be dropped as well.
                                  f.sarWidth = 1;
                              }),
                              320, 240, 0, 0}),
    [](const auto& info) { return info.param.name; });

TEST(AvcSpsTest, EmulationPreventionBytesAreRemoved) {
    // Profile 0 and constraints 0 put 00 00 before the level byte 1: stored 00 00 03 01.
    SpsFields f;
    f.profile = 0;
    f.constraints = 0;
    f.level = 1;
    const Bytes nal = AvcSpsNal(f);
    // Makes sure the writer really inserted the escape byte; without it the test would prove
    // nothing.
    ASSERT_EQ(0x03, nal[3]);
    AvcSps sps;
    ASSERT_EQ(S_OK, ReadAvcSps(nal.data(), nal.size(), &sps));
    // Would be 3 if the escape byte were taken as the level.
    EXPECT_EQ(1u, sps.levelIdc);
    EXPECT_EQ(320u, sps.width);
}

TEST(AvcSpsTest, MalformedUnitsAreRefused) {
    SpsFields overCropped;
    // 160 units of 2 columns equal the 320 coded ones, the exact edge of the check.
    overCropped.cropRight = 160;  // the whole width
    SpsFields huge;
    // Stored as 1024, the first value past the 16384-sample limit.
    huge.widthMbs = 1025;
    Bytes pps = AvcPpsNal();
    // 0x67 has NAL type 7, so the last two units fail on their length, not their type.
    const Bytes cases[] = {AvcSpsNal(overCropped), AvcSpsNal(huge), pps, Bytes{0x67, 66, 0}, Bytes{0x67}};
    for (const Bytes& nal : cases) {
        AvcSps sps;
        // A marker value that must survive, since the output is written only on success.
        sps.width = 77;
        EXPECT_EQ(VFW_E_INVALID_FILE_FORMAT, ReadAvcSps(nal.data(), nal.size(), &sps));
        EXPECT_EQ(77u, sps.width);
    }
    EXPECT_EQ(E_POINTER, ReadAvcSps(nullptr, 4, nullptr));
}

TEST(AvcSpsTest, EveryCutBeforeTheCroppingIsRefusedAndNoneReadsPastIt) {
    // Turns on the scaling matrix, cropping and an explicit ratio, so the cuts land inside many
    // kinds of field.
    SpsFields f;
    f.profile = 100;
    f.scalingMatrix = true;
    f.cropBottom = 4;
    f.vui = true;
    f.sarIdc = 255;
    f.sarWidth = 4;
    f.sarHeight = 3;
    const Bytes nal = AvcSpsNal(f);
    // Shortest length that parses; 0 means none yet, which is unambiguous because an empty unit
    // never succeeds.
    size_t firstGood = 0;
    for (size_t n = 0; n <= nal.size(); ++n) {
        // A copy of exactly n bytes, so that ASan sees any read past them.
        const Bytes cut(nal.begin(), nal.begin() + static_cast<std::ptrdiff_t>(n));
        AvcSps sps;
        // An empty vector may or may not return null from data(), so null is passed explicitly to
        // make E_POINTER certain.
        const HRESULT hr = ReadAvcSps(cut.empty() ? nullptr : cut.data(), cut.size(), &sps);
        if (cut.empty()) {
            EXPECT_EQ(E_POINTER, hr);
        } else if (hr == S_OK && firstGood == 0) {
            firstGood = n;
        }
        // Once the size fields are complete, more bytes must never turn success back into a
        // refusal.
        if (firstGood != 0) {
            EXPECT_EQ(S_OK, hr) << n;
        }
    }
    ASSERT_NE(0u, firstGood);
    EXPECT_LT(firstGood, nal.size());  // the aspect ratio is optional to the size
}

}  // namespace
