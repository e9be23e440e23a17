/*
 * Runs ReadAacConfig over accepted and refused configs. The accepted ones form a table, each row
 * pairing config bytes, literal or built by AacConfigBytes from Fields, with the values expected
 * after SBR and PS. The refused ones go through a loop that also checks that the caller's struct
 * stays as it was. AacFrequencyIndex is checked last.
 */
#include "formats/aac_config.h"

#include <gtest/gtest.h>

#include "tests/support/flv_writer.h"

namespace {

using Signalling = AacFields::Signalling;

// The object type expected is the core's, so the HE-AAC rows have 2 as well; rate and channels are
// the output values, not those of the core.
struct AacCase {
    const char* name;
    Bytes config;
    DWORD objectType;
    DWORD rate;
    DWORD channels;
    bool sbr;
    bool ps;
};

AacFields Fields(DWORD rate, DWORD channelConfig, bool sbr = false, bool ps = false, DWORD extensionRate = 0,
                 Signalling signalling = Signalling::None) {
    AacFields f;
    f.rate = rate;
    f.channelConfig = channelConfig;
    f.sbr = sbr;
    f.ps = ps;
    f.extensionRate = extensionRate;
    f.signalling = signalling;
    return f;
}

class AacConfigTest : public ::testing::TestWithParam<AacCase> {};

TEST_P(AacConfigTest, RatesAndChannelsAsTheyArePutOut) {
    const Bytes& bytes = GetParam().config;
    AacConfig config;
    ASSERT_EQ(S_OK, ReadAacConfig(bytes.data(), bytes.size(), &config));
    EXPECT_EQ(GetParam().objectType, config.objectType);
    EXPECT_EQ(GetParam().rate, config.rate);
    EXPECT_EQ(GetParam().channels, config.channels);
    EXPECT_EQ(GetParam().sbr, config.sbr);
    EXPECT_EQ(GetParam().ps, config.ps);
}

// 12 10 splits into 00010 (type 2), 0100 (index 4, 44100 Hz) and 0010 (two channels). 44000 and
// 22000 are not in the reader's rate table, so those rows need the 24-bit rate after index 15. PS
// over a mono core gives 2 channels, while SBR alone leaves 1. In 56 E5 00 the first 11 bits are
// 0x2B7, the next five are type 5, and the flag after them is 0, so the core rate stands.
INSTANTIATE_TEST_SUITE_P(
    Cases, AacConfigTest,
    ::testing::Values(
        // The two bytes ffmpeg writes for LC: 12 10 (44100 Hz stereo), 11 88 (48 kHz mono).
        AacCase{"Lc44100Stereo", Bytes{0x12, 0x10}, 2, 44100, 2, false, false},
        AacCase{"Lc48000Mono", Bytes{0x11, 0x88}, 2, 48000, 1, false, false},
        AacCase{"LcSevenOne", AacConfigBytes(Fields(48000, 7)), 2, 48000, 8, false, false},
        AacCase{"ExplicitRate", AacConfigBytes(Fields(44000, 2)), 2, 44000, 2, false, false},
        AacCase{"HeAacExplicit", AacConfigBytes(Fields(24000, 2, true, false, 48000, Signalling::Explicit)), 2, 48000,
                2, true, false},
        AacCase{"HeAacV2Explicit", AacConfigBytes(Fields(22050, 1, true, true, 44100, Signalling::Explicit)), 2, 44100,
                2, true, true},
        AacCase{"HeAacExplicitWithExplicitRates",
                AacConfigBytes(Fields(22000, 1, true, false, 44000, Signalling::Explicit)), 2, 44000, 1, true, false},
        AacCase{"HeAacSyncExtension", AacConfigBytes(Fields(24000, 2, true, false, 48000, Signalling::SyncExtension)),
                2, 48000, 2, true, false},
        AacCase{"HeAacV2SyncExtension", AacConfigBytes(Fields(24000, 1, true, true, 48000, Signalling::SyncExtension)),
                2, 48000, 2, true, true},
        // What ffmpeg writes for LC: the sync extension 0x2B7 with its SBR flag clear.
        AacCase{"SyncExtensionWithoutSbr", Bytes{0x12, 0x10, 0x56, 0xE5, 0x00}, 2, 44100, 2, false, false}),
    [](const auto& info) { return info.param.name; });

TEST(AacConfigReaderTest, MalformedConfigsAreRefused) {
    const Bytes cases[] = {
        Bytes{0x12},                          // cut in the channel configuration
        Bytes{0x16, 0x90},                    // frequency index 13
        Bytes{0x12, 0x00},                    // channel configuration 0 (a program config element)
        Bytes{0x12, 0x40},                    // channel configuration 8
        Bytes{0x17, 0x80, 0x00, 0x00, 0x10},  // explicit rate 0
        Bytes{0x17, 0x80, 0xAC},              // cut in the explicit rate
        Bytes{0x2B, 0x92},                    // explicit SBR cut before the core type
    };
    for (const Bytes& bytes : cases) {
        AacConfig config;
        // A marker no config here yields: the reader fills a local copy and assigns it only on
        // success, so 77 must survive each refusal.
        config.rate = 77;
        EXPECT_EQ(VFW_E_INVALID_FILE_FORMAT, ReadAacConfig(bytes.data(), bytes.size(), &config));
        EXPECT_EQ(77u, config.rate);
    }
    EXPECT_EQ(E_POINTER, ReadAacConfig(nullptr, 0, nullptr));
    EXPECT_EQ(4u, AacFrequencyIndex(44100));
    // 15 is also the index that announces an explicit rate in the config.
    EXPECT_EQ(15u, AacFrequencyIndex(44000));
}

}  // namespace
