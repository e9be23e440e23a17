// The contract of a memory allocator and its samples, as the system's allocator
// (CLSID_MemoryAllocator) keeps it, written once as a typed test suite. Each allocator
// instantiates it with a maker:
//   struct Maker {
//       static IMemAllocator* New();                 // a fresh one, counted for the caller
//       static constexpr bool kSystemUnderWine = ...;  // Wine's own allocator
//   };
// dshow/pool_allocator_test.cpp (the output pins' pool), platform/native/
// memory_allocator_test.cpp (the native build's system allocator) and, in the Windows
// test build, dshow/system_allocator_test.cpp (the system's own, Wine's in the Wine
// stage). Wine's answers settle what the contract says. Where Wine's allocator breaks
// what Microsoft's documentation of IMemAllocator states, the test shows Wine's answer
// beside the documented one, which ours keep:
//  - buffer alignment: "cbAlign: alignment of the buffer; buffer start will be
//    aligned on a multiple of this value" (ALLOCATOR_PROPERTIES); Wine lays the
//    buffers end to end and aligns none but the first;
//  - the allocator's end: "an allocator's destructor must wait until all of its
//    samples are released" (IMemAllocator::Decommit); Wine's frees the buffers of
//    samples still out at its last Release;
//  - Decommit: "any threads waiting in the GetBuffer method return with an error"
//    (IMemAllocator::Decommit); Wine ends one wait at most, and a Commit after the
//    Decommit leaves its waiter to fault.
// Calls outside the contract (null pointers, which Wine reads or writes through,
// GetProperties before SetProperties, which Wine leaves unwritten) are tested per
// allocator, not here.
// Built on the Win32 primitives alone, so that the tests also run as Windows programs
// (under Wine): no standard-library threads or locks.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>

#include "platform/platform.h"
#include "tests/support/background_call.h"
#include "tests/support/wait_until.h"

namespace dmxtest {

// A fresh allocator of the maker's for each test, also for each allocator's own tests.
template <typename Maker>
class AllocatorFixture : public ::testing::Test {
protected:
    void SetUp() override {
        alloc = Maker::New();
        ASSERT_NE(nullptr, alloc);
    }
    void TearDown() override {
        if (alloc != nullptr) {
            EXPECT_EQ(0u, alloc->Release());
        }
    }

    HRESULT Set(LONG count, LONG size, LONG align = 1, LONG prefix = 0, ALLOCATOR_PROPERTIES* got = nullptr) {
        ALLOCATOR_PROPERTIES want{count, size, align, prefix};
        ALLOCATOR_PROPERTIES actual{};
        const HRESULT hr = alloc->SetProperties(&want, &actual);
        if (got != nullptr) *got = actual;
        return hr;
    }
    // Never waits: a test that lost a sample fails instead of hanging.
    IMediaSample* Take() {
        IMediaSample* s = nullptr;
        EXPECT_EQ(S_OK, alloc->GetBuffer(&s, nullptr, nullptr, AM_GBF_NOWAIT));
        return s;
    }
    // Every field of a sample as GetBuffer hands it out.
    static void ExpectClean(IMediaSample* s) {
        REFERENCE_TIME a = -7, b = -7;
        EXPECT_EQ(VFW_E_SAMPLE_TIME_NOT_SET, s->GetTime(&a, &b));
        LONGLONG ma = 0, mb = 0;
        EXPECT_EQ(VFW_E_MEDIA_TIME_NOT_SET, s->GetMediaTime(&ma, &mb));
        EXPECT_EQ(S_FALSE, s->IsSyncPoint());
        EXPECT_EQ(S_FALSE, s->IsPreroll());
        EXPECT_EQ(S_FALSE, s->IsDiscontinuity());
        EXPECT_EQ(s->GetSize(), s->GetActualDataLength());
        AM_MEDIA_TYPE* mt = reinterpret_cast<AM_MEDIA_TYPE*>(&mt);
        EXPECT_EQ(S_FALSE, s->GetMediaType(&mt));
        EXPECT_EQ(nullptr, mt);
    }

