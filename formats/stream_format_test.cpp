/*
 * Checks the static key-frame test, IsSyncPoint, and the subtype GUIDs FourccGuid builds. Neither
 * needs a descriptor object, so the tests call them directly.
 */
#include "formats/stream_format.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/flv_writer.h"

namespace {

BOOL SyncPoint(BYTE tagType, const Bytes& payload, size_t given) {
    FlvTagHeader header = {};
    header.tagType = tagType;
    // The data size comes from the payload while the byte count is passed apart, so a test can
    // present a non-empty tag whose first byte was not read.
    header.dataSize = static_cast<DWORD>(payload.size());
    return CFlvStreamFormat::IsSyncPoint(header, payload.data(), given);
}

TEST(StreamFormatTest, SyncPointsAreKeyFramesAndEveryOtherTag) {
    const Bytes key = VideoPayload(1, 2, Bytes(4));  // 0x12
    const Bytes inter = VideoPayload(2, 2, Bytes(4));
    const Bytes disposable = VideoPayload(3, 4, Bytes(4));
    EXPECT_EQ(1u, CFlvStreamFormat::kSyncPointBytes);
    EXPECT_TRUE(SyncPoint(kFlvTagVideo, key, 1));
    EXPECT_FALSE(SyncPoint(kFlvTagVideo, inter, 1));
    EXPECT_FALSE(SyncPoint(kFlvTagVideo, disposable, 1));
    // The payload is an inter frame's, so TRUE here shows that the tag type decides before the
    // byte is looked at.
    for (BYTE type : {kFlvTagAudio, kFlvTagScript}) {
        EXPECT_TRUE(SyncPoint(type, inter, 1));
        EXPECT_TRUE(SyncPoint(type, Bytes{}, 0));
    }
    // A first byte that could not be read counts as one; an empty payload has no
    // frame type and is none.
    EXPECT_TRUE(SyncPoint(kFlvTagVideo, inter, 0));
    EXPECT_TRUE(CFlvStreamFormat::IsSyncPoint(FlvTagHeader{0, kFlvTagVideo, 5, 0, 0}, nullptr, 0));
    // The zero data size is tested before the missing bytes, so this is FALSE where the line above
    // is TRUE.
    EXPECT_FALSE(SyncPoint(kFlvTagVideo, Bytes{}, 0));
}

TEST(StreamFormatTest, FourccGuids) {
    const GUID s263 = FourccGuid(0x33363253);
    EXPECT_EQ(0x33363253u, s263.Data1);
    EXPECT_EQ(0x0000, s263.Data2);
    EXPECT_EQ(0x0010, s263.Data3);
    const BYTE tail[8] = {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    EXPECT_EQ(0, std::memcmp(tail, s263.Data4, 8));
    // Wave format tags share the FOURCC base GUID, so the function yields audio subtypes too.
    EXPECT_TRUE(FourccGuid(1) == MEDIASUBTYPE_PCM);
    EXPECT_TRUE(FourccGuid(0x50) == MEDIASUBTYPE_MPEG1AudioPayload);
}

}  // namespace
