/*
 * Runs sample records through ReadExVideoConfig and ExVideoMediaType and checks the resulting
 * format blocks byte by byte where it matters. The VP9 case also goes through ReadExVideoFrameSize
 * and ApplyColorInfo in the order a stream would use them. The last test covers FourCCs and
 * records that must give an error instead of a type.
 */
#include "formats/ex_video_config.h"

#include <gtest/gtest.h>

#include <cstring>

#include "formats/ex_tag_header.h"
#include "formats/stream_format.h"
#include "tests/support/ex_sample_records.h"

namespace {

// Owns the format block that ExVideoMediaType allocates, so a failing ASSERT that leaves the test
// early still frees it. The zeroed start matters when no type is produced: the destructor then
// frees a null pointer, which CoTaskMemFree accepts.
struct MediaType {
    AM_MEDIA_TYPE mt = {};
    ~MediaType() { CoTaskMemFree(mt.pbFormat); }
};

TEST(ExVideoConfigTest, HevcGivesAnMpeg2VideoInfoWithTheParameterSets) {
    ExVideoConfig config;
    ASSERT_EQ(S_OK, ReadExVideoConfig(kFlvFourccHevc, kHevcHdr10Record.data(), kHevcHdr10Record.size(), &config));
    MediaType type;
    // The frame time is in units of 100 ns, so 1000000 is a tenth of a second.
    ASSERT_EQ(S_OK, ExVideoMediaType(config, 1000000, &type.mt));
    EXPECT_TRUE(type.mt.majortype == MEDIATYPE_Video);
    EXPECT_TRUE(type.mt.subtype == FourccGuid(0x43564548));  // 'HEVC'
    ASSERT_TRUE(type.mt.formattype == FORMAT_MPEG2Video);
    const auto* info = reinterpret_cast<const MPEG2VIDEOINFO*>(type.mt.pbFormat);
    EXPECT_EQ(160, info->hdr.bmiHeader.biWidth);
    EXPECT_EQ(120, info->hdr.bmiHeader.biHeight);
    EXPECT_EQ(0x43564548u, info->hdr.bmiHeader.biCompression);
    EXPECT_EQ(1000000, info->hdr.AvgTimePerFrame);
    // 160x120 with square samples: the common divisor 40 leaves 4:3.
    EXPECT_EQ(4u, info->hdr.dwPictAspectRatioX);
    EXPECT_EQ(3u, info->hdr.dwPictAspectRatioY);
    // Used and colour present; 16..235 (2), BT.2020 10-bit matrix (4), BT.2020
    // primaries (9), SMPTE ST 2084 (15).
    EXPECT_EQ(0x81u | (2u << 12) | (4u << 15) | (9u << 22) | (15u << 27), info->hdr.dwControlFlags);
    EXPECT_EQ(2u, info->dwProfile);
    EXPECT_EQ(30u, info->dwLevel);
    // dwFlags carries the size of the NAL length prefix in the samples, here 4 bytes; it is no set
    // of flags.
    EXPECT_EQ(4u, info->dwFlags);
    // The VPS, SPS and PPS each after its length; the SEI units are left out.
    ASSERT_EQ(2u + 24 + 2 + 45 + 2 + 6, info->cbSequenceHeader);
    // The format length ends with the last parameter set, 81 bytes into dwSequenceHeader, and
    // includes no padding of the structure.
    EXPECT_EQ(offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + info->cbSequenceHeader, type.mt.cbFormat);
    const BYTE* units = reinterpret_cast<const BYTE*>(info->dwSequenceHeader);
    // In the record the first unit's 2-byte length stands at offset 26, after the 23 fixed bytes
    // and the 3-byte head of the first array. Length and unit are compared together, which shows
    // that the prefix is kept.
    EXPECT_EQ(0, std::memcmp(units, kHevcHdr10Record.data() + 26, 2 + 24));
}

TEST(ExVideoConfigTest, Av1AndVp9CarryTheirRecordAfterAVideoInfoHeader2) {
    ExVideoConfig av1;
    ASSERT_EQ(S_OK, ReadExVideoConfig(kFlvFourccAv1, kAv1AomRecord.data(), kAv1AomRecord.size(), &av1));
    MediaType type;
    ASSERT_EQ(S_OK, ExVideoMediaType(av1, 0, &type.mt));
    EXPECT_TRUE(type.mt.subtype == FourccGuid(0x31305641));  // 'AV01'
    ASSERT_TRUE(type.mt.formattype == FORMAT_VideoInfo2);
    ASSERT_EQ(sizeof(VIDEOINFOHEADER2) + kAv1AomRecord.size(), type.mt.cbFormat);
    const auto* hdr = reinterpret_cast<const VIDEOINFOHEADER2*>(type.mt.pbFormat);
    EXPECT_EQ(176, hdr->bmiHeader.biWidth);
    // The divisor of 176 and 144 is 16, which gives 11:9.
    EXPECT_EQ(11u, hdr->dwPictAspectRatioX);
    EXPECT_EQ(9u, hdr->dwPictAspectRatioY);
    EXPECT_EQ(0, std::memcmp(type.mt.pbFormat + sizeof(VIDEOINFOHEADER2), kAv1AomRecord.data(), kAv1AomRecord.size()));

    // VP9: the size comes from the first key frame; colorInfo does not override the
    // record's colour.
    ExVideoConfig vp9;
    ASSERT_EQ(S_OK, ReadExVideoConfig(kFlvFourccVp9, kVp9Record.data(), kVp9Record.size(), &vp9));
    // The VP9 record holds no picture size, so 0 must remain until a key frame is read.
    EXPECT_EQ(0u, vp9.width);
    const Bytes& key = kVp9KeyFrameStart;
    ASSERT_EQ(S_OK, ReadExVideoFrameSize(key.data(), key.size(), &vp9));
    EXPECT_EQ(176u, vp9.width);
    VideoColour bt2020;
    bt2020.described = true;
    // Value 9 differs from the record's matrix of 2, so the check below can tell which source won.
    bt2020.primaries = bt2020.transfer = bt2020.matrix = 9;
    ApplyColorInfo(bt2020, &vp9);
    EXPECT_EQ(2u, vp9.colour.matrix);
    // A second holder is needed: filling the first again would overwrite its pbFormat and leak the
    // AV1 block.
    MediaType vpType;
    ASSERT_EQ(S_OK, ExVideoMediaType(vp9, 0, &vpType.mt));
    EXPECT_TRUE(vpType.mt.subtype == FourccGuid(0x30395056));  // 'VP90'
    EXPECT_EQ(sizeof(VIDEOINFOHEADER2) + kVp9Record.size(), vpType.mt.cbFormat);
    // AV1 with no colour description takes colorInfo's.
    ApplyColorInfo(bt2020, &av1);
    EXPECT_EQ(9u, av1.colour.matrix);
    // bt2020 sets no bit depth, so the 8 can only be the one read from the AV1 record.
    EXPECT_EQ(8u, av1.colour.bitDepth);
}

TEST(ExVideoConfigTest, OtherFourccsAndBadRecordsGiveNoType) {
    ExVideoConfig config;
    EXPECT_EQ(VFW_E_UNSUPPORTED_VIDEO,
              ReadExVideoConfig(kFlvFourccVvc, kAv1AomRecord.data(), kAv1AomRecord.size(), &config));
    // The FourCC is rejected before the record is touched, so a null record is allowed here.
    EXPECT_EQ(VFW_E_UNSUPPORTED_VIDEO, ReadExVideoConfig(FlvFourcc('x', 'y', 'z', '1'), nullptr, 0, &config));
    // Each parser is given another codec's record, which it must refuse instead of reading fields
    // out of it.
    EXPECT_EQ(VFW_E_INVALID_FILE_FORMAT,
              ReadExVideoConfig(kFlvFourccHevc, kAv1AomRecord.data(), kAv1AomRecord.size(), &config));
    EXPECT_EQ(VFW_E_INVALID_FILE_FORMAT,
              ReadExVideoConfig(kFlvFourccAv1, kVp9Record.data(), kVp9Record.size(), &config));
    EXPECT_TRUE(IsPlayableExVideoFourcc(kFlvFourccAvc));
    EXPECT_FALSE(IsPlayableExVideoFourcc(kFlvFourccVvc));
    MediaType type;
    ExVideoConfig empty;
    empty.fourcc = kFlvFourccAv1;
    // A supported FourCC without codec data is a format error. With the FourCC changed to VVC, the
    // same empty configuration must report the missing subtype instead, which fixes the order of
    // the two checks.
    EXPECT_EQ(VFW_E_INVALID_FILE_FORMAT, ExVideoMediaType(empty, 0, &type.mt));
    empty.fourcc = kFlvFourccVvc;
    EXPECT_EQ(VFW_E_UNSUPPORTED_VIDEO, ExVideoMediaType(empty, 0, &type.mt));
}

}  // namespace