    IMemAllocator* alloc = nullptr;  // counted
};

template <typename Maker>
class AllocatorContract : public AllocatorFixture<Maker> {};

TYPED_TEST_SUITE_P(AllocatorContract);

TYPED_TEST_P(AllocatorContract, IdentityIsOneObject) {
    IUnknown* unknown = nullptr;
    IUnknown* again = nullptr;
    IMemAllocator* face = nullptr;
    ASSERT_EQ(S_OK, this->alloc->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)));
    ASSERT_EQ(S_OK, unknown->QueryInterface(IID_IMemAllocator, reinterpret_cast<void**>(&face)));
    ASSERT_EQ(S_OK, face->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&again)));
    EXPECT_EQ(this->alloc, face);
    EXPECT_EQ(unknown, again);
    again->Release();
    face->Release();
    unknown->Release();
    void* pin = &pin;
    EXPECT_EQ(E_NOINTERFACE, this->alloc->QueryInterface(IID_IPin, &pin));
    EXPECT_EQ(nullptr, pin);
}

// SetProperties grants every request as asked but an alignment of 0; Commit judges it.
TYPED_TEST_P(AllocatorContract, RequestsAreGrantedAsAskedAndJudgedByCommit) {
    EXPECT_EQ(VFW_E_BADALIGN, this->alloc->Commit());  // nothing set yet
    struct Case {
        ALLOCATOR_PROPERTIES want;
        HRESULT commit;
    };
    const Case cases[] = {
        {{2, 100, 1, 0}, S_OK},
        {{2, 100, 16, 8}, S_OK},
        {{1, 64, 64, 0}, S_OK},
        {{2, 100, 3, 0}, VFW_E_BADALIGN},
        {{2, 100, -4, 0}, VFW_E_BADALIGN},
        {{0, 100, 1, 0}, VFW_E_BUFFER_NOTSET},
        {{2, 0, 1, 0}, VFW_E_SIZENOTSET},
        {{-1, 100, 1, 0}, E_INVALIDARG},
        {{2, -1, 1, 0}, E_OUTOFMEMORY},
        {{2, INT32_MAX, 16, 0}, E_OUTOFMEMORY},
        {{1, 0x7FFFFFF0, 16, 64}, E_OUTOFMEMORY},
        {{32, INT32_MAX - 1, 1, 0}, E_OUTOFMEMORY},  // no process has that much
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.want.cBuffers << "x" << c.want.cbBuffer << " align " << c.want.cbAlign
                                        << " prefix " << c.want.cbPrefix);
        ALLOCATOR_PROPERTIES want = c.want;
        ALLOCATOR_PROPERTIES got{};
        ASSERT_EQ(S_OK, this->alloc->SetProperties(&want, &got));
        EXPECT_EQ(0, std::memcmp(&c.want, &got, sizeof got));
        ALLOCATOR_PROPERTIES now{};
        ASSERT_EQ(S_OK, this->alloc->GetProperties(&now));
        EXPECT_EQ(0, std::memcmp(&c.want, &now, sizeof now));
        EXPECT_EQ(c.commit, this->alloc->Commit());
        IMediaSample* s = reinterpret_cast<IMediaSample*>(&s);
        if (c.commit != S_OK) {
            EXPECT_EQ(VFW_E_NOT_COMMITTED, this->alloc->GetBuffer(&s, nullptr, nullptr, AM_GBF_NOWAIT));
            EXPECT_EQ(nullptr, s);
        }
        EXPECT_EQ(S_OK, this->alloc->Decommit());
    }
    ALLOCATOR_PROPERTIES zero{2, 100, 0, 0};
    ALLOCATOR_PROPERTIES got{};
    EXPECT_EQ(VFW_E_BADALIGN, this->alloc->SetProperties(&zero, &got));
}

TYPED_TEST_P(AllocatorContract, CommitKeepsThePropertiesUntilDecommit) {
    ASSERT_EQ(S_OK, this->Set(2, 100));
    EXPECT_EQ(S_OK, this->alloc->Commit());
    EXPECT_EQ(S_OK, this->alloc->Commit());
    EXPECT_EQ(VFW_E_ALREADY_COMMITTED, this->Set(3, 100));
    EXPECT_EQ(S_OK, this->alloc->Decommit());
    EXPECT_EQ(S_OK, this->alloc->Decommit());
    EXPECT_EQ(S_OK, this->Set(3, 100));
}

