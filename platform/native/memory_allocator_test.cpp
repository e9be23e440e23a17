// The native memory allocator, reached as the filter reaches it: through
// CoCreateInstance(CLSID_MemoryAllocator). The allocator contract
// (tests/support/allocator_contract.h), then what the contract leaves to each
// allocator: aggregation, null pointers, its memory and its own counts.
#include "platform/native/memory_allocator.h"

#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/allocator_contract.h"

namespace {

// Runs the shared allocator contract against the native allocator and adds tests that look inside
// it. Allocators are created through COM by class id, and NativeAllocator hands that creation step
// to both the fixture and the contract suite. The added tests reach the concrete class for its
// buffer counts, and follow samples out and back to see when memory is freed and who holds
// references.
IMemAllocator* NewAllocator() {
    IMemAllocator* a = nullptr;
    EXPECT_EQ(S_OK, CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                                     reinterpret_cast<void**>(&a)));
    return a;
}

struct NativeAllocator {
    static constexpr bool kSystemUnderWine = false;
    static IMemAllocator* New() { return NewAllocator(); }
};

class MemoryAllocatorTest : public dmxtest::AllocatorFixture<NativeAllocator> {
protected:
    // The cast holds because CoCreateInstance builds this very class here; the counts it reaches
    // are not part of IMemAllocator.
    CMemoryAllocator* Impl() const { return static_cast<CMemoryAllocator*>(alloc); }
};

TEST_F(MemoryAllocatorTest, AggregationAndNullPointersAreRefused) {
    IUnknown* outer = alloc;
    // Starts non-null, so the check below proves that the refused creation cleared it.
    void* p = &p;
    EXPECT_EQ(CLASS_E_NOAGGREGATION,
              CoCreateInstance(CLSID_MemoryAllocator, outer, CLSCTX_INPROC_SERVER, IID_IUnknown, &p));
    EXPECT_EQ(nullptr, p);

    // Filled with ones, so the zeros compared below must have come from GetProperties.
    ALLOCATOR_PROPERTIES props{1, 1, 1, 1};
    ASSERT_EQ(S_OK, alloc->GetProperties(&props));
    const ALLOCATOR_PROPERTIES none{};
    EXPECT_EQ(0, std::memcmp(&none, &props, sizeof props));  // all 0 before SetProperties
    EXPECT_EQ(E_POINTER, alloc->SetProperties(&props, nullptr));
    EXPECT_EQ(E_POINTER, alloc->SetProperties(nullptr, &props));
    EXPECT_EQ(E_POINTER, alloc->GetProperties(nullptr));
    EXPECT_EQ(E_POINTER, alloc->GetBuffer(nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(E_POINTER, alloc->ReleaseBuffer(nullptr));
}

TEST_F(MemoryAllocatorTest, DecommitWithSamplesOutFreesWhenTheyReturn) {
    ASSERT_EQ(S_OK, Set(2, 10));
    ASSERT_EQ(S_OK, alloc->Commit());
    IMediaSample* a = nullptr;
    IMediaSample* b = nullptr;
    ASSERT_EQ(S_OK, alloc->GetBuffer(&a, nullptr, nullptr, 0));
    ASSERT_EQ(S_OK, alloc->GetBuffer(&b, nullptr, nullptr, 0));
    EXPECT_EQ(2, Impl()->OutstandingCount());
    EXPECT_EQ(S_OK, alloc->Decommit());
    EXPECT_EQ(2, Impl()->AllocatedCount());
    a->Release();
    // One of two samples is back, and the buffers are freed together, so both still exist.
    EXPECT_EQ(2, Impl()->AllocatedCount());
    b->Release();
    EXPECT_EQ(0, Impl()->AllocatedCount());
    // Accepted only because the last return ended the pending decommit; until then SetProperties
    // answers VFW_E_BUFFERS_OUTSTANDING.
    EXPECT_EQ(S_OK, Set(4, 10));
    EXPECT_EQ(S_OK, alloc->Commit());
    EXPECT_EQ(4, Impl()->AllocatedCount());
}

TEST_F(MemoryAllocatorTest, CommitAfterPendingDecommitKeepsTheBuffers) {
    ASSERT_EQ(S_OK, Set(1, 10));
    ASSERT_EQ(S_OK, alloc->Commit());
    IMediaSample* a = nullptr;
    ASSERT_EQ(S_OK, alloc->GetBuffer(&a, nullptr, nullptr, 0));
    ASSERT_EQ(S_OK, alloc->Decommit());
    // Cancels the pending decommit, so the Release below puts the buffer on the free list and the
    // count stays 1.
    ASSERT_EQ(S_OK, alloc->Commit());
    EXPECT_EQ(1, Impl()->AllocatedCount());
    a->Release();
    EXPECT_EQ(1, Impl()->AllocatedCount());
}

// A sample holds a reference on its allocator until it is back.
TEST_F(MemoryAllocatorTest, SampleCountsOnItsAllocator) {
    ASSERT_EQ(S_OK, Set(2, 10));
    ASSERT_EQ(S_OK, alloc->Commit());
    IMediaSample* s = nullptr;
    ASSERT_EQ(S_OK, alloc->GetBuffer(&s, nullptr, nullptr, 0));
    // The fixture's reference, the sample's and this one make 3. Once the sample is back, the same
    // step gives 2.
    EXPECT_EQ(3u, alloc->AddRef());
    EXPECT_EQ(2u, alloc->Release());
    EXPECT_EQ(0u, s->Release());
    EXPECT_EQ(2u, alloc->AddRef());
    EXPECT_EQ(1u, alloc->Release());
}

TEST_F(MemoryAllocatorTest, ReleaseBufferRefusesForeignOrHeldSamples) {
    ASSERT_EQ(S_OK, Set(1, 10));
    ASSERT_EQ(S_OK, alloc->Commit());
    IMediaSample* s = nullptr;
    ASSERT_EQ(S_OK, alloc->GetBuffer(&s, nullptr, nullptr, 0));
    EXPECT_EQ(E_INVALIDARG, alloc->ReleaseBuffer(s));  // its count is still 1

    IMemAllocator* other = NewAllocator();
    ALLOCATOR_PROPERTIES want{1, 10, 1, 0}, got{};
    ASSERT_EQ(S_OK, other->SetProperties(&want, &got));
    // This allocator was never committed and has no samples, so its lookup fails before the
    // sample's count matters.
    EXPECT_EQ(E_INVALIDARG, other->ReleaseBuffer(s));
    // A count of 0 shows that the refused call left no reference behind.
    EXPECT_EQ(0u, other->Release());
    EXPECT_EQ(0u, s->Release());
    // The pointer still names a live sample, as the allocator stays committed and keeps its
    // buffers. It is refused because it is no longer marked as out, which prevents a second entry
    // in the free list.
    EXPECT_EQ(E_INVALIDARG, alloc->ReleaseBuffer(s));  // already back
}

}  // namespace

namespace dmxtest {
INSTANTIATE_TYPED_TEST_SUITE_P(Native, AllocatorContract, NativeAllocator);
}  // namespace dmxtest
