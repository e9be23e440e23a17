// The native memory allocator's samples: what a sender sets and what comes back.
#include "platform/native/media_sample.h"

#include "platform/platform.h"

#include <gtest/gtest.h>

namespace {

class MediaSampleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                                         reinterpret_cast<void**>(&alloc)));
        ALLOCATOR_PROPERTIES want{1, 100, 1, 0};
        ALLOCATOR_PROPERTIES got{};
        ASSERT_EQ(S_OK, alloc->SetProperties(&want, &got));
        ASSERT_EQ(S_OK, alloc->Commit());
        ASSERT_EQ(S_OK, alloc->GetBuffer(&sample, nullptr, nullptr, 0));
    }
    void TearDown() override {
        if (sample != nullptr) {
            EXPECT_EQ(0u, sample->Release());
        }
        alloc->Decommit();
        EXPECT_EQ(0u, alloc->Release());
    }
    // Returns the sample and takes the one buffer again.
    void Recycle() {
        ASSERT_EQ(0u, sample->Release());
        sample = nullptr;
        ASSERT_EQ(S_OK, alloc->GetBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT));
    }
    void ExpectClean() {
        REFERENCE_TIME start = -7;
        REFERENCE_TIME stop = -7;
        EXPECT_EQ(VFW_E_SAMPLE_TIME_NOT_SET, sample->GetTime(&start, &stop));
        LONGLONG mstart = 0;
        LONGLONG mstop = 0;
        EXPECT_EQ(VFW_E_MEDIA_TIME_NOT_SET, sample->GetMediaTime(&mstart, &mstop));
        EXPECT_EQ(S_FALSE, sample->IsSyncPoint());
        EXPECT_EQ(S_FALSE, sample->IsPreroll());
        EXPECT_EQ(S_FALSE, sample->IsDiscontinuity());
        AM_MEDIA_TYPE* mt = reinterpret_cast<AM_MEDIA_TYPE*>(&mt);
        EXPECT_EQ(S_FALSE, sample->GetMediaType(&mt));
        EXPECT_EQ(nullptr, mt);
        EXPECT_EQ(sample->GetSize(), sample->GetActualDataLength());
    }
    IMemAllocator* alloc = nullptr;
    IMediaSample* sample = nullptr;
};

TEST_F(MediaSampleTest, FreshSampleIsClean) {
    EXPECT_EQ(100, sample->GetSize());
    ExpectClean();
    IUnknown* unk = nullptr;
    ASSERT_EQ(S_OK, sample->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unk)));
    EXPECT_EQ(static_cast<IUnknown*>(sample), unk);
    EXPECT_EQ(1u, unk->Release());
}

TEST_F(MediaSampleTest, ActualLengthWithinTheBufferOnly) {
    struct Case {
        LONG length;
        HRESULT hr;
    };
    const Case cases[] = {{0, S_OK},
                          {1, S_OK},
                          {100, S_OK},
                          {101, VFW_E_BUFFER_OVERFLOW},
                          {-1, VFW_E_BUFFER_OVERFLOW},
                          {INT32_MIN, VFW_E_BUFFER_OVERFLOW},
                          {INT32_MAX, VFW_E_BUFFER_OVERFLOW}};
    ASSERT_EQ(S_OK, sample->SetActualDataLength(42));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        const LONG before = sample->GetActualDataLength();
        EXPECT_EQ(c.hr, sample->SetActualDataLength(c.length));
        EXPECT_EQ(c.hr == S_OK ? c.length : before, sample->GetActualDataLength());
    }
}

