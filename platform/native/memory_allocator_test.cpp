// The native memory allocator, reached as the filter reaches it: through
// CoCreateInstance(CLSID_MemoryAllocator).
#include "platform/native/memory_allocator.h"

#include "platform/platform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace {

constexpr auto kWait = std::chrono::seconds(5);

IMemAllocator* NewAllocator() {
    IMemAllocator* a = nullptr;
    EXPECT_EQ(S_OK, CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                                     reinterpret_cast<void**>(&a)));
    return a;
}

HRESULT SetProps(IMemAllocator* a, LONG count, LONG size, LONG align = 1, LONG prefix = 0,
                 ALLOCATOR_PROPERTIES* out = nullptr) {
    ALLOCATOR_PROPERTIES want{count, size, align, prefix};
    ALLOCATOR_PROPERTIES got{};
    const HRESULT hr = a->SetProperties(&want, &got);
    if (out != nullptr) *out = got;
    return hr;
}

class MemoryAllocatorTest : public ::testing::Test {
protected:
    void SetUp() override { alloc = NewAllocator(); }
    void TearDown() override {
        if (alloc != nullptr) {
            EXPECT_EQ(0u, alloc->Release());
        }
    }
    IMemAllocator* alloc = nullptr;
};

TEST_F(MemoryAllocatorTest, IdentityAndAggregationRefusal) {
    IUnknown* unk = nullptr;
    ASSERT_EQ(S_OK, alloc->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unk)));
    EXPECT_EQ(static_cast<IUnknown*>(alloc), unk);
    unk->Release();
    void* p = &p;
    EXPECT_EQ(E_NOINTERFACE, alloc->QueryInterface(IID_IPin, &p));
    EXPECT_EQ(nullptr, p);

    IUnknown* outer = alloc;
    p = &p;
    EXPECT_EQ(CLASS_E_NOAGGREGATION,
              CoCreateInstance(CLSID_MemoryAllocator, outer, CLSCTX_INPROC_SERVER, IID_IUnknown, &p));
    EXPECT_EQ(nullptr, p);
}

TEST_F(MemoryAllocatorTest, SetPropertiesChecksAndRounds) {
    struct Case {
        ALLOCATOR_PROPERTIES want;
        HRESULT hr;
        LONG grantedBuffer;
    };
    const Case cases[] = {
        {{2, 100, 0, 0}, VFW_E_BADALIGN, 0},
        {{2, 100, 3, 0}, VFW_E_BADALIGN, 0},
        {{2, 100, -4, 0}, VFW_E_BADALIGN, 0},
        {{-1, 100, 1, 0}, E_INVALIDARG, 0},
        {{2, -1, 1, 0}, E_INVALIDARG, 0},
        {{2, 100, 1, -1}, E_INVALIDARG, 0},
        {{2, INT32_MAX, 16, 0}, E_INVALIDARG, 0},
        {{2, 100, 1, 0}, S_OK, 100},
        {{2, 100, 16, 0}, S_OK, 112},
        {{2, 100, 16, 8}, S_OK, 104},  // prefix + buffer = 112
        {{1, 64, 64, 0}, S_OK, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.want.cBuffers << "x" << c.want.cbBuffer << " align " << c.want.cbAlign
                                        << " prefix " << c.want.cbPrefix);
        ALLOCATOR_PROPERTIES want = c.want;
        ALLOCATOR_PROPERTIES got{};
        EXPECT_EQ(c.hr, alloc->SetProperties(&want, &got));
        if (c.hr != S_OK) continue;
        EXPECT_EQ(c.want.cBuffers, got.cBuffers);
        EXPECT_EQ(c.grantedBuffer, got.cbBuffer);
        EXPECT_EQ(c.want.cbAlign, got.cbAlign);
        EXPECT_EQ(c.want.cbPrefix, got.cbPrefix);
        ALLOCATOR_PROPERTIES now{};
        EXPECT_EQ(S_OK, alloc->GetProperties(&now));
        EXPECT_EQ(got.cbBuffer, now.cbBuffer);
    }
    ALLOCATOR_PROPERTIES want{1, 1, 1, 0};
    EXPECT_EQ(E_POINTER, alloc->SetProperties(&want, nullptr));
    EXPECT_EQ(E_POINTER, alloc->SetProperties(nullptr, &want));
}

