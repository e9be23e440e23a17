/*
 * Builds AMF0 bodies in memory and runs them through ReadColorInfo, checking which values reach
 * the caller's VideoColour and which bodies yield S_FALSE and leave it untouched.
 */
#include "flv/color_info.h"

#include <gtest/gtest.h>

#include "tests/support/flv_writer.h"

namespace {

// Members in `more` land beside colorConfig, not inside it, so a test can add sibling objects to
// the same body.
Bytes ColorInfo(const std::vector<AmfMember>& config, const std::vector<AmfMember>& more = {}) {
    std::vector<AmfMember> members = {{"colorConfig", AmfObject(config)}};
    members.insert(members.end(), more.begin(), more.end());
    return Cat({AmfString("colorInfo"), AmfObject(members)});
}

TEST(ColorInfoTest, ReadsTheColourConfig) {
    // As ffmpeg 7.1 writes it for its BT.2020 file: the matrix alone.
    const Bytes matrixOnly = ColorInfo({{"matrixCoefficients", AmfNumber(9)}});
    VideoColour colour;
    ASSERT_EQ(S_OK, ReadColorInfo(matrixOnly.data(), matrixOnly.size(), &colour));
    EXPECT_TRUE(colour.described);
    EXPECT_EQ(9u, colour.matrix);
    // Not in the body, so it keeps the VideoColour default; bitDepth is 0 because ReadColorInfo
    // clears it before parsing.
    EXPECT_EQ(2u, colour.primaries);
    EXPECT_EQ(0u, colour.bitDepth);

    const Bytes full = ColorInfo({{"bitDepth", AmfNumber(10)},
                                  {"colorPrimaries", AmfNumber(9)},
                                  {"transferCharacteristics", AmfNumber(16)},
                                  {"matrixCoefficients", AmfNumber(9)}},
                                 {{"hdrCll", AmfObject({{"maxFall", AmfNumber(400)}, {"maxCLL", AmfNumber(1000)}})}});
    // Reusing `colour` is fine: on S_OK the whole struct is replaced, so nothing from the first
    // read remains.
    ASSERT_EQ(S_OK, ReadColorInfo(full.data(), full.size(), &colour));
    EXPECT_EQ(10u, colour.bitDepth);
    EXPECT_EQ(9u, colour.primaries);
    EXPECT_EQ(16u, colour.transfer);
}

TEST(ColorInfoTest, PacketsWithoutColourGiveNone) {
    const Bytes cases[] = {
        ColorInfo({}),  // ffmpeg's 8-bit SDR files: colorConfig {}
        Cat({AmfString("colorInfo"), AmfUndefined()}),
        Cat({AmfString("otherInfo"), AmfObject({{"matrixCoefficients", AmfNumber(9)}})}),
        ColorInfo({{"matrixCoefficients", AmfNumber(300)}, {"colorPrimaries", AmfString("x")}}),
        Bytes{},
    };
    // 300 exceeds the 255 limit and "x" is not a number, so neither sets `any`. The empty body
    // passes the pointer check even if data() is null, as its size is 0.
    for (const Bytes& body : cases) {
        VideoColour colour;
        // A marker value: it survives only if S_FALSE leaves the output unwritten.
        colour.matrix = 77;
        EXPECT_EQ(S_FALSE, ReadColorInfo(body.data(), body.size(), &colour));
        EXPECT_EQ(77u, colour.matrix);
    }
    // Cut anywhere: what was read before the cut counts, nothing reads past it.
    const Bytes whole = ColorInfo({{"colorPrimaries", AmfNumber(1)}, {"matrixCoefficients", AmfNumber(1)}});
    for (size_t n = 0; n < whole.size(); ++n) {
        const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
        VideoColour colour;
        const HRESULT hr = ReadColorInfo(cut.data(), cut.size(), &colour);
        EXPECT_TRUE(hr == S_OK || hr == S_FALSE) << n;
    }
    EXPECT_EQ(E_POINTER, ReadColorInfo(whole.data(), whole.size(), nullptr));
}

}  // namespace
