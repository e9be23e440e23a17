// The output pins' own allocator and its samples: the allocator contract
// (tests/support/allocator_contract.h), then what the contract leaves to each
// allocator: null pointers, its memory and its own counts.
#include "dshow/pool_allocator.h"

#include <gtest/gtest.h>

#include <cstring>

#include "dshow/pool_sample.h"
#include "tests/support/allocator_contract.h"

namespace {

using dmxtest::CBackgroundCall;
using dmxtest::kWaitMs;

class PoolAllocatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        pool = new CPoolAllocator();
        pool->AddRef();
    }
    void TearDown() override { EXPECT_EQ(0u, pool->Release()); }

    HRESULT Set(LONG count, LONG size, LONG align = 1, LONG prefix = 0, ALLOCATOR_PROPERTIES* got = nullptr) {
        ALLOCATOR_PROPERTIES want{count, size, align, prefix};
        ALLOCATOR_PROPERTIES actual{};
        const HRESULT hr = pool->SetProperties(&want, &actual);
        if (got != nullptr) *got = actual;
        return hr;
    }
    // Never waits: a test that lost a sample fails instead of hanging.
    IMediaSample* Take() {
        IMediaSample* s = nullptr;
        EXPECT_EQ(S_OK, pool->GetBuffer(&s, nullptr, nullptr, AM_GBF_NOWAIT));
        return s;
    }

    CPoolAllocator* pool = nullptr;  // counted
};

// Null pointers, which the contract leaves out, are refused; properties before any
// SetProperties are all 0.
TEST_F(PoolAllocatorTest, NullPointersAreRefused) {
    ALLOCATOR_PROPERTIES props{1, 1, 1, 1};
    ASSERT_EQ(S_OK, pool->GetProperties(&props));
    const ALLOCATOR_PROPERTIES none{};
    EXPECT_EQ(0, std::memcmp(&none, &props, sizeof props));
    EXPECT_EQ(E_POINTER, pool->SetProperties(nullptr, &props));
    EXPECT_EQ(E_POINTER, pool->SetProperties(&props, nullptr));
    EXPECT_EQ(E_POINTER, pool->GetProperties(nullptr));
    EXPECT_EQ(E_POINTER, pool->GetBuffer(nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(E_POINTER, pool->ReleaseBuffer(nullptr));
    ASSERT_EQ(S_OK, Set(1, 16));
    ASSERT_EQ(S_OK, pool->Commit());
    IMediaSample* s = Take();
    EXPECT_EQ(E_POINTER, s->GetMediaType(nullptr));
    EXPECT_EQ(E_POINTER, s->GetTime(nullptr, nullptr));
    EXPECT_EQ(0u, s->Release());
    EXPECT_EQ(S_OK, pool->Decommit());
}

// The pool gives out at most 1 GiB over all its buffers.
TEST_F(PoolAllocatorTest, PoolAboveItsLimitIsRefusedAtCommit) {
    EXPECT_EQ(S_OK, Set(1, 1 << 20));
    EXPECT_EQ(S_OK, Set(1 << 12, 1 << 20));
    EXPECT_EQ(E_OUTOFMEMORY, pool->Commit());
    EXPECT_EQ(0, pool->AllocatedCount());
}

// The buffers stay while a sample is out, and the allocator with them: its memory
// goes with the last sample, or serves again after a new Commit. ReleaseBuffer takes
// back only a sample of its own whose count is 0.
TEST_F(PoolAllocatorTest, BuffersGoOnlyWhenEverySampleIsBack) {
    ASSERT_EQ(S_OK, Set(2, 16));
    ASSERT_EQ(S_OK, pool->Commit());
    IMediaSample* a = Take();
    IMediaSample* b = Take();
    EXPECT_EQ(2, pool->OutstandingCount());
    EXPECT_EQ(S_OK, pool->Decommit());
    EXPECT_EQ(2, pool->AllocatedCount());
    EXPECT_EQ(0u, a->Release());
    EXPECT_EQ(2, pool->AllocatedCount());
    EXPECT_EQ(S_OK, pool->Commit());  // b is still out: the same buffers serve
    EXPECT_EQ(2, pool->AllocatedCount());
    EXPECT_EQ(S_OK, pool->Decommit());
    EXPECT_EQ(E_INVALIDARG, pool->ReleaseBuffer(b));  // still counted by its holder
    IMediaSample* foreign = reinterpret_cast<IMediaSample*>(&foreign);
    EXPECT_EQ(E_INVALIDARG, pool->ReleaseBuffer(foreign));

    // b holds a reference on the allocator until it is back.
    EXPECT_EQ(3u, pool->AddRef());
    EXPECT_EQ(2u, pool->Release());
    EXPECT_EQ(0u, b->Release());
    EXPECT_EQ(E_INVALIDARG, pool->ReleaseBuffer(b));  // already back
    EXPECT_EQ(0, pool->AllocatedCount());
    EXPECT_EQ(2u, pool->AddRef());
    EXPECT_EQ(1u, pool->Release());
}

// A Decommit ends every wait with VFW_E_TIMEOUT also when a Commit comes before the
// waiters run (where Wine's allocator faults, so the contract leaves it out).
TEST_F(PoolAllocatorTest, DecommitEndsWaitsAlsoWhenACommitFollows) {
    ASSERT_EQ(S_OK, Set(1, 16));
    ASSERT_EQ(S_OK, pool->Commit());
    IMediaSample* held = Take();
    constexpr int kWaiters = 3;
    IMediaSample* none[kWaiters] = {};
    {
        CBackgroundCall* waiters[kWaiters];
        for (int i = 0; i < kWaiters; ++i) {
            waiters[i] = new CBackgroundCall([&, i] { return pool->GetBuffer(&none[i], nullptr, nullptr, 0); });
        }
        for (CBackgroundCall* w : waiters) EXPECT_FALSE(w->Wait(10));
        EXPECT_EQ(S_OK, pool->Decommit());
        EXPECT_EQ(S_OK, pool->Commit());
        for (int i = 0; i < kWaiters; ++i) {
            ASSERT_TRUE(waiters[i]->Wait(kWaitMs)) << "waiter " << i;
            EXPECT_EQ(VFW_E_TIMEOUT, waiters[i]->Result());
            EXPECT_EQ(nullptr, none[i]);
            delete waiters[i];
        }
    }
    EXPECT_EQ(0u, held->Release());
    EXPECT_EQ(S_OK, pool->Decommit());
    EXPECT_EQ(0, pool->AllocatedCount());
}

}  // namespace

namespace {
struct PoolAllocator {
    static constexpr bool kSystemUnderWine = false;
    static IMemAllocator* New() {
        auto* pool = new CPoolAllocator();
        pool->AddRef();
        return pool;
    }
};
}  // namespace

namespace dmxtest {
INSTANTIATE_TYPED_TEST_SUITE_P(Pool, AllocatorContract, PoolAllocator);
}  // namespace dmxtest
