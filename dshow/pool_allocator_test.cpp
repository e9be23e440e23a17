// The output pins' own allocator and its samples, through IMemAllocator and
// IMediaSample as a downstream pin and the delivery loop use them.
#include "dshow/pool_allocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>

#include "com/media_type.h"
#include "dshow/pool_sample.h"

namespace {

constexpr DWORD kWaitMs = 5000;

// A call on a thread of its own; the destructor waits for it (the test has failed by
// then if it did not end within kWaitMs).
class CThreadCall {
public:
    explicit CThreadCall(std::function<HRESULT()> call) : call_(std::move(call)) {
        thread_ = CreateThread(nullptr, 0, Run, this, 0, nullptr);
    }
    ~CThreadCall() {
        if (thread_ == nullptr) return;
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
    }
    CThreadCall(const CThreadCall&) = delete;
    CThreadCall& operator=(const CThreadCall&) = delete;
    bool Ended(DWORD timeoutMs = kWaitMs) {
        return thread_ != nullptr && WaitForSingleObject(thread_, timeoutMs) == WAIT_OBJECT_0;
    }
    HRESULT Result() const { return result_.load(); }

private:
    static DWORD WINAPI Run(void* self) {
        auto* call = static_cast<CThreadCall*>(self);
        call->result_.store(call->call_());
        return 0;
    }
    std::function<HRESULT()> call_;
    std::atomic<HRESULT> result_{E_UNEXPECTED};  // until the call returned
    HANDLE thread_ = nullptr;
};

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

TEST_F(PoolAllocatorTest, PropertiesAreCheckedAndRounded) {
    void* unknown = nullptr;
    ASSERT_EQ(S_OK, pool->QueryInterface(IID_IUnknown, &unknown));
    static_cast<IUnknown*>(unknown)->Release();
    void* pin = &pin;
    EXPECT_EQ(E_NOINTERFACE, pool->QueryInterface(IID_IPin, &pin));
    EXPECT_EQ(nullptr, pin);

    ALLOCATOR_PROPERTIES props{};
    EXPECT_EQ(E_POINTER, pool->SetProperties(nullptr, &props));
    EXPECT_EQ(E_POINTER, pool->SetProperties(&props, nullptr));
    EXPECT_EQ(E_POINTER, pool->GetProperties(nullptr));
    EXPECT_EQ(VFW_E_BADALIGN, Set(1, 10, 0));
    EXPECT_EQ(VFW_E_BADALIGN, Set(1, 10, 3));
    EXPECT_EQ(E_INVALIDARG, Set(-1, 10));
    EXPECT_EQ(E_INVALIDARG, Set(1, -10));
    EXPECT_EQ(E_INVALIDARG, Set(1, 10, 1, -1));
    EXPECT_EQ(E_INVALIDARG, Set(1, 0x7FFFFFF0, 16, 64));
    EXPECT_EQ(VFW_E_SIZENOTSET, pool->Commit());
    ASSERT_EQ(S_OK, Set(2, 100, 16, 8, &props));
    EXPECT_EQ(2, props.cBuffers);
    EXPECT_EQ(104, props.cbBuffer);  // prefix plus buffer a multiple of 16
    ALLOCATOR_PROPERTIES now{};
    ASSERT_EQ(S_OK, pool->GetProperties(&now));
    EXPECT_EQ(0, std::memcmp(&props, &now, sizeof props));

    ASSERT_EQ(S_OK, pool->Commit());
    EXPECT_EQ(VFW_E_ALREADY_COMMITTED, Set(2, 100));
    IMediaSample* s = Take();
    BYTE* p = nullptr;
    ASSERT_EQ(S_OK, s->GetPointer(&p));
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(p) % 16);
    EXPECT_EQ(104, s->GetSize());
    EXPECT_EQ(S_OK, pool->Decommit());
    EXPECT_EQ(VFW_E_BUFFERS_OUTSTANDING, Set(2, 100));
    EXPECT_EQ(0u, s->Release());
    EXPECT_EQ(S_OK, Set(1, 1 << 20));
    EXPECT_EQ(S_OK, Set(1 << 12, 1 << 20));  // granted, but no such pool at Commit
    EXPECT_EQ(E_OUTOFMEMORY, pool->Commit());
}