TYPED_TEST_P(AllocatorContract, GetBufferOnlyWhileCommitted) {
    IMediaSample* s = reinterpret_cast<IMediaSample*>(&s);
    EXPECT_EQ(VFW_E_NOT_COMMITTED, this->alloc->GetBuffer(&s, nullptr, nullptr, 0));
    EXPECT_EQ(nullptr, s);
    ASSERT_EQ(S_OK, this->Set(1, 10));
    s = reinterpret_cast<IMediaSample*>(&s);
    EXPECT_EQ(VFW_E_NOT_COMMITTED, this->alloc->GetBuffer(&s, nullptr, nullptr, 0));
    EXPECT_EQ(nullptr, s);
    ASSERT_EQ(S_OK, this->alloc->Commit());
    ASSERT_EQ(S_OK, this->alloc->GetBuffer(&s, nullptr, nullptr, 0));
    EXPECT_EQ(0u, s->Release());
    ASSERT_EQ(S_OK, this->alloc->Decommit());
    s = reinterpret_cast<IMediaSample*>(&s);
    EXPECT_EQ(VFW_E_NOT_COMMITTED, this->alloc->GetBuffer(&s, nullptr, nullptr, 0));
    EXPECT_EQ(nullptr, s);
}

TYPED_TEST_P(AllocatorContract, NoWaitTimesOutWhileEveryBufferIsOut) {
    ASSERT_EQ(S_OK, this->Set(2, 10));
    ASSERT_EQ(S_OK, this->alloc->Commit());
    IMediaSample* a = this->Take();
    IMediaSample* b = this->Take();
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    EXPECT_NE(a, b);
    IMediaSample* none = reinterpret_cast<IMediaSample*>(&none);
    EXPECT_EQ(VFW_E_TIMEOUT, this->alloc->GetBuffer(&none, nullptr, nullptr, AM_GBF_NOWAIT));
    EXPECT_EQ(nullptr, none);
    EXPECT_EQ(2u, b->AddRef());
    EXPECT_EQ(1u, b->Release());  // still out: a count above 0 keeps it
    EXPECT_EQ(VFW_E_TIMEOUT, this->alloc->GetBuffer(&none, nullptr, nullptr, AM_GBF_NOWAIT));
    EXPECT_EQ(0u, b->Release());
    IMediaSample* again = this->Take();
    EXPECT_EQ(b, again);  // the one buffer free, back from its holder
    EXPECT_EQ(0u, again->Release());
    EXPECT_EQ(0u, a->Release());
    EXPECT_EQ(S_OK, this->alloc->Decommit());
}

// Each sample is cbBuffer bytes after cbPrefix bytes of its own; the documentation
// puts every buffer's start on cbAlign (see the top of this file for Wine's).
TYPED_TEST_P(AllocatorContract, BuffersAreSizedAndAligned) {
    for (const LONG prefix : {0, 8}) {
        SCOPED_TRACE(testing::Message() << "prefix " << prefix);
        ASSERT_EQ(S_OK, this->Set(3, 1000, 64, prefix));
        ASSERT_EQ(S_OK, this->alloc->Commit());
        IMediaSample* samples[3] = {};
        int aligned = 0;
        for (IMediaSample*& s : samples) {
            s = this->Take();
            ASSERT_NE(nullptr, s);
            BYTE* p = nullptr;
            ASSERT_EQ(S_OK, s->GetPointer(&p));
            EXPECT_EQ(1000, s->GetSize());
            if (reinterpret_cast<uintptr_t>(p) % 64 == 0) ++aligned;
            std::memset(p - prefix, 0xAB, static_cast<size_t>(1000 + prefix));  // ours to write (ASan checks)
        }
        EXPECT_NE(samples[0], samples[1]);
        EXPECT_NE(samples[1], samples[2]);
        if (TypeParam::kSystemUnderWine) {
            EXPECT_LT(aligned, 3);  // Wine's: end to end, 1000 + prefix bytes apart
        } else {
            EXPECT_EQ(3, aligned);
        }
        for (IMediaSample* s : samples) EXPECT_EQ(0u, s->Release());
        EXPECT_EQ(S_OK, this->alloc->Decommit());
    }
}

// The allocator lives until its last sample is back, however its own count goes.
// Wine's frees the buffers at its last Release (see the top of this file): the test
// shows the buffer gone and leaves the sample, whose allocator is gone with it.
TYPED_TEST_P(AllocatorContract, SampleKeepsItsAllocatorAlive) {
    ASSERT_EQ(S_OK, this->Set(2, 10));
    ASSERT_EQ(S_OK, this->alloc->Commit());
    IMediaSample* s = this->Take();
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(S_OK, this->alloc->Decommit());
    this->alloc->Release();
    this->alloc = nullptr;
    BYTE* p = nullptr;
    ASSERT_EQ(S_OK, s->GetPointer(&p));
    if (TypeParam::kSystemUnderWine) {
#ifdef _WIN32
        EXPECT_TRUE(IsBadWritePtr(p, 10));
#endif
        return;
    }
    std::memset(p, 0xCD, 10);     // the buffer is still there (ASan checks)
    EXPECT_EQ(0u, s->Release());  // the sample goes home and takes the allocator with it
}

