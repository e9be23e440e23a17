/*
 * Writes small WAV files to the test temp directory, reads them back whole and checks the bytes at
 * fixed offsets. Format builds the input blocks, with the claimed extra size and the real one
 * given apart so that a test can make them disagree.
 */
#include "tools/flvdmx/wav_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

namespace {

std::vector<BYTE> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

DWORD Le32(const std::vector<BYTE>& b, size_t at) {
    // Only the top byte needs the cast: shifted as an int, a value of 0x80 or more would reach the
    // sign bit.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<DWORD>(b[at + 3]) << 24);
}

std::vector<BYTE> Format(WORD tag, WORD cbSize, size_t extra) {
    // Mono 16-bit at 44100 Hz: 2 bytes a frame, so 88200 bytes a second.
    WAVEFORMATEX w{tag, 1, 44100, 88200, 2, 16, cbSize};
    std::vector<BYTE> block(sizeof w + extra, 0xAB);
    std::memcpy(block.data(), &w, sizeof w);
    return block;
}

std::string TempPath(const char* name) { return testing::TempDir() + name; }

TEST(WavWriterTest, PcmGetsTheClassicHeaderAndPaddedSizes) {
    const std::string path = TempPath("pcm.wav");
    CWavWriter wav;
    std::string error;
    ASSERT_TRUE(wav.Open(path, Format(WAVE_FORMAT_PCM, 0, 0), &error)) << error;
    const BYTE data[] = {1, 2, 3};
    ASSERT_TRUE(wav.Write(data, sizeof data));
    ASSERT_TRUE(wav.Finish());

    const std::vector<BYTE> file = ReadAll(path);
    // The header is 12 bytes of RIFF and WAVE, 8 + 16 of fmt and 8 of data head, 44 in all.
    ASSERT_EQ(file.size(), 44u + 4u);  // 3 data bytes and a pad byte
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
    EXPECT_EQ(Le32(file, 4), file.size() - 8);
    EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(Le32(file, 16), 16u);
    EXPECT_EQ(Le32(file, 24), 44100u);
    EXPECT_EQ(std::string(file.begin() + 36, file.begin() + 40), "data");
    EXPECT_EQ(Le32(file, 40), 3u);
    EXPECT_EQ(file[44], 1);
    EXPECT_EQ(file[47], 0);
}

TEST(WavWriterTest, OtherFormatsKeepTheirExtraBytes) {
    const std::string path = TempPath("mp3.wav");
    CWavWriter wav;
    std::string error;
    ASSERT_TRUE(wav.Open(path, Format(WAVE_FORMAT_MPEGLAYER3, 12, 12), &error)) << error;
    ASSERT_TRUE(wav.Finish());
    const std::vector<BYTE> file = ReadAll(path);
    // 18 bytes of WAVEFORMATEX and 12 extra; the body starts at 20, so the data tag follows at 50.
    EXPECT_EQ(Le32(file, 16), 30u);
    EXPECT_EQ(file[20 + 18], 0xAB);
    EXPECT_EQ(std::string(file.begin() + 50, file.begin() + 54), "data");
}

TEST(WavWriterTest, RefusesFormatBlocksShorterThanTheyClaim) {
    CWavWriter wav;
    std::string error;
    EXPECT_FALSE(wav.Open(TempPath("short.wav"), std::vector<BYTE>(10), &error));
    // Claims 12 extra bytes but holds 4.
    EXPECT_FALSE(wav.Open(TempPath("short.wav"), Format(WAVE_FORMAT_MPEGLAYER3, 12, 4), &error));
    EXPECT_NE(error, "");
}

}  // namespace
