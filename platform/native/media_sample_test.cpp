// The native memory allocator's samples: what the allocator contract leaves out.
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
    IMemAllocator* alloc = nullptr;
    IMediaSample* sample = nullptr;
};

// Null pointers, which the allocator contract (tests/support/allocator_contract.h,
// where every other field of the samples is tested) leaves out, are refused.
TEST_F(MediaSampleTest, NullPointersAreRefused) {
    REFERENCE_TIME start = 0;
    EXPECT_EQ(E_POINTER, sample->GetTime(nullptr, &start));
    EXPECT_EQ(E_POINTER, sample->GetTime(&start, nullptr));
    EXPECT_EQ(E_POINTER, sample->GetMediaType(nullptr));
    EXPECT_EQ(E_POINTER, sample->GetPointer(nullptr));
}

}  // namespace
