// The output pins' own allocator and its samples: the allocator contract
// (tests/support/allocator_contract.h), then what the contract leaves to each
// allocator: null pointers, its memory and its own counts.
#include "dshow/pool_allocator.h"

#include <gtest/gtest.h>

#include <cstring>

#include "dshow/pool_sample.h"
#include "tests/support/allocator_contract.h"

namespace {

struct PoolAllocator {
    static constexpr bool kSystemUnderWine = false;
    static IMemAllocator* New() {
        auto* pool = new CPoolAllocator();
        pool->AddRef();
        return pool;
    }
};

class PoolAllocatorTest : public dmxtest::AllocatorFixture<PoolAllocator> {
protected:
    CPoolAllocator* Pool() const { return static_cast<CPoolAllocator*>(alloc); }
};

// Null pointers, which the contract leaves out, are refused; properties before any
// SetProperties are all 0.
TEST_F(PoolAllocatorTest, NullPointersAreRefused) {
    ALLOCATOR_PROPERTIES props{1, 1, 1, 1};
    ASSERT_EQ(S_OK, alloc->GetProperties(&props));
    const ALLOCATOR_PROPERTIES none{};
    EXPECT_EQ(0, std::memcmp(&none, &props, sizeof props));
    EXPECT_EQ(E_POINTER, alloc->SetProperties(nullptr, &props));
    EXPECT_EQ(E_POINTER, alloc->SetProperties(&props, nullptr));
    EXPECT_EQ(E_POINTER, alloc->GetProperties(nullptr));
    EXPECT_EQ(E_POINTER, alloc->GetBuffer(nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(E_POINTER, alloc->ReleaseBuffer(nullptr));
    ASSERT_EQ(S_OK, Set(1, 16));
    ASSERT_EQ(S_OK, alloc->Commit());
    IMediaSample* s = Take();
    EXPECT_EQ(E_POINTER, s->GetMediaType(nullptr));
    EXPECT_EQ(E_POINTER, s->GetTime(nullptr, nullptr));
    EXPECT_EQ(0u, s->Release());
    EXPECT_EQ(S_OK, alloc->Decommit());
}

// The pool gives out at most 1 GiB over all its buffers.
TEST_F(PoolAllocatorTest, PoolAboveItsLimitIsRefusedAtCommit) {
    EXPECT_EQ(S_OK, Set(1, 1 << 20));
    EXPECT_EQ(S_OK, Set(1 << 12, 1 << 20));
    EXPECT_EQ(E_OUTOFMEMORY, alloc->Commit());
    EXPECT_EQ(0, Pool()->AllocatedCount());
}

// The buffers stay while a sample is out, and the allocator with them: its memory
// goes with the last sample, or serves again after a new Commit. ReleaseBuffer takes
// back only a sample of its own whose count is 0.
TEST_F(PoolAllocatorTest, BuffersGoOnlyWhenEverySampleIsBack) {
    ASSERT_EQ(S_OK, Set(2, 16));
    ASSERT_EQ(S_OK, alloc->Commit());
    IMediaSample* a = Take();
    IMediaSample* b = Take();
    EXPECT_EQ(2, Pool()->OutstandingCount());
    EXPECT_EQ(S_OK, alloc->Decommit());
    EXPECT_EQ(2, Pool()->AllocatedCount());
    EXPECT_EQ(0u, a->Release());
    EXPECT_EQ(2, Pool()->AllocatedCount());
    EXPECT_EQ(S_OK, alloc->Commit());  // b is still out: the same buffers serve
    EXPECT_EQ(2, Pool()->AllocatedCount());
    EXPECT_EQ(S_OK, alloc->Decommit());
    EXPECT_EQ(E_INVALIDARG, alloc->ReleaseBuffer(b));  // still counted by its holder
    IMediaSample* foreign = reinterpret_cast<IMediaSample*>(&foreign);
    EXPECT_EQ(E_INVALIDARG, alloc->ReleaseBuffer(foreign));

    // b holds a reference on the allocator until it is back.
    EXPECT_EQ(3u, alloc->AddRef());
    EXPECT_EQ(2u, alloc->Release());
    EXPECT_EQ(0u, b->Release());
    EXPECT_EQ(E_INVALIDARG, alloc->ReleaseBuffer(b));  // already back
    EXPECT_EQ(0, Pool()->AllocatedCount());
    EXPECT_EQ(2u, alloc->AddRef());
    EXPECT_EQ(1u, alloc->Release());
}

}  // namespace

namespace dmxtest {
INSTANTIATE_TYPED_TEST_SUITE_P(Pool, AllocatorContract, PoolAllocator);
}  // namespace dmxtest
