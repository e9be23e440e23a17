/*
 * Feeds ReadFlacStreamInfo complete byte strings joined from a marker, a block header and a
 * STREAMINFO body, and checks the fields, the HRESULT and that refused input leaves the output
 * alone. The accepting tests use one body each. The refusing test derives its inputs from the
 * encoder's body by a cut, a one-byte patch or a splice, so each input has a single defect.
 */
#include "formats/flac_stream_info.h"

#include <gtest/gtest.h>

#include "tests/support/flv_writer.h"

namespace {

// "fLaC", the block header (last, STREAMINFO, 34 bytes) and the STREAMINFO ffmpeg's
// flac encoder writes for 48 kHz 16-bit stereo with 4608-sample blocks (frame sizes
// and total unknown), then one with every field set.
const Bytes kMarker = {'f', 'L', 'a', 'C'};
const Bytes kHeader = {0x80, 0x00, 0x00, 0x22};
// Rate, channels and depth share bytes 10 to 13: 0B B8 02 F0 is 0x0BB80 = 48000 in 20 bits, then
// 001 for 2 channels and 01111 for 16 bits.
const Bytes kEncoder = {0x12, 0x00, 0x12, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0B, 0xB8,
                        0x02, 0xF0, 0x00, 0x00, 0x00, 0x00, 0,    0,    0,    0,    0,    0,
                        0,    0,    0,    0,    0,    0,    0,    0,    0,    0};
// 16..4096 blocks, frames 14..9000 bytes, 96000 Hz, 6 channels, 24 bits, 2^32 + 5 samples.
const Bytes kFull = {0x00, 0x10, 0x10, 0x00, 0x00, 0x00, 0x0E, 0x00, 0x23, 0x28, 0x17, 0x70,
                     0x0B, 0x71, 0x00, 0x00, 0x00, 0x05, 0,    0,    0,    0,    0,    0,
                     0,    0,    0,    0,    0,    0,    0,    0,    0,    0};

TEST(FlacStreamInfo, ReadsTheEncodersHeader) {
    const Bytes b = Cat({kMarker, kHeader, kEncoder});
    FlacStreamInfo f;
    ASSERT_EQ(S_OK, ReadFlacStreamInfo(b.data(), b.size(), &f));
    EXPECT_EQ(4608u, f.minBlockSize);
    EXPECT_EQ(4608u, f.maxBlockSize);
    EXPECT_EQ(0u, f.minFrameSize);
    EXPECT_EQ(0u, f.maxFrameSize);
    EXPECT_EQ(48000u, f.rate);
    EXPECT_EQ(2u, f.channels);
    EXPECT_EQ(16u, f.bitsPerSample);
    EXPECT_EQ(0u, f.totalSamples);
    EXPECT_TRUE(f.lastMetadataBlock);
}

TEST(FlacStreamInfo, ReadsEveryFieldAndLetsOtherBlocksFollow) {
    // Not the last block: a VORBIS_COMMENT follows, which is not read.
    const Bytes b = Cat({kMarker, Bytes{0x00, 0x00, 0x00, 0x22}, kFull, Bytes{0x84, 0x00, 0x00, 0x00}});
    FlacStreamInfo f;
    ASSERT_EQ(S_OK, ReadFlacStreamInfo(b.data(), b.size(), &f));
    EXPECT_EQ(16u, f.minBlockSize);
    EXPECT_EQ(4096u, f.maxBlockSize);
    EXPECT_EQ(14u, f.minFrameSize);
    EXPECT_EQ(9000u, f.maxFrameSize);
    EXPECT_EQ(96000u, f.rate);
    EXPECT_EQ(6u, f.channels);
    EXPECT_EQ(24u, f.bitsPerSample);
    // The total is stored as 4 + 32 bits: the low half of 0x71 gives 1, so the value is 1 << 32 |
    // 5.
    EXPECT_EQ(0x100000005ull, f.totalSamples);
    EXPECT_FALSE(f.lastMetadataBlock);
}

// The index counts from the marker: 4 is the flag and type byte, 7 the low byte of the block
// length.
Bytes With(size_t index, BYTE value) {
    Bytes b = Cat({kMarker, kHeader, kEncoder});
    b[index] = value;
    return b;
}

TEST(FlacStreamInfo, RefusesAStartNoDecoderAccepts) {
    const Bytes good = Cat({kMarker, kHeader, kEncoder});
    // 0x84 keeps the last-block flag but makes the type 4. 0x21 declares 33 bytes while all 34 are
    // present, so only the length field is at fault. 0x11FF is 4607, one below the minimum.
    struct Case {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"cut inside STREAMINFO", Bytes(good.begin(), good.end() - 1)},
        {"no marker", With(0, 'F')},
        {"first block not STREAMINFO", With(4, 0x84)},
        {"STREAMINFO shorter than 34 bytes", With(7, 0x21)},
        {"block size below 16",
         Cat({kMarker, kHeader, Bytes{0x00, 0x0F, 0x00, 0x0F}, Bytes(kEncoder.begin() + 4, kEncoder.end())})},
        {"maximum below minimum",
         Cat({kMarker, kHeader, Bytes{0x12, 0x00, 0x11, 0xFF}, Bytes(kEncoder.begin() + 4, kEncoder.end())})},
        {"rate 0", Cat({kMarker, kHeader, Bytes(kEncoder.begin(), kEncoder.begin() + 10), Bytes{0x00, 0x00, 0x02},
                        Bytes(kEncoder.begin() + 13, kEncoder.end())})},
    };
    for (const Case& c : cases) {
        FlacStreamInfo f;
        // A value no case encodes, so a write to the output before the refusal would show.
        f.rate = 7;
        EXPECT_EQ(VFW_E_INVALID_FILE_FORMAT, ReadFlacStreamInfo(c.bytes.data(), c.bytes.size(), &f)) << c.name;
        EXPECT_EQ(7u, f.rate) << c.name;
    }
    FlacStreamInfo f;
    // The null check comes before the size check, so even zero bytes give E_POINTER.
    EXPECT_EQ(E_POINTER, ReadFlacStreamInfo(nullptr, 0, &f));
    EXPECT_EQ(E_POINTER, ReadFlacStreamInfo(good.data(), good.size(), nullptr));
}

}  // namespace