TEST_F(MediaSampleTest, TimesAsSetAndCleared) {
    REFERENCE_TIME start = 1000;
    REFERENCE_TIME stop = 2000;
    REFERENCE_TIME gotStart = 0;
    REFERENCE_TIME gotStop = 0;
    ASSERT_EQ(S_OK, sample->SetTime(&start, &stop));
    EXPECT_EQ(S_OK, sample->GetTime(&gotStart, &gotStop));
    EXPECT_EQ(1000, gotStart);
    EXPECT_EQ(2000, gotStop);

    start = -5;
    ASSERT_EQ(S_OK, sample->SetTime(&start, nullptr));
    EXPECT_EQ(VFW_S_NO_STOP_TIME, sample->GetTime(&gotStart, &gotStop));
    EXPECT_EQ(-5, gotStart);
    EXPECT_EQ(-4, gotStop);

    ASSERT_EQ(S_OK, sample->SetTime(nullptr, nullptr));
    EXPECT_EQ(VFW_E_SAMPLE_TIME_NOT_SET, sample->GetTime(&gotStart, &gotStop));
    EXPECT_EQ(E_POINTER, sample->GetTime(nullptr, &gotStop));

    LONGLONG mstart = 3;
    LONGLONG mstop = 4;
    ASSERT_EQ(S_OK, sample->SetMediaTime(&mstart, &mstop));
    LONGLONG a = 0;
    LONGLONG b = 0;
    EXPECT_EQ(S_OK, sample->GetMediaTime(&a, &b));
    EXPECT_EQ(3, a);
    EXPECT_EQ(4, b);
}

TEST_F(MediaSampleTest, FlagsAsSet) {
    ASSERT_EQ(S_OK, sample->SetSyncPoint(TRUE));
    ASSERT_EQ(S_OK, sample->SetPreroll(TRUE));
    ASSERT_EQ(S_OK, sample->SetDiscontinuity(TRUE));
    EXPECT_EQ(S_OK, sample->IsSyncPoint());
    EXPECT_EQ(S_OK, sample->IsPreroll());
    EXPECT_EQ(S_OK, sample->IsDiscontinuity());
    ASSERT_EQ(S_OK, sample->SetPreroll(FALSE));
    EXPECT_EQ(S_OK, sample->IsSyncPoint());
    EXPECT_EQ(S_FALSE, sample->IsPreroll());
}

TEST_F(MediaSampleTest, MediaTypeIsADeepTaskMemoryCopy) {
    BYTE format[4] = {1, 2, 3, 4};
    AM_MEDIA_TYPE mt{};
    mt.majortype = MEDIATYPE_Video;
    mt.formattype = FORMAT_VideoInfo;
    mt.cbFormat = sizeof format;
    mt.pbFormat = format;
    ASSERT_EQ(S_OK, sample->SetMediaType(&mt));
    format[0] = 9;  // the sample kept its own copy
    AM_MEDIA_TYPE* got = nullptr;
    ASSERT_EQ(S_OK, sample->GetMediaType(&got));
    ASSERT_NE(nullptr, got);
    EXPECT_EQ(MEDIATYPE_Video, got->majortype);
    ASSERT_EQ(4u, got->cbFormat);
    EXPECT_EQ(1, got->pbFormat[0]);
    EXPECT_NE(format, got->pbFormat);
    CoTaskMemFree(got->pbFormat);
    CoTaskMemFree(got);
    EXPECT_EQ(E_POINTER, sample->GetMediaType(nullptr));
    ASSERT_EQ(S_OK, sample->SetMediaType(nullptr));
    EXPECT_EQ(S_FALSE, sample->GetMediaType(&got));
}

TEST_F(MediaSampleTest, RecycledSampleComesBackClean) {
    REFERENCE_TIME start = 1;
    REFERENCE_TIME stop = 2;
    LONGLONG mstart = 1;
    LONGLONG mstop = 2;
    AM_MEDIA_TYPE mt{};
    mt.majortype = MEDIATYPE_Audio;
    sample->SetTime(&start, &stop);
    sample->SetMediaTime(&mstart, &mstop);
    sample->SetSyncPoint(TRUE);
    sample->SetPreroll(TRUE);
    sample->SetDiscontinuity(TRUE);
    sample->SetMediaType(&mt);
    sample->SetActualDataLength(3);
    IMediaSample* before = sample;
    Recycle();
    ASSERT_EQ(before, sample);
    ExpectClean();
}

}  // namespace
