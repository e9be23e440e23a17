/*
 * Checks the media types made from each codec's own bytes. Header and Extra split a format block
 * into its WAVEFORMATEX and the bytes after it, so a test can compare the fields with what the
 * stream said and the rest with what a decoder is to be given. The largest sample sizes are
 * checked as numbers worked out from each codec's limits.
 */
#include "formats/ex_audio_type.h"

#include <gtest/gtest.h>

#include <cstring>

#include "formats/stream_format.h"
#include "tests/support/flv_writer.h"

namespace {

const Bytes kOpusStereo = {'O',  'p',  'u',  's',  'H',  'e',  'a',  'd',  0x01, 0x02,
                           0x38, 0x01, 0x80, 0xBB, 0x00, 0x00, 0x00, 0x00, 0x00};
// "fLaC", a STREAMINFO block that is not the last (48 kHz, 16-bit stereo, blocks of
// 4608), then a padding block.
const Bytes kFlac = Cat({Bytes{'f',  'L', 'a', 'C', 0x00, 0x00, 0x00, 0x22, 0x12, 0x00, 0x12,
                               0x00, 0,   0,   0,   0,    0,    0,    0x0B, 0xB8, 0x02, 0xF0},
                         Bytes(16 + 4, 0), Bytes{0x81, 0x00, 0x00, 0x02, 0, 0}});
// Eight bytes are enough for both kinds: the type comes from the frame's header, and the rest of
// the frame need not be there.
const Bytes kAc3 = {0x0B, 0x77, 0x38, 0x90, 0x0C, 0x40, 0x43, 0xE1};
const Bytes kEac3 = {0x0B, 0x77, 0x01, 0x7F, 0x3F, 0x87, 0xC0, 0x00};

// Copies the structure out, since the block is a plain byte vector, and checks on the way that
// cbSize accounts for exactly the bytes that follow.
WAVEFORMATEX Header(const ExAudioType& t) {
    WAVEFORMATEX wfx;
    EXPECT_GE(t.format.size(), sizeof wfx);
    std::memcpy(&wfx, t.format.data(), sizeof wfx);
    EXPECT_EQ(t.format.size(), sizeof wfx + wfx.cbSize);
    return wfx;
}

Bytes Extra(const ExAudioType& t) { return Bytes(t.format.begin() + sizeof(WAVEFORMATEX), t.format.end()); }

TEST(ExAudioType, OpusCarriesItsIdHeaderAfterTheWaveFormat) {
    ExAudioType t;
    ASSERT_EQ(S_OK, MakeOpusType(kOpusStereo.data(), kOpusStereo.size(), &t));
    EXPECT_EQ(FourccGuid(WAVE_FORMAT_OPUS), t.subtype);
    const WAVEFORMATEX wfx = Header(t);
    EXPECT_EQ(WAVE_FORMAT_OPUS, wfx.wFormatTag);
    EXPECT_EQ(2, wfx.nChannels);
    EXPECT_EQ(48000u, wfx.nSamplesPerSec);
    EXPECT_EQ(kOpusStereo, Extra(t));
    // One stream: 48 * 1275 + 2 * 48 + 2 = 61200 + 98.
    EXPECT_EQ(61298, t.maxSampleSize);
}

TEST(ExAudioType, AnEmptyOpusHeaderIsTheDefaultStereoOne) {
    ExAudioType t;
    ASSERT_EQ(S_OK, MakeOpusType(nullptr, 0, &t));
    Bytes expected = kOpusStereo;
    // The made-up header differs from the sample one in these two bytes alone.
    expected[10] = expected[11] = 0;  // no pre-skip
    EXPECT_EQ(expected, Extra(t));
    EXPECT_EQ(2u, t.channels);
}

TEST(ExAudioType, OpusLeavesOutBytesAfterTheHeader) {
    const Bytes padded = Cat({kOpusStereo, Bytes{1, 2, 3}});
    ExAudioType t;
    ASSERT_EQ(S_OK, MakeOpusType(padded.data(), padded.size(), &t));
    // 22 bytes go in and 19 come out: the length is worked out from the mapping family, not taken
    // from the size passed.
    EXPECT_EQ(kOpusStereo, Extra(t));
}

TEST(ExAudioType, FlacCarriesTheMarkerAndStreamInfoAsTheOnlyBlock) {
    ExAudioType t;
    ASSERT_EQ(S_OK, MakeFlacType(kFlac.data(), kFlac.size(), &t));
    EXPECT_EQ(FourccGuid(WAVE_FORMAT_FLAC), t.subtype);
    const WAVEFORMATEX wfx = Header(t);
    EXPECT_EQ(WAVE_FORMAT_FLAC, wfx.wFormatTag);
    EXPECT_EQ(2, wfx.nChannels);
    EXPECT_EQ(48000u, wfx.nSamplesPerSec);
    EXPECT_EQ(16, wfx.wBitsPerSample);
    // 48000 samples * 2 channels * 2 bytes.
    EXPECT_EQ(192000u, wfx.nAvgBytesPerSec);
    // 4 bytes of marker, 4 of block header and 34 of STREAMINFO; the padding block behind them is
    // dropped.
    Bytes expected(kFlac.begin(), kFlac.begin() + 42);
    expected[4] = 0x80;  // now the last metadata block
    EXPECT_EQ(expected, Extra(t));
    // Two verbatim subframes of 4608 samples (17 bits for the side channel) and headers.
    EXPECT_EQ(18 + 10 + (4608 * 2 * 17 + 7) / 8, t.maxSampleSize);
}

TEST(ExAudioType, Ac3AndEac3FromTheirFirstSyncFrame) {
    ExAudioType t;
    ASSERT_EQ(S_OK, MakeAc3Type(false, kAc3.data(), kAc3.size(), &t));
    EXPECT_EQ(MEDIASUBTYPE_DOLBY_AC3, t.subtype);
    WAVEFORMATEX wfx = Header(t);
    EXPECT_EQ(WAVE_FORMAT_DVM, wfx.wFormatTag);
    EXPECT_EQ(2, wfx.nChannels);
    EXPECT_EQ(48000u, wfx.nSamplesPerSec);
    // Bytes, not bits: a rate of 96000 bit/s divided by 8.
    EXPECT_EQ(12000u, wfx.nAvgBytesPerSec);
    // The length the frame announces, far more than the eight bytes passed in.
    EXPECT_EQ(384, wfx.nBlockAlign);
    EXPECT_EQ(0, wfx.cbSize);

    // The same object is filled again; the fields checked below must all come from the second
    // call.
    ASSERT_EQ(S_OK, MakeAc3Type(true, kEac3.data(), kEac3.size(), &t));
    EXPECT_EQ(MFAudioFormat_Dolby_DDPlus, t.subtype);
    wfx = Header(t);
    EXPECT_EQ(WAVE_FORMAT_UNKNOWN, wfx.wFormatTag);
    EXPECT_EQ(6, wfx.nChannels);
    EXPECT_EQ(24000u, wfx.nAvgBytesPerSec);
    // Room for eight frames of 4096 bytes, whatever the size of this one.
    EXPECT_EQ(32768, t.maxSampleSize);
}

TEST(ExAudioType, RefusesWhatTheReadersRefuseAndAFourccTheFrameBelies) {
    ExAudioType t;
    EXPECT_EQ(VFW_E_INVALID_FILE_FORMAT, MakeAc3Type(true, kAc3.data(), kAc3.size(), &t));
    EXPECT_EQ(VFW_E_INVALID_FILE_FORMAT, MakeAc3Type(false, kEac3.data(), kEac3.size(), &t));
    // One byte short of the 19 a family-0 header takes; the FLAC case below is one short of 42.
    EXPECT_EQ(VFW_E_INVALID_FILE_FORMAT, MakeOpusType(kOpusStereo.data(), 18, &t));
    EXPECT_EQ(VFW_E_INVALID_FILE_FORMAT, MakeFlacType(kFlac.data(), 41, &t));
    // Null is accepted only with size 0, where it stands for the default header.
    EXPECT_EQ(E_POINTER, MakeOpusType(nullptr, 19, &t));
    EXPECT_EQ(E_POINTER, MakeFlacType(kFlac.data(), kFlac.size(), nullptr));
    // Each refusal comes before the format block is written.
    EXPECT_TRUE(t.format.empty());
}

}  // namespace