// Decommit succeeds with samples out; the buffers stay until the last one is back,
// and serve again after a Commit that comes before.
TYPED_TEST_P(AllocatorContract, BuffersStayUntilEverySampleIsBack) {
    ASSERT_EQ(S_OK, this->Set(1, 10));
    ASSERT_EQ(S_OK, this->alloc->Commit());
    IMediaSample* a = this->Take();
    ASSERT_NE(nullptr, a);
    ASSERT_EQ(S_OK, this->alloc->Decommit());
    EXPECT_EQ(VFW_E_BUFFERS_OUTSTANDING, this->Set(4, 10));
    ASSERT_EQ(S_OK, this->alloc->Commit());  // a is still out: the same buffer serves
    EXPECT_EQ(0u, a->Release());
    IMediaSample* again = this->Take();
    EXPECT_EQ(a, again);
    ASSERT_EQ(S_OK, this->alloc->Decommit());
    EXPECT_EQ(0u, again->Release());
    EXPECT_EQ(S_OK, this->Set(4, 10));
    ASSERT_EQ(S_OK, this->alloc->Commit());
    IMediaSample* four[4] = {};
    for (IMediaSample*& s : four) s = this->Take();
    for (IMediaSample* s : four) {
        if (s != nullptr) {
            EXPECT_EQ(0u, s->Release());
        }
    }
    EXPECT_EQ(S_OK, this->alloc->Decommit());
}

// A GetBuffer that waits gets the buffer returned.
TYPED_TEST_P(AllocatorContract, WaitEndsWithAReturnedBuffer) {
    ASSERT_EQ(S_OK, this->Set(1, 16));
    ASSERT_EQ(S_OK, this->alloc->Commit());
    IMediaSample* held = this->Take();
    ASSERT_NE(nullptr, held);
    IMediaSample* got = nullptr;
    {
        IMemAllocator* alloc = this->alloc;
        CBackgroundCall waiter([&] { return alloc->GetBuffer(&got, nullptr, nullptr, 0); });
        EXPECT_FALSE(waiter.Wait(20));
        EXPECT_EQ(0u, held->Release());
        ASSERT_TRUE(waiter.Wait(kWaitMs));
        EXPECT_EQ(S_OK, waiter.Result());
    }
    ASSERT_EQ(held, got);
    EXPECT_EQ(0u, got->Release());
    EXPECT_EQ(S_OK, this->alloc->Decommit());
}

// Waits that a Decommit ends, one or three, with a Commit after it or not. Each ends
// with VFW_E_TIMEOUT and no sample: a stopping filter's worker that waits for a buffer
// downstream keeps returns from GetBuffer. Wine's allocator ends one wait at most, and
// faults in a waiter when a Commit follows (see the top of this file): the test shows
// that its other waiters still wait, and leaves them on an allocator it never
// releases (the program ends with them).
TYPED_TEST_P(AllocatorContract, DecommitEndsEveryWaitWithATimeOut) {
    struct Case {
        int waiters;
        bool commitAfter;
    };
    for (const Case c : {Case{1, false}, Case{3, false}, Case{3, true}}) {
        SCOPED_TRACE(testing::Message() << c.waiters << " waiter(s)" << (c.commitAfter ? ", then Commit" : ""));
        if (TypeParam::kSystemUnderWine && c.commitAfter) continue;
        ASSERT_EQ(S_OK, this->Set(1, 16));
        ASSERT_EQ(S_OK, this->alloc->Commit());
        IMediaSample* held = this->Take();
        ASSERT_NE(nullptr, held);
        IMemAllocator* alloc = this->alloc;
        static IMediaSample* out[3];  // outlives the test when Wine's waiters stay
        CBackgroundCall* waiters[3] = {};
        for (int i = 0; i < c.waiters; ++i) {
            out[i] = reinterpret_cast<IMediaSample*>(&out[i]);
            IMediaSample** slot = &out[i];
            waiters[i] = new CBackgroundCall([alloc, slot] { return alloc->GetBuffer(slot, nullptr, nullptr, 0); });
        }
        for (int i = 0; i < c.waiters; ++i) EXPECT_FALSE(waiters[i]->Wait(10));
        EXPECT_EQ(S_OK, alloc->Decommit());
        if (c.commitAfter) {
            EXPECT_EQ(S_OK, alloc->Commit());
        }
        if (TypeParam::kSystemUnderWine && c.waiters > 1) {
            Sleep(500);
            int ended = 0;
            for (int i = 0; i < c.waiters; ++i) ended += waiters[i]->Wait(0) ? 1 : 0;
            EXPECT_LT(ended, c.waiters);
            this->alloc = nullptr;  // the waiters and the held sample stay with it
            return;
        }
        for (int i = 0; i < c.waiters; ++i) {
            ASSERT_TRUE(waiters[i]->Wait(kWaitMs)) << "waiter " << i;
            EXPECT_EQ(VFW_E_TIMEOUT, waiters[i]->Result()) << "waiter " << i;
            EXPECT_EQ(nullptr, out[i]);
            delete waiters[i];
        }
        EXPECT_EQ(0u, held->Release());
        EXPECT_EQ(S_OK, alloc->Decommit());
    }
}

