/*
 * Builds onMetaData payloads in memory and checks what ReadMetadataCodecs reports for them. The
 * first test covers numeric and FourCC ids at the top level and inside both track maps. The second
 * covers a payload without codec ids, every proper prefix of a small payload, and a null result
 * pointer.
 */
#include "flv/metadata_codecs.h"

#include <gtest/gtest.h>

#include "tests/support/flv_writer.h"

namespace {

TEST(MetadataCodecsTest, ReadsFourccCodecIdsAndTheTrackMaps) {
    // As ffmpeg 7.1 writes it for HEVC and AAC, plus the maps of a two-rendition file.
    const Bytes payload = OnMetaData(
        2.0, {{"videoTrackIdInfoMap",
               AmfObject({{"1", AmfObject({{"width", AmfNumber(640)}, {"videocodecid", AmfNumber(1635135537)}})},
                          {"2", AmfObject({{"height", AmfNumber(360)}})}})},
              {"videocodecid", AmfNumber(1752589105)},
              {"audiocodecid", AmfNumber(10)},
              {"audioTrackIdInfoMap", AmfObject({{"1", AmfObject({{"audiocodecid", AmfNumber(1332770163)}})}})}});
    FlvMetadataCodecs codecs;
    ASSERT_EQ(S_OK, ReadMetadataCodecs(payload.data(), static_cast<DWORD>(payload.size()), &codecs));
    EXPECT_TRUE(codecs.hasVideoCodecId);
    EXPECT_EQ(0x68766331u, codecs.videoCodecId);  // 'hvc1', not track 1's 'av01'
    EXPECT_EQ(10u, codecs.audioCodecId);
    // Two entries come from the video map and one from the audio map, video first. The ASSERT
    // stops the test before the entries are read if the count differs.
    ASSERT_EQ(3, codecs.trackCount);
    EXPECT_TRUE(codecs.tracks[0].video);
    EXPECT_EQ(1, codecs.tracks[0].trackId);
    EXPECT_EQ(0x61763031u, codecs.tracks[0].codecId);
    EXPECT_EQ(2, codecs.tracks[1].trackId);
    // Track 2 is described by its height alone: it still gets an entry, with the codec id marked
    // absent.
    EXPECT_FALSE(codecs.tracks[1].hasCodecId);
    EXPECT_FALSE(codecs.tracks[2].video);
    EXPECT_EQ(0x4F707573u, codecs.tracks[2].codecId);  // 'Opus'
}

TEST(MetadataCodecsTest, AbsentOrCutMetadataGivesWhatItHolds) {
    const Bytes plain = OnMetaData(1.0);
    FlvMetadataCodecs codecs;
    ASSERT_EQ(S_OK, ReadMetadataCodecs(plain.data(), static_cast<DWORD>(plain.size()), &codecs));
    EXPECT_FALSE(codecs.hasVideoCodecId);
    EXPECT_EQ(0, codecs.trackCount);
    const Bytes whole = OnMetaData(1.0, {{"videocodecid", AmfNumber(7)}, {"videoTrackIdInfoMap", AmfObject({})}});
    // The cuts run from zero bytes to one short of the whole, so they fall inside names, numbers
    // and the map; none may turn into a failure.
    for (size_t n = 0; n < whole.size(); ++n) {
        const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_EQ(S_OK, ReadMetadataCodecs(cut.data(), static_cast<DWORD>(cut.size()), &codecs)) << n;
    }
    EXPECT_EQ(E_POINTER, ReadMetadataCodecs(whole.data(), 1, nullptr));
}

}  // namespace
