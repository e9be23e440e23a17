// Media type records: deep copies own their format block and count pUnk; equality
// looks at the types and the format bytes only.
#include "com/media_type.h"

#include <gtest/gtest.h>

#include "tests/support/test_format.h"
#include "tests/support/test_object.h"

namespace dmxtest {
namespace {

class CCountedUnknown : public CTestObject<IUnknown> {};

TEST(MediaTypeTest, CopiesOwnTheirFormatAndCountPunk) {
    auto* unk = new CCountedUnknown();
    CDmxMediaType source;
    CTestFormat::FillType(&source, 0x5A);
    source.pUnk = unk;  // the record's reference
    {
        CDmxMediaType copy;
        ASSERT_EQ(S_OK, DmxCopyMediaType(&copy, &source));
        EXPECT_NE(source.pbFormat, copy.pbFormat);
        EXPECT_TRUE(DmxMediaTypesEqual(&source, &copy));
        // One reference is source's, the other was added by the deep copy.
        EXPECT_EQ(2u, unk->Refs());
        // The task record adds the third reference; deleting it returns the count to 2, and the
        // end of the block frees copy, leaving source's 1.
        AM_MEDIA_TYPE* task = DmxCreateMediaType(&copy);
        ASSERT_NE(nullptr, task);
        EXPECT_EQ(3u, unk->Refs());
        DmxDeleteMediaType(task);
        DmxDeleteMediaType(nullptr);
    }
    EXPECT_EQ(1u, unk->Refs());
    // The destructor of source frees it once more at the end of the test and then finds only a
    // zeroed record.
    DmxFreeMediaType(&source);
    EXPECT_EQ(nullptr, source.pbFormat);
    EXPECT_EQ(0u, source.cbFormat);
    EXPECT_EQ(nullptr, source.pUnk);
}

TEST(MediaTypeTest, EqualityIgnoresSampleFieldsButNotFormatBytes) {
    CDmxMediaType a, b;
    CTestFormat::FillType(&a, 1);
    CTestFormat::FillType(&b, 1);
    b.lSampleSize = 99;
    b.bFixedSizeSamples = TRUE;
    b.bTemporalCompression = TRUE;
    EXPECT_TRUE(DmxMediaTypesEqual(&a, &b));
    // Index 15 is the last of the 16 format bytes, so a difference here shows that the comparison
    // covers the whole block.
    b.pbFormat[15] = 2;
    EXPECT_FALSE(DmxMediaTypesEqual(&a, &b));
    b.pbFormat[15] = 1;
    // The bytes are equal again and only the length differs, 15 against 16.
    b.cbFormat = 15;
    EXPECT_FALSE(DmxMediaTypesEqual(&a, &b));
    b.cbFormat = 16;
    b.subtype = MEDIASUBTYPE_PCM;
    EXPECT_FALSE(DmxMediaTypesEqual(&a, &b));
}

TEST(MediaTypeTest, PartialTypesMatchOnTheirKnownFields) {
    CDmxMediaType full, pattern;
    CTestFormat::FillType(&full, 0);
    EXPECT_TRUE(DmxIsCompleteMediaType(&full));
    // A fresh record is zeroed, so its major type and format type are GUID_NULL.
    EXPECT_FALSE(DmxIsCompleteMediaType(&pattern));
    CDmxMediaType nullSubtype;
    CTestFormat::FillType(&nullSubtype, 0);
    nullSubtype.subtype = GUID_NULL;
    EXPECT_TRUE(DmxIsCompleteMediaType(&nullSubtype));
    nullSubtype.formattype = GUID_NULL;
    EXPECT_FALSE(DmxIsCompleteMediaType(&nullSubtype));
    // The pattern is still all GUID_NULL, so its three type fields are wildcards.
    EXPECT_TRUE(DmxMatchesPartialType(&full, &pattern));
    EXPECT_TRUE(DmxMatchesPartialType(&full, nullptr));
    pattern.majortype = MEDIATYPE_Video;
    EXPECT_TRUE(DmxMatchesPartialType(&full, &pattern));
    // The major type still agrees; the subtype alone now refuses the match.
    pattern.subtype = MEDIASUBTYPE_PCM;
    EXPECT_FALSE(DmxMatchesPartialType(&full, &pattern));
}

}  // namespace
}  // namespace dmxtest