TEST_F(MemoryAllocatorTest, CommitNeedsPropertiesAndBlocksChanges) {
    EXPECT_EQ(VFW_E_SIZENOTSET, alloc->Commit());
    ASSERT_EQ(S_OK, SetProps(alloc, 0, 100));
    EXPECT_EQ(VFW_E_SIZENOTSET, alloc->Commit());
    ASSERT_EQ(S_OK, SetProps(alloc, 2, 100));
    EXPECT_EQ(S_OK, alloc->Commit());
    EXPECT_EQ(S_OK, alloc->Commit());
    EXPECT_EQ(VFW_E_ALREADY_COMMITTED, SetProps(alloc, 3, 100));
    EXPECT_EQ(S_OK, alloc->Decommit());
    EXPECT_EQ(S_OK, alloc->Decommit());
    EXPECT_EQ(S_OK, SetProps(alloc, 3, 100));
}

TEST_F(MemoryAllocatorTest, OversizedPoolIsRefusedAtCommit) {
    ASSERT_EQ(S_OK, SetProps(alloc, 32, INT32_MAX - 1));
    EXPECT_EQ(E_OUTOFMEMORY, alloc->Commit());
    IMediaSample* s = nullptr;
    EXPECT_EQ(VFW_E_NOT_COMMITTED, alloc->GetBuffer(&s, nullptr, nullptr, 0));
}

