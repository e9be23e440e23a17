#include "formats/stream_format.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/flv_writer.h"

namespace {

TEST(StreamFormatTest, SyncPointsAreKeyFramesAndEveryOtherTag) {
    CFlvWriter flv;
    const LONGLONG key = flv.AddVideo(0, VideoPayload(1, 2, Bytes(4)));    // 0x12
    const LONGLONG inter = flv.AddVideo(0, VideoPayload(2, 2, Bytes(4)));  // 0x22
    const LONGLONG disposable = flv.AddVideo(0, VideoPayload(3, 4, Bytes(4)));
    const LONGLONG audio = flv.AddAudio(0, Bytes{0x22});
    SourceRef source = MakeMemorySource(flv.Data());
    FlvTagHeader header = {};
    header.tagType = kFlvTagVideo;
    EXPECT_TRUE(CFlvStreamFormat::IsSyncPoint(source.get(), header, key));
    EXPECT_FALSE(CFlvStreamFormat::IsSyncPoint(source.get(), header, inter));
    EXPECT_FALSE(CFlvStreamFormat::IsSyncPoint(source.get(), header, disposable));
    ASSERT_EQ(3, source->ReadCount());
    EXPECT_EQ(inter + 15, source->Reads()[1].position);
    EXPECT_EQ(1, source->Reads()[1].length);

    for (BYTE type : {kFlvTagAudio, kFlvTagScript}) {
        header.tagType = type;
        EXPECT_TRUE(CFlvStreamFormat::IsSyncPoint(source.get(), header, audio));
    }
    EXPECT_EQ(3, source->ReadCount());  // no read for other tags

    header.tagType = kFlvTagVideo;
    source->FailRange(inter + 15, inter + 16, E_ABORT);
    EXPECT_TRUE(CFlvStreamFormat::IsSyncPoint(source.get(), header, inter));  // a failed read counts as one
    EXPECT_TRUE(CFlvStreamFormat::IsSyncPoint(source.get(), header, 1 << 20));
    EXPECT_TRUE(CFlvStreamFormat::IsSyncPoint(nullptr, header, inter));
}

TEST(StreamFormatTest, FourccGuids) {
    const GUID s263 = FourccGuid(0x33363253);
    EXPECT_EQ(0x33363253u, s263.Data1);
    EXPECT_EQ(0x0000, s263.Data2);
    EXPECT_EQ(0x0010, s263.Data3);
    const BYTE tail[8] = {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    EXPECT_EQ(0, std::memcmp(tail, s263.Data4, 8));
    EXPECT_TRUE(FourccGuid(1) == MEDIASUBTYPE_PCM);
    EXPECT_TRUE(FourccGuid(0x50) == MEDIASUBTYPE_MPEG1AudioPayload);
}

}  // namespace
