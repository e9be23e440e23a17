#include "formats/ex_video_config.h"

#include <gtest/gtest.h>

#include <cstring>

#include "formats/ex_tag_header.h"
#include "formats/stream_format.h"
#include "tests/support/flv_writer.h"

namespace {

// The hvcC of tests/media/hevc_hdr10.flv: Main 10, 160x120, BT.2020, PQ, limited range;
// VPS, SPS, PPS and two SEI units.
const Bytes kHdr10Record = {
    0x01, 0x02, 0x20, 0x00, 0x00, 0x00, 0x90, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1e, 0xf0, 0x00, 0xfc, 0xfd, 0xfa,
    0xfa, 0x00, 0x00, 0x0f, 0x04, 0x20, 0x00, 0x01, 0x00, 0x18, 0x40, 0x01, 0x0c, 0x01, 0xff, 0xff, 0x02, 0x20,
    0x00, 0x00, 0x03, 0x00, 0x90, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x00, 0x1e, 0xba, 0x02, 0x40, 0x21, 0x00,
    0x01, 0x00, 0x2d, 0x42, 0x01, 0x01, 0x02, 0x20, 0x00, 0x00, 0x03, 0x00, 0x90, 0x00, 0x00, 0x03, 0x00, 0x00,
    0x03, 0x00, 0x1e, 0xa0, 0x14, 0x20, 0x20, 0x7c, 0xad, 0x96, 0xe9, 0x29, 0x30, 0xbc, 0x05, 0xa8, 0x48, 0x80,
    0x48, 0x20, 0x00, 0x00, 0x03, 0x00, 0x20, 0x00, 0x00, 0x03, 0x01, 0x41, 0x22, 0x00, 0x01, 0x00, 0x06, 0x44,
    0x01, 0xc0, 0x73, 0xc0, 0x89, 0x27, 0x00, 0x02, 0x00, 0x09, 0x4e, 0x01, 0x90, 0x04, 0x03, 0xe8, 0x01, 0x90,
    0x80, 0x00, 0x1e, 0x4e, 0x01, 0x89, 0x18, 0x33, 0xc2, 0x86, 0xc4, 0x1d, 0x4c, 0x0b, 0xb8, 0x84, 0xd0, 0x3e,
    0x80, 0x3d, 0x13, 0x40, 0x42, 0x00, 0x98, 0x96, 0x80, 0x00, 0x00, 0x03, 0x00, 0x01, 0x80};
// The av1C of tests/media/av1_aom.flv (176x144) and the vpcC of tests/media/vp9.flv.
const Bytes kAv1Record = {0x81, 0x00, 0x0c, 0x00, 0x0a, 0x0b, 0x00, 0x00, 0x00,
                          0x03, 0xbd, 0x7c, 0x79, 0xb5, 0xf3, 0x00, 0x80};
const Bytes kVp9Record = {0x01, 0x00, 0x00, 0x00, 0x00, 0x0a, 0x82, 0x02, 0x02, 0x02, 0x00, 0x00};

struct MediaType {
    AM_MEDIA_TYPE mt = {};
    ~MediaType() { CoTaskMemFree(mt.pbFormat); }
};

TEST(ExVideoConfigTest, HevcGivesAnMpeg2VideoInfoWithTheParameterSets) {
    ExVideoConfig config;
    ASSERT_EQ(S_OK, ReadExVideoConfig(kFlvFourccHevc, kHdr10Record.data(), kHdr10Record.size(), &config));
    MediaType type;
    ASSERT_EQ(S_OK, ExVideoMediaType(config, 1000000, &type.mt));
    EXPECT_TRUE(type.mt.majortype == MEDIATYPE_Video);
    EXPECT_TRUE(type.mt.subtype == FourccGuid(0x43564548));  // 'HEVC'
    ASSERT_TRUE(type.mt.formattype == FORMAT_MPEG2Video);
    const auto* info = reinterpret_cast<const MPEG2VIDEOINFO*>(type.mt.pbFormat);
    EXPECT_EQ(160, info->hdr.bmiHeader.biWidth);
    EXPECT_EQ(120, info->hdr.bmiHeader.biHeight);
    EXPECT_EQ(0x43564548u, info->hdr.bmiHeader.biCompression);
    EXPECT_EQ(1000000, info->hdr.AvgTimePerFrame);
    EXPECT_EQ(4u, info->hdr.dwPictAspectRatioX);
    EXPECT_EQ(3u, info->hdr.dwPictAspectRatioY);
    // Used and colour present; 16..235 (2), BT.2020 10-bit matrix (4), BT.2020
    // primaries (9), SMPTE ST 2084 (15).
    EXPECT_EQ(0x81u | (2u << 12) | (4u << 15) | (9u << 22) | (15u << 27), info->hdr.dwControlFlags);
    EXPECT_EQ(2u, info->dwProfile);
    EXPECT_EQ(30u, info->dwLevel);
    EXPECT_EQ(4u, info->dwFlags);
    // The VPS, SPS and PPS each after its length; the SEI units are left out.
    ASSERT_EQ(2u + 24 + 2 + 45 + 2 + 6, info->cbSequenceHeader);
    EXPECT_EQ(offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + info->cbSequenceHeader, type.mt.cbFormat);
    const BYTE* units = reinterpret_cast<const BYTE*>(info->dwSequenceHeader);
    EXPECT_EQ(0, std::memcmp(units, kHdr10Record.data() + 26, 2 + 24));
}

TEST(ExVideoConfigTest, Av1AndVp9CarryTheirRecordAfterAVideoInfoHeader2) {
    ExVideoConfig av1;
    ASSERT_EQ(S_OK, ReadExVideoConfig(kFlvFourccAv1, kAv1Record.data(), kAv1Record.size(), &av1));
    MediaType type;
    ASSERT_EQ(S_OK, ExVideoMediaType(av1, 0, &type.mt));
    EXPECT_TRUE(type.mt.subtype == FourccGuid(0x31305641));  // 'AV01'
    ASSERT_TRUE(type.mt.formattype == FORMAT_VideoInfo2);
    ASSERT_EQ(sizeof(VIDEOINFOHEADER2) + kAv1Record.size(), type.mt.cbFormat);
    const auto* hdr = reinterpret_cast<const VIDEOINFOHEADER2*>(type.mt.pbFormat);
    EXPECT_EQ(176, hdr->bmiHeader.biWidth);
    EXPECT_EQ(11u, hdr->dwPictAspectRatioX);
    EXPECT_EQ(9u, hdr->dwPictAspectRatioY);
    EXPECT_EQ(0, std::memcmp(type.mt.pbFormat + sizeof(VIDEOINFOHEADER2), kAv1Record.data(), kAv1Record.size()));

    // VP9: the size comes from the first key frame; colorInfo does not override the
    // record's colour.
    ExVideoConfig vp9;
    ASSERT_EQ(S_OK, ReadExVideoConfig(kFlvFourccVp9, kVp9Record.data(), kVp9Record.size(), &vp9));
    EXPECT_EQ(0u, vp9.width);
    const Bytes key = {0x82, 0x49, 0x83, 0x42, 0x00, 0x0a, 0xf0, 0x08, 0xf6, 0x12};
    ASSERT_EQ(S_OK, ReadExVideoFrameSize(key.data(), key.size(), &vp9));
    EXPECT_EQ(176u, vp9.width);
    VideoColour bt2020;
    bt2020.described = true;
    bt2020.primaries = bt2020.transfer = bt2020.matrix = 9;
    ApplyColorInfo(bt2020, &vp9);
    EXPECT_EQ(2u, vp9.colour.matrix);
    MediaType vpType;
    ASSERT_EQ(S_OK, ExVideoMediaType(vp9, 0, &vpType.mt));
    EXPECT_TRUE(vpType.mt.subtype == FourccGuid(0x30395056));  // 'VP90'
    EXPECT_EQ(sizeof(VIDEOINFOHEADER2) + kVp9Record.size(), vpType.mt.cbFormat);
    // AV1 with no colour description takes colorInfo's.
    ApplyColorInfo(bt2020, &av1);
    EXPECT_EQ(9u, av1.colour.matrix);
    EXPECT_EQ(8u, av1.colour.bitDepth);
}

TEST(ExVideoConfigTest, OtherFourccsAndBadRecordsGiveNoType) {
    ExVideoConfig config;
    EXPECT_EQ(VFW_E_UNSUPPORTED_VIDEO, ReadExVideoConfig(kFlvFourccVvc, kAv1Record.data(), kAv1Record.size(), &config));
    EXPECT_EQ(VFW_E_UNSUPPORTED_VIDEO, ReadExVideoConfig(FlvFourcc('x', 'y', 'z', '1'), nullptr, 0, &config));
    EXPECT_EQ(VFW_E_INVALID_FILE_FORMAT,
              ReadExVideoConfig(kFlvFourccHevc, kAv1Record.data(), kAv1Record.size(), &config));
    EXPECT_EQ(VFW_E_INVALID_FILE_FORMAT,
              ReadExVideoConfig(kFlvFourccAv1, kVp9Record.data(), kVp9Record.size(), &config));
    EXPECT_TRUE(IsPlayableExVideoFourcc(kFlvFourccAvc));
    EXPECT_FALSE(IsPlayableExVideoFourcc(kFlvFourccVvc));
    MediaType type;
    ExVideoConfig empty;
    empty.fourcc = kFlvFourccAv1;
    EXPECT_EQ(VFW_E_INVALID_FILE_FORMAT, ExVideoMediaType(empty, 0, &type.mt));
    empty.fourcc = kFlvFourccVvc;
    EXPECT_EQ(VFW_E_UNSUPPORTED_VIDEO, ExVideoMediaType(empty, 0, &type.mt));
}

}  // namespace