// Workers take, fill and return buffers while the controlling thread decommits and
// commits again: nothing is lost, nothing is handed out twice (TSan and ASan check),
// and every wait ends. Each commit lets the workers take buffers before the next
// decommit, however slowly they are scheduled. Not for Wine's allocator, whose waits a
// Decommit does not end (DecommitEndsEveryWaitWithATimeOut).
TYPED_TEST_P(AllocatorContract, ConcurrentUseWithDecommitsStaysConsistent) {
    if (TypeParam::kSystemUnderWine) GTEST_SKIP() << "Wine's Decommit leaves waits unended";
    ASSERT_EQ(S_OK, this->Set(2, 64));
    ASSERT_EQ(S_OK, this->alloc->Commit());
    IMemAllocator* alloc = this->alloc;
    std::atomic<bool> done{false};
    std::atomic<int> taken{0};
    auto work = [&] {
        while (!done.load()) {
            IMediaSample* s = nullptr;
            if (FAILED(alloc->GetBuffer(&s, nullptr, nullptr, 0))) {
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
        CBackgroundCall w1(work), w2(work), w3(work);
        for (int i = 0; i < 200; ++i) {
            const int before = taken.load();
            ASSERT_TRUE(WaitUntil([&] { return taken.load() >= before + 5; })) << "commit " << i;
            EXPECT_EQ(S_OK, alloc->Decommit());
            EXPECT_EQ(S_OK, alloc->Commit());
        }
        done.store(true);
        EXPECT_TRUE(w1.Wait(kWaitMs));
        EXPECT_TRUE(w2.Wait(kWaitMs));
        EXPECT_TRUE(w3.Wait(kWaitMs));
    }
    EXPECT_EQ(S_OK, alloc->Decommit());
    EXPECT_EQ(S_OK, this->Set(1, 64));  // every sample is back
}

TYPED_TEST_P(AllocatorContract, SampleFieldsAsSetAndCleanAgain) {
    ASSERT_EQ(S_OK, this->Set(1, 64));
    ASSERT_EQ(S_OK, this->alloc->Commit());
    REFERENCE_TIME one = 10, two = 20, negative = -5;
    LONGLONG three = 3, four = 4;
    BYTE format[3] = {1, 2, 3};
    AM_MEDIA_TYPE type{};
    type.majortype = MEDIATYPE_Video;
    type.formattype = FORMAT_VideoInfo;
    type.pbFormat = format;
    type.cbFormat = sizeof format;
    struct Case {
        const char* what;
        std::function<void(IMediaSample*)> check;
    } const cases[] = {
        {"start and stop",
         [&](IMediaSample* s) {
             REFERENCE_TIME a = 0, b = 0;
             EXPECT_EQ(S_OK, s->SetTime(&one, &two));
             EXPECT_EQ(S_OK, s->GetTime(&a, &b));
             EXPECT_EQ(10, a);
             EXPECT_EQ(20, b);
         }},
        {"start only",
         [&](IMediaSample* s) {
             REFERENCE_TIME a = 0, b = 0;
             EXPECT_EQ(S_OK, s->SetTime(&negative, nullptr));
             EXPECT_EQ(VFW_S_NO_STOP_TIME, s->GetTime(&a, &b));
             EXPECT_EQ(-5, a);
             EXPECT_EQ(-4, b);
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
             EXPECT_EQ(E_POINTER, s->SetMediaTime(&three, nullptr));  // both ends or none
             EXPECT_EQ(S_OK, s->SetMediaTime(nullptr, &four));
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
             EXPECT_EQ(S_OK, s->IsSyncPoint());
         }},
        {"actual length",
         [](IMediaSample* s) {
             struct Length {
                 LONG length;
                 HRESULT hr;
             } const lengths[] = {{42, S_OK},
                                  {0, S_OK},
                                  {1, S_OK},
                                  {64, S_OK},
                                  {65, VFW_E_BUFFER_OVERFLOW},
                                  {-1, VFW_E_BUFFER_OVERFLOW},
                                  {INT32_MIN, VFW_E_BUFFER_OVERFLOW},
                                  {INT32_MAX, VFW_E_BUFFER_OVERFLOW}};
             for (const Length& l : lengths) {
                 SCOPED_TRACE(l.length);
                 const LONG before = s->GetActualDataLength();
                 EXPECT_EQ(l.hr, s->SetActualDataLength(l.length));
                 EXPECT_EQ(l.hr == S_OK ? l.length : before, s->GetActualDataLength());
             }
         }},
        {"media type",
         [&](IMediaSample* s) {
             EXPECT_EQ(S_OK, s->SetMediaType(&type));
             format[0] = 9;  // the sample keeps a copy of its own
             AM_MEDIA_TYPE* mt = nullptr;
             ASSERT_EQ(S_OK, s->GetMediaType(&mt));
             ASSERT_NE(nullptr, mt);
             EXPECT_EQ(MEDIATYPE_Video, mt->majortype);
             ASSERT_EQ(3u, mt->cbFormat);
             EXPECT_EQ(1, mt->pbFormat[0]);
             EXPECT_NE(format, mt->pbFormat);
             format[0] = 1;
             CoTaskMemFree(mt->pbFormat);  // task memory, as every media type handed out
             CoTaskMemFree(mt);
             EXPECT_EQ(S_OK, s->SetMediaType(nullptr));
             EXPECT_EQ(S_FALSE, s->GetMediaType(&mt));
             EXPECT_EQ(S_OK, s->SetMediaType(&type));  // left on it: the allocator must clean it
         }},
        {"interfaces and count",
         [](IMediaSample* s) {
             void* face = nullptr;
             ASSERT_EQ(S_OK, s->QueryInterface(IID_IUnknown, &face));
             EXPECT_EQ(static_cast<IUnknown*>(s), face);
             EXPECT_EQ(1u, static_cast<IUnknown*>(face)->Release());
             face = &face;
             EXPECT_EQ(E_NOINTERFACE, s->QueryInterface(IID_IMemAllocator, &face));
             EXPECT_EQ(nullptr, face);
         }},
    };
    IMediaSample* first = nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IMediaSample* s = this->Take();
        ASSERT_NE(nullptr, s);
        if (first == nullptr) first = s;
        EXPECT_EQ(first, s);  // the one buffer, each time
        EXPECT_EQ(64, s->GetSize());
        this->ExpectClean(s);
        c.check(s);
        EXPECT_EQ(0u, s->Release());
    }
    IMediaSample* last = this->Take();
    ASSERT_NE(nullptr, last);
    this->ExpectClean(last);
    EXPECT_EQ(0u, last->Release());
    EXPECT_EQ(S_OK, this->alloc->Decommit());
}

REGISTER_TYPED_TEST_SUITE_P(AllocatorContract, IdentityIsOneObject, RequestsAreGrantedAsAskedAndJudgedByCommit,
                            CommitKeepsThePropertiesUntilDecommit, GetBufferOnlyWhileCommitted,
                            NoWaitTimesOutWhileEveryBufferIsOut, BuffersAreSizedAndAligned,
                            SampleKeepsItsAllocatorAlive, BuffersStayUntilEverySampleIsBack,
                            WaitEndsWithAReturnedBuffer, DecommitEndsEveryWaitWithATimeOut,
                            ConcurrentUseWithDecommitsStaysConsistent, SampleFieldsAsSetAndCleanAgain);

}  // namespace dmxtest