// Every setter and getter of a sample, a fresh one each time, and clean again after
// it came back.
TEST_F(PoolAllocatorTest, SampleFieldsFollowTheSystemContract) {
    ASSERT_EQ(S_OK, Set(1, 64));
    ASSERT_EQ(S_OK, pool->Commit());
    REFERENCE_TIME one = 10, two = 20;
    LONGLONG three = 3, four = 4;
    AM_MEDIA_TYPE type{};
    type.majortype = MEDIATYPE_Video;
    BYTE format[3] = {1, 2, 3};
    type.pbFormat = format;
    type.cbFormat = sizeof format;
    struct Case {
        const char* what;
        std::function<void(IMediaSample*)> check;
    } const cases[] = {
        {"clean",
         [](IMediaSample* s) {
             REFERENCE_TIME a = 0, b = 0;
             EXPECT_EQ(VFW_E_SAMPLE_TIME_NOT_SET, s->GetTime(&a, &b));
             EXPECT_EQ(VFW_E_MEDIA_TIME_NOT_SET, s->GetMediaTime(&a, &b));
             EXPECT_EQ(S_FALSE, s->IsSyncPoint());
             EXPECT_EQ(S_FALSE, s->IsPreroll());
             EXPECT_EQ(S_FALSE, s->IsDiscontinuity());
             EXPECT_EQ(64, s->GetActualDataLength());
             AM_MEDIA_TYPE* mt = reinterpret_cast<AM_MEDIA_TYPE*>(&mt);
             EXPECT_EQ(S_FALSE, s->GetMediaType(&mt));
             EXPECT_EQ(nullptr, mt);
         }},
        {"start and stop",
         [&](IMediaSample* s) {
             REFERENCE_TIME a = 0, b = 0;
             EXPECT_EQ(S_OK, s->SetTime(&one, &two));
             EXPECT_EQ(S_OK, s->GetTime(&a, &b));
             EXPECT_EQ(10, a);
             EXPECT_EQ(20, b);
             EXPECT_EQ(E_POINTER, s->GetTime(&a, nullptr));
         }},
        {"start only",
         [&](IMediaSample* s) {
             REFERENCE_TIME a = 0, b = 0;
             EXPECT_EQ(S_OK, s->SetTime(&one, nullptr));
             EXPECT_EQ(VFW_S_NO_STOP_TIME, s->GetTime(&a, &b));
             EXPECT_EQ(11, b);
             EXPECT_EQ(S_OK, s->SetTime(nullptr, &two));
             EXPECT_EQ(VFW_E_SAMPLE_TIME_NOT_SET, s->GetTime(&a, &b));
         }},
        {"media times",
         [&](IMediaSample* s) {
             LONGLONG a = 0, b = 0;
             EXPECT_EQ(S_OK, s->SetMediaTime(&three, &four));
             EXPECT_EQ(S_OK, s->GetMediaTime(&a, &b));
             EXPECT_EQ(3, a);
             EXPECT_EQ(4, b);
             EXPECT_EQ(S_OK, s->SetMediaTime(&three, nullptr));
             EXPECT_EQ(VFW_E_MEDIA_TIME_NOT_SET, s->GetMediaTime(&a, &b));
         }},
        {"flags",
         [](IMediaSample* s) {
             EXPECT_EQ(S_OK, s->SetSyncPoint(TRUE));
             EXPECT_EQ(S_OK, s->SetPreroll(5));
             EXPECT_EQ(S_OK, s->SetDiscontinuity(TRUE));
             EXPECT_EQ(S_OK, s->IsSyncPoint());
             EXPECT_EQ(S_OK, s->IsPreroll());
             EXPECT_EQ(S_OK, s->IsDiscontinuity());
             EXPECT_EQ(S_OK, s->SetPreroll(FALSE));
             EXPECT_EQ(S_FALSE, s->IsPreroll());
         }},
        {"actual length",
         [](IMediaSample* s) {
             EXPECT_EQ(VFW_E_BUFFER_OVERFLOW, s->SetActualDataLength(65));
             EXPECT_EQ(VFW_E_BUFFER_OVERFLOW, s->SetActualDataLength(-1));
             EXPECT_EQ(S_OK, s->SetActualDataLength(0));
             EXPECT_EQ(0, s->GetActualDataLength());
             EXPECT_EQ(S_OK, s->SetActualDataLength(64));
         }},
        {"media type",
         [&](IMediaSample* s) {
             EXPECT_EQ(E_POINTER, s->GetMediaType(nullptr));
             EXPECT_EQ(S_OK, s->SetMediaType(&type));
             AM_MEDIA_TYPE* mt = nullptr;
             ASSERT_EQ(S_OK, s->GetMediaType(&mt));
             EXPECT_TRUE(DmxMediaTypesEqual(mt, &type));
             EXPECT_NE(format, mt->pbFormat);  // a copy
             DmxDeleteMediaType(mt);
             EXPECT_EQ(S_OK, s->SetMediaType(nullptr));
             EXPECT_EQ(S_FALSE, s->GetMediaType(&mt));
             EXPECT_EQ(S_OK, s->SetMediaType(&type));  // left on it: the pool must clean it
         }},
        {"interfaces and count",
         [](IMediaSample* s) {
             void* face = nullptr;
             ASSERT_EQ(S_OK, s->QueryInterface(IID_IUnknown, &face));
             EXPECT_EQ(static_cast<IUnknown*>(s), face);
             EXPECT_EQ(1u, static_cast<IUnknown*>(face)->Release());
             EXPECT_EQ(2u, s->AddRef());
             EXPECT_EQ(1u, s->Release());
             face = &face;
             EXPECT_EQ(E_NOINTERFACE, s->QueryInterface(IID_IMemAllocator, &face));
             EXPECT_EQ(nullptr, face);
         }},
    };
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            IMediaSample* s = Take();
            ASSERT_NE(nullptr, s);
            cases[0].check(s);  // every sample comes clean, whatever the last holder left
            c.check(s);
            EXPECT_EQ(0u, s->Release());
        }
    }
    EXPECT_EQ(S_OK, pool->Decommit());
}