TEST_F(MemoryAllocatorTest, GetBufferOnlyWhileCommitted) {
    IMediaSample* s = reinterpret_cast<IMediaSample*>(&s);
    EXPECT_EQ(E_POINTER, alloc->GetBuffer(nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(VFW_E_NOT_COMMITTED, alloc->GetBuffer(&s, nullptr, nullptr, 0));
    EXPECT_EQ(nullptr, s);
    ASSERT_EQ(S_OK, SetProps(alloc, 1, 10));
    EXPECT_EQ(VFW_E_NOT_COMMITTED, alloc->GetBuffer(&s, nullptr, nullptr, 0));
    ASSERT_EQ(S_OK, alloc->Commit());
    ASSERT_EQ(S_OK, alloc->GetBuffer(&s, nullptr, nullptr, 0));
    EXPECT_EQ(0u, s->Release());
    ASSERT_EQ(S_OK, alloc->Decommit());
    EXPECT_EQ(VFW_E_NOT_COMMITTED, alloc->GetBuffer(&s, nullptr, nullptr, 0));
    EXPECT_EQ(nullptr, s);
}

TEST_F(MemoryAllocatorTest, BuffersAreAlignedAndSized) {
    ALLOCATOR_PROPERTIES got{};
    ASSERT_EQ(S_OK, SetProps(alloc, 3, 1000, 64, 8, &got));
    ASSERT_EQ(S_OK, alloc->Commit());
    IMediaSample* samples[3] = {};
    for (IMediaSample*& s : samples) {
        ASSERT_EQ(S_OK, alloc->GetBuffer(&s, nullptr, nullptr, 0));
        BYTE* p = nullptr;
        ASSERT_EQ(S_OK, s->GetPointer(&p));
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(p) % 64);
        EXPECT_EQ(got.cbBuffer, s->GetSize());
        std::memset(p - 8, 0xAB, static_cast<size_t>(got.cbBuffer) + 8);  // prefix and buffer are ours
    }
    EXPECT_NE(samples[0], samples[1]);
    EXPECT_NE(samples[1], samples[2]);
    for (IMediaSample* s : samples) EXPECT_EQ(0u, s->Release());
}

TEST_F(MemoryAllocatorTest, NoWaitTimesOutWhenEveryBufferIsOut) {
    ASSERT_EQ(S_OK, SetProps(alloc, 1, 10));
    ASSERT_EQ(S_OK, alloc->Commit());
    IMediaSample* first = nullptr;
    ASSERT_EQ(S_OK, alloc->GetBuffer(&first, nullptr, nullptr, AM_GBF_NOWAIT));
    IMediaSample* second = reinterpret_cast<IMediaSample*>(&second);
    EXPECT_EQ(VFW_E_TIMEOUT, alloc->GetBuffer(&second, nullptr, nullptr, AM_GBF_NOWAIT));
    EXPECT_EQ(nullptr, second);
    first->AddRef();
    EXPECT_EQ(1u, first->Release());  // still out: a count above 0 keeps it
    EXPECT_EQ(VFW_E_TIMEOUT, alloc->GetBuffer(&second, nullptr, nullptr, AM_GBF_NOWAIT));
    EXPECT_EQ(0u, first->Release());
    ASSERT_EQ(S_OK, alloc->GetBuffer(&second, nullptr, nullptr, AM_GBF_NOWAIT));
    EXPECT_EQ(first, second);  // the same buffer, back from the free list
    second->Release();
}

TEST_F(MemoryAllocatorTest, SampleKeepsItsAllocatorAlive) {
    ASSERT_EQ(S_OK, SetProps(alloc, 2, 10));
    ASSERT_EQ(S_OK, alloc->Commit());
    IMediaSample* s = nullptr;
    ASSERT_EQ(S_OK, alloc->GetBuffer(&s, nullptr, nullptr, 0));
    EXPECT_EQ(S_OK, alloc->Decommit());
    EXPECT_EQ(1u, alloc->Release());  // the sample's reference remains
    alloc = nullptr;
    EXPECT_EQ(0u, s->Release());  // the sample goes home and takes the allocator with it (ASan checks)
}

TEST_F(MemoryAllocatorTest, DecommitWithSamplesOutFreesWhenTheyReturn) {
    auto* impl = static_cast<CMemoryAllocator*>(alloc);
    ASSERT_EQ(S_OK, SetProps(alloc, 2, 10));
    ASSERT_EQ(S_OK, alloc->Commit());
    IMediaSample* a = nullptr;
    IMediaSample* b = nullptr;
    ASSERT_EQ(S_OK, alloc->GetBuffer(&a, nullptr, nullptr, 0));
    ASSERT_EQ(S_OK, alloc->GetBuffer(&b, nullptr, nullptr, 0));
    EXPECT_EQ(S_OK, alloc->Decommit());
    EXPECT_EQ(2, impl->AllocatedCount());
    EXPECT_EQ(VFW_E_BUFFERS_OUTSTANDING, SetProps(alloc, 4, 10));
    a->Release();
    EXPECT_EQ(2, impl->AllocatedCount());
    b->Release();
    EXPECT_EQ(0, impl->AllocatedCount());
    EXPECT_EQ(S_OK, SetProps(alloc, 4, 10));
    EXPECT_EQ(S_OK, alloc->Commit());
    EXPECT_EQ(4, impl->AllocatedCount());
}

TEST_F(MemoryAllocatorTest, CommitAfterPendingDecommitKeepsTheBuffers) {
    auto* impl = static_cast<CMemoryAllocator*>(alloc);
    ASSERT_EQ(S_OK, SetProps(alloc, 1, 10));
    ASSERT_EQ(S_OK, alloc->Commit());
    IMediaSample* a = nullptr;
    ASSERT_EQ(S_OK, alloc->GetBuffer(&a, nullptr, nullptr, 0));
    ASSERT_EQ(S_OK, alloc->Decommit());
    ASSERT_EQ(S_OK, alloc->Commit());
    EXPECT_EQ(1, impl->AllocatedCount());
    a->Release();
    EXPECT_EQ(1, impl->AllocatedCount());
    IMediaSample* again = nullptr;
    ASSERT_EQ(S_OK, alloc->GetBuffer(&again, nullptr, nullptr, AM_GBF_NOWAIT));
    EXPECT_EQ(a, again);
    again->Release();
}

TEST_F(MemoryAllocatorTest, ReleaseBufferRefusesForeignOrHeldSamples) {
    ASSERT_EQ(S_OK, SetProps(alloc, 1, 10));
    ASSERT_EQ(S_OK, alloc->Commit());
    IMediaSample* s = nullptr;
    ASSERT_EQ(S_OK, alloc->GetBuffer(&s, nullptr, nullptr, 0));
    EXPECT_EQ(E_POINTER, alloc->ReleaseBuffer(nullptr));
    EXPECT_EQ(E_INVALIDARG, alloc->ReleaseBuffer(s));  // its count is still 1

    IMemAllocator* other = NewAllocator();
    ASSERT_EQ(S_OK, SetProps(other, 1, 10));
    EXPECT_EQ(E_INVALIDARG, other->ReleaseBuffer(s));
    EXPECT_EQ(0u, other->Release());
    EXPECT_EQ(0u, s->Release());
    EXPECT_EQ(E_INVALIDARG, alloc->ReleaseBuffer(s));  // already back
}

// A worker waiting for a buffer is woken by the buffer's return.
TEST_F(MemoryAllocatorTest, BlockedGetBufferGetsTheReturnedBuffer) {
    ASSERT_EQ(S_OK, SetProps(alloc, 1, 10));
    ASSERT_EQ(S_OK, alloc->Commit());
    IMediaSample* held = nullptr;
    ASSERT_EQ(S_OK, alloc->GetBuffer(&held, nullptr, nullptr, 0));
    std::atomic<bool> started{false};
    auto waiter = std::async(std::launch::async, [this, &started] {
        started = true;
        IMediaSample* s = nullptr;
        const HRESULT hr = alloc->GetBuffer(&s, nullptr, nullptr, 0);
        if (s != nullptr) s->Release();
        return hr;
    });
    while (!started) std::this_thread::yield();
    EXPECT_EQ(std::future_status::timeout, waiter.wait_for(std::chrono::milliseconds(50)));
    held->Release();
    ASSERT_EQ(std::future_status::ready, waiter.wait_for(kWait));
    EXPECT_EQ(S_OK, waiter.get());
}

// Stop decommits while the worker waits in GetBuffer: the wait must fail, as on the
// system's allocator, with VFW_E_TIMEOUT.
TEST_F(MemoryAllocatorTest, BlockedGetBufferIsWokenByDecommit) {
    ASSERT_EQ(S_OK, SetProps(alloc, 2, 10));
    ASSERT_EQ(S_OK, alloc->Commit());
    IMediaSample* held[2] = {};
    for (IMediaSample*& s : held) ASSERT_EQ(S_OK, alloc->GetBuffer(&s, nullptr, nullptr, 0));
    constexpr int kWaiters = 3;
    std::atomic<int> started{0};
    std::future<HRESULT> waiters[kWaiters];
    for (auto& w : waiters) {
        w = std::async(std::launch::async, [this, &started] {
            ++started;
            IMediaSample* s = reinterpret_cast<IMediaSample*>(&s);
            const HRESULT hr = alloc->GetBuffer(&s, nullptr, nullptr, 0);
            return s == nullptr ? hr : E_UNEXPECTED;
        });
    }
    while (started < kWaiters) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(S_OK, alloc->Decommit());
    for (auto& w : waiters) {
        ASSERT_EQ(std::future_status::ready, w.wait_for(kWait));
        EXPECT_EQ(VFW_E_TIMEOUT, w.get());
    }
    for (IMediaSample* s : held) EXPECT_EQ(0u, s->Release());
    EXPECT_EQ(0, static_cast<CMemoryAllocator*>(alloc)->AllocatedCount());
}

// Several workers take and return buffers while the controlling thread decommits and
// commits again: nothing is lost, nothing is handed out twice (TSan and ASan check).
// Buffers taken by the workers, for the controlling thread to wait on.
class TakenCount {
public:
    int Add() {
        std::lock_guard<std::mutex> hold(lock_);
        ++count_;
        changed_.notify_all();
        return count_;
    }
    int Value() {
        std::lock_guard<std::mutex> hold(lock_);
        return count_;
    }
    // Until the count reaches atLeast, at most kWait.
    bool WaitFor(int atLeast) {
        std::unique_lock<std::mutex> hold(lock_);
        return changed_.wait_for(hold, kWait, [&] { return count_ >= atLeast; });
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    int count_ = 0;
};

// Each of 200 commits lets the workers take buffers before the next decommit, however
// slowly they are scheduled: at least 3 taken inside the commit (a worker may still
// count one it took before the decommit).
TEST_F(MemoryAllocatorTest, ConcurrentUseWithDecommitsStaysConsistent) {
    ASSERT_EQ(S_OK, SetProps(alloc, 3, 64));
    ASSERT_EQ(S_OK, alloc->Commit());
    std::atomic<bool> done{false};
    TakenCount taken;
    auto worker = [this, &done, &taken] {
        while (!done) {
            IMediaSample* s = nullptr;
            if (FAILED(alloc->GetBuffer(&s, nullptr, nullptr, 0))) {
                std::this_thread::yield();
                continue;
            }
            BYTE* p = nullptr;
            s->GetPointer(&p);
            const int n = taken.Add();
            std::memset(p, n & 0xFF, 64);
            s->SetActualDataLength(n % 65);
            s->Release();
        }
    };
    auto w1 = std::async(std::launch::async, worker);
    auto w2 = std::async(std::launch::async, worker);
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(taken.WaitFor(taken.Value() + 5)) << "commit " << i;
        EXPECT_EQ(S_OK, alloc->Decommit());
        EXPECT_EQ(S_OK, alloc->Commit());
    }
    done = true;
    ASSERT_EQ(std::future_status::ready, w1.wait_for(kWait));
    ASSERT_EQ(std::future_status::ready, w2.wait_for(kWait));
    EXPECT_EQ(0, static_cast<CMemoryAllocator*>(alloc)->OutstandingCount());
}

}  // namespace
