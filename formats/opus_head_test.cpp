/*
 * Checks ReadOpusHead and WriteDefaultOpusHead on headers held in memory. Test headers grow out of
 * one 19-byte stereo header, copied and altered, or extended by Surround with a channel mapping
 * table. Accepted headers are compared field by field, refused ones run through one table of
 * cases, and the written default is read back.
 */
#include "formats/opus_head.h"

#include <gtest/gtest.h>

#include "tests/support/flv_writer.h"

namespace {

// libopus's header for 48 kHz stereo (ffmpeg -c:a libopus): version 1, 2 channels,
// pre-skip 312, input rate 48000, gain 0, family 0.
const Bytes kStereo = {'O',  'p',  'u',  's',  'H',  'e',  'a',  'd',  0x01, 0x02,
                       0x38, 0x01, 0x80, 0xBB, 0x00, 0x00, 0x00, 0x00, 0x00};

// Family 1 (Vorbis order) for 5.1: 4 streams, 2 coupled, the mapping table.
Bytes Surround(BYTE streams, BYTE coupled, Bytes mapping) {
    Bytes b = kStereo;
    // The channel count at offset 9 follows the table's length, since the table holds one byte per
    // channel. Six entries make a 27-byte header: 19 fixed bytes, two counts and six indices.
    b[9] = static_cast<BYTE>(mapping.size());
    b[18] = 1;
    b.push_back(streams);
    b.push_back(coupled);
    b.insert(b.end(), mapping.begin(), mapping.end());
    return b;
}

TEST(OpusHead, ReadsTheEncodersStereoHeader) {
    OpusHead h;
    ASSERT_EQ(S_OK, ReadOpusHead(kStereo.data(), kStereo.size(), &h));
    EXPECT_EQ(1u, h.version);
    EXPECT_EQ(2u, h.channels);
    EXPECT_EQ(312u, h.preSkip);
    EXPECT_EQ(48000u, h.inputRate);
    EXPECT_EQ(0, h.outputGain);
    EXPECT_EQ(0u, h.mappingFamily);
    EXPECT_EQ(1u, h.streamCount);
    EXPECT_EQ(1u, h.coupledCount);
}

TEST(OpusHead, ReadsAMappingTableAndANegativeGain) {
    // Four streams, two of them coupled, decode to 4 + 2 = 6 channels, so indices 0 to 5 are valid
    // and 5 is the highest.
    Bytes b = Surround(4, 2, {0, 4, 1, 2, 3, 5});
    // The gain is stored low byte first: 00 FF is 0xFF00, which must be sign-extended, as unsigned
    // it would read 65280.
    b[16] = 0x00;  // -256 in Q7.8: -1 dB
    b[17] = 0xFF;
    OpusHead h;
    ASSERT_EQ(S_OK, ReadOpusHead(b.data(), b.size(), &h));
    EXPECT_EQ(6u, h.channels);
    EXPECT_EQ(1u, h.mappingFamily);
    EXPECT_EQ(4u, h.streamCount);
    EXPECT_EQ(2u, h.coupledCount);
    EXPECT_EQ(-256, h.outputGain);
}

TEST(OpusHead, RefusesWhatNoDecoderCanSetItselfUpFrom) {
    struct Case {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"cut before the family byte", Bytes(kStereo.begin(), kStereo.end() - 1)},
        {"wrong magic",
         Cat({Bytes{'O', 'p', 'u', 's', 'T', 'a', 'g', 's'}, Bytes(kStereo.begin() + 8, kStereo.end())})},
        {"major version 1",
         [] {
             Bytes b = kStereo;
             // The major version is the upper four bits, so 0x10 is the lowest value refused.
             b[8] = 0x10;
             return b;
         }()},
        {"no channels",
         [] {
             Bytes b = kStereo;
             b[9] = 0;
             return b;
         }()},
        {"family 0 with three channels",
         [] {
             Bytes b = kStereo;
             b[9] = 3;
             return b;
         }()},
        {"table cut short",
         [] {
             Bytes b = Surround(4, 2, {0, 4, 1, 2, 3, 5});
             b.pop_back();
             return b;
         }()},
        {"no stream counts",
         [] {
             Bytes b = kStereo;
             // Family 1 requires the two counts, but the data ends at the family byte.
             b[18] = 1;
             return b;
         }()},
        {"no streams", Surround(0, 0, {255, 255})},
        {"more coupled than streams", Surround(1, 2, {0, 1})},
        {"channel names a stream beyond the count", Surround(1, 1, {0, 2})},
    };
    for (const Case& c : cases) {
        OpusHead h;
        // No case's header holds 77 channels, so finding it afterwards shows that a refusal left
        // the caller's struct untouched.
        h.channels = 77;
        EXPECT_EQ(VFW_E_INVALID_FILE_FORMAT, ReadOpusHead(c.bytes.data(), c.bytes.size(), &h)) << c.name;
        EXPECT_EQ(77u, h.channels) << c.name;
    }
    OpusHead h;
    EXPECT_EQ(E_POINTER, ReadOpusHead(nullptr, 0, &h));
    EXPECT_EQ(E_POINTER, ReadOpusHead(kStereo.data(), kStereo.size(), nullptr));
}

TEST(OpusHead, SilentChannelsNeedNoStream) {
    // 255 marks a silent channel, so it passes although one uncoupled stream offers only index 0.
    const Bytes b = Surround(1, 0, {0, 255});
    OpusHead h;
    EXPECT_EQ(S_OK, ReadOpusHead(b.data(), b.size(), &h));
}

TEST(OpusHead, TheDefaultHeaderReadsBack) {
    for (DWORD channels : {1u, 2u}) {
        BYTE bytes[kOpusHeadFamily0Bytes];
        WriteDefaultOpusHead(channels, bytes);
        OpusHead h;
        ASSERT_EQ(S_OK, ReadOpusHead(bytes, sizeof bytes, &h));
        EXPECT_EQ(channels, h.channels);
        EXPECT_EQ(0u, h.preSkip);
        EXPECT_EQ(48000u, h.inputRate);
        EXPECT_EQ(0u, h.mappingFamily);
    }
}

}  // namespace