TEST_F(PoolAllocatorTest, GetBufferOnlyWhileCommittedAndNoWaitTimesOut) {
    IMediaSample* s = reinterpret_cast<IMediaSample*>(&s);
    EXPECT_EQ(E_POINTER, pool->GetBuffer(nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(VFW_E_NOT_COMMITTED, pool->GetBuffer(&s, nullptr, nullptr, 0));
    EXPECT_EQ(nullptr, s);
    ASSERT_EQ(S_OK, Set(2, 16));
    ASSERT_EQ(S_OK, pool->Commit());
    EXPECT_EQ(S_OK, pool->Commit());
    IMediaSample* a = Take();
    IMediaSample* b = Take();
    EXPECT_NE(a, b);
    EXPECT_EQ(VFW_E_TIMEOUT, pool->GetBuffer(&s, nullptr, nullptr, AM_GBF_NOWAIT));
    EXPECT_EQ(2, pool->OutstandingCount());
    EXPECT_EQ(0u, b->Release());
    IMediaSample* again = Take();
    EXPECT_EQ(b, again);
    EXPECT_EQ(0u, again->Release());
    EXPECT_EQ(0u, a->Release());
    EXPECT_EQ(S_OK, pool->Decommit());
    EXPECT_EQ(S_OK, pool->Decommit());
    EXPECT_EQ(VFW_E_NOT_COMMITTED, pool->GetBuffer(&s, nullptr, nullptr, 0));
    EXPECT_EQ(0, pool->AllocatedCount());
}

// The buffers stay while a sample is out, and the allocator with them: its memory
// goes with the last sample, or serves again after a new Commit.
TEST_F(PoolAllocatorTest, BuffersGoOnlyWhenEverySampleIsBack) {
    ASSERT_EQ(S_OK, Set(2, 16));
    ASSERT_EQ(S_OK, pool->Commit());
    IMediaSample* a = Take();
    IMediaSample* b = Take();
    EXPECT_EQ(S_OK, pool->Decommit());
    EXPECT_EQ(2, pool->AllocatedCount());
    EXPECT_EQ(0u, a->Release());
    EXPECT_EQ(2, pool->AllocatedCount());
    EXPECT_EQ(S_OK, pool->Commit());  // b is still out: the same buffers serve
    IMediaSample* c = Take();
    EXPECT_EQ(a, c);
    EXPECT_EQ(0u, c->Release());
    EXPECT_EQ(S_OK, pool->Decommit());
    EXPECT_EQ(E_INVALIDARG, pool->ReleaseBuffer(b));  // still counted by its holder
    IMediaSample* foreign = reinterpret_cast<IMediaSample*>(&foreign);
    EXPECT_EQ(E_INVALIDARG, pool->ReleaseBuffer(foreign));
    EXPECT_EQ(E_POINTER, pool->ReleaseBuffer(nullptr));

    // b holds a reference on the allocator until it is back.
    EXPECT_EQ(3u, pool->AddRef());
    EXPECT_EQ(2u, pool->Release());
    EXPECT_EQ(2u, b->AddRef());
    EXPECT_EQ(1u, b->Release());
    EXPECT_EQ(0u, b->Release());
    EXPECT_EQ(0, pool->AllocatedCount());
    EXPECT_EQ(2u, pool->AddRef());
    EXPECT_EQ(1u, pool->Release());
}

// A GetBuffer that waits gets the buffer returned, and a Decommit ends every wait with
// VFW_E_NOT_COMMITTED, also when a Commit comes before the waiter runs.
TEST_F(PoolAllocatorTest, WaitsEndWithAReturnedBufferOrADecommit) {
    ASSERT_EQ(S_OK, Set(1, 16));
    ASSERT_EQ(S_OK, pool->Commit());
    IMediaSample* held = Take();
    IMediaSample* got = nullptr;
    {
        CThreadCall waiter([&] { return pool->GetBuffer(&got, nullptr, nullptr, 0); });
        EXPECT_FALSE(waiter.Ended(20));
        EXPECT_EQ(0u, held->Release());
        ASSERT_TRUE(waiter.Ended());
        EXPECT_EQ(S_OK, waiter.Result());
    }
    ASSERT_NE(nullptr, got);
    constexpr int kWaiters = 3;
    IMediaSample* none[kWaiters] = {};
    {
        CThreadCall* waiters[kWaiters];
        for (int i = 0; i < kWaiters; ++i) {
            waiters[i] = new CThreadCall([&, i] { return pool->GetBuffer(&none[i], nullptr, nullptr, 0); });
        }
        for (CThreadCall* w : waiters) EXPECT_FALSE(w->Ended(10));
        EXPECT_EQ(S_OK, pool->Decommit());
        EXPECT_EQ(S_OK, pool->Commit());
        for (int i = 0; i < kWaiters; ++i) {
            ASSERT_TRUE(waiters[i]->Ended()) << "waiter " << i;
            EXPECT_EQ(VFW_E_NOT_COMMITTED, waiters[i]->Result());
            EXPECT_EQ(nullptr, none[i]);
            delete waiters[i];
        }
    }
    EXPECT_EQ(0u, got->Release());
    EXPECT_EQ(S_OK, pool->Decommit());
    EXPECT_EQ(0, pool->AllocatedCount());
}

// Workers take, fill and return buffers while the controlling thread decommits and
// commits again: nothing is lost, nothing is handed out twice (TSan and ASan check),
// and every wait ends.
TEST_F(PoolAllocatorTest, ConcurrentUseWithDecommitsStaysConsistent) {
    ASSERT_EQ(S_OK, Set(2, 64));
    ASSERT_EQ(S_OK, pool->Commit());
    std::atomic<bool> done{false};
    std::atomic<int> taken{0};
    auto work = [&] {
        while (!done.load()) {
            IMediaSample* s = nullptr;
            if (FAILED(pool->GetBuffer(&s, nullptr, nullptr, 0))) {
                Sleep(0);
                continue;
            }
            BYTE* p = nullptr;
            s->GetPointer(&p);
            const int n = ++taken;
            std::memset(p, n & 0xFF, 64);
            s->SetActualDataLength(n % 65);
            s->Release();
        }
        return S_OK;
    };
    {
        CThreadCall w1(work), w2(work), w3(work);
        for (int i = 0; i < 200; ++i) {
            const int before = taken.load();
            for (DWORD waited = 0; taken.load() < before + 5 && waited < kWaitMs; ++waited) Sleep(1);
            ASSERT_GE(taken.load(), before + 5) << "commit " << i;
            EXPECT_EQ(S_OK, pool->Decommit());
            EXPECT_EQ(S_OK, pool->Commit());
        }
        done.store(true);
        EXPECT_TRUE(w1.Ended());
        EXPECT_TRUE(w2.Ended());
        EXPECT_TRUE(w3.Ended());
    }
    EXPECT_EQ(0, pool->OutstandingCount());
    EXPECT_EQ(S_OK, pool->Decommit());
}

}  // namespace
