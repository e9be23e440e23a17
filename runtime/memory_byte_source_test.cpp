/*
 * Runs an in-memory byte source of 100 known bytes through reads, injected failures, length
 * reports, flush calls and interface queries. SetUp makes a fresh source for each test, which then
 * scripts it through its setters and compares result codes, copied bytes and the read log.
 * TearDown expects its own Release to be the last one, so a reference a test leaks or gives back
 * twice fails there.
 */
#include "runtime/memory_byte_source.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Byte i is (i * 7 + 1) modulo 256: offset 10 holds 71 and offset 99 holds 182. As 7 is odd, no
// two offsets below 256 share a value, so a read from the wrong place shows.
std::vector<BYTE> Ramp(size_t n) {
    std::vector<BYTE> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<BYTE>(i * 7 + 1);
    return bytes;
}

class MemoryByteSourceTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(S_OK, CMemoryByteSource::Create(Ramp(100), &source_)); }
    void TearDown() override { EXPECT_EQ(0u, source_->Release()); }
    CMemoryByteSource* source_ = nullptr;
};

TEST_F(MemoryByteSourceTest, ReadsInsideAndAcrossTheEnd) {
    BYTE buffer[8] = {};
    EXPECT_EQ(S_OK, source_->SyncRead(10, 4, buffer));
    EXPECT_EQ(Ramp(100)[10], buffer[0]);
    EXPECT_EQ(Ramp(100)[13], buffer[3]);

    BYTE tail[8];
    std::memset(tail, 0xEE, sizeof tail);
    // Only offsets 97, 98 and 99 exist, so three bytes land in tail[0] to tail[2] and the short
    // read answers S_FALSE.
    EXPECT_EQ(S_FALSE, source_->SyncRead(97, 8, tail));
    EXPECT_EQ(Ramp(100)[99], tail[2]);
    EXPECT_EQ(0xEE, tail[3]);  // nothing written past what exists
    EXPECT_EQ(S_FALSE, source_->SyncRead(100, 1, tail));
    // At the very end a read of nothing is complete, unlike the one-byte read before it.
    EXPECT_EQ(S_OK, source_->SyncRead(100, 0, tail));
    EXPECT_EQ(E_INVALIDARG, source_->SyncRead(-1, 1, tail));
    EXPECT_EQ(E_POINTER, source_->SyncRead(0, 1, nullptr));
}

TEST_F(MemoryByteSourceTest, InjectsFailuresByCallAndByRange) {
    BYTE b[4];
    // Calls are numbered from 1, so this hits the second read. The range below is half-open: 59
    // fails and 60 succeeds.
    source_->FailCall(2, E_ABORT);
    source_->FailRange(50, 60, E_UNEXPECTED);
    EXPECT_EQ(S_OK, source_->SyncRead(0, 4, b));
    EXPECT_EQ(E_ABORT, source_->SyncRead(0, 4, b));
    EXPECT_EQ(S_OK, source_->SyncRead(46, 4, b));          // ends at 49
    EXPECT_EQ(E_UNEXPECTED, source_->SyncRead(47, 4, b));  // touches 50
    EXPECT_EQ(E_UNEXPECTED, source_->SyncRead(59, 1, b));
    EXPECT_EQ(S_OK, source_->SyncRead(60, 4, b));

    const auto reads = source_->Reads();
    // Failed reads are logged too, hence six entries for six calls.
    ASSERT_EQ(6u, reads.size());
    EXPECT_EQ(47, reads[3].position);
    EXPECT_EQ(4, reads[3].length);
    EXPECT_EQ(E_UNEXPECTED, reads[3].result);
    EXPECT_EQ(6, source_->ReadCount());
}

TEST_F(MemoryByteSourceTest, LengthReportsChosenResultsAndAvailable) {
    LONGLONG total = -1, available = -1;
    EXPECT_EQ(S_OK, source_->Length(&total, &available));
    EXPECT_EQ(100, total);
    EXPECT_EQ(100, available);

    source_->SetAvailable(40);
    source_->SetLengthResult(VFW_S_ESTIMATED);
    EXPECT_EQ(VFW_S_ESTIMATED, source_->Length(&total, &available));
    EXPECT_EQ(100, total);
    EXPECT_EQ(40, available);

    source_->SetLengthResult(E_UNEXPECTED);
    total = available = -1;
    EXPECT_EQ(E_UNEXPECTED, source_->Length(&total, &available));
    // A failing Length leaves total as the caller set it.
    EXPECT_EQ(-1, total);
}

TEST_F(MemoryByteSourceTest, CountsFlushesAndServesNoAsyncRequests) {
    source_->SetBeginFlushResult(E_FAIL);
    EXPECT_EQ(E_FAIL, source_->BeginFlush());
    EXPECT_EQ(S_OK, source_->EndFlush());
    EXPECT_EQ(1, source_->BeginFlushCount());
    EXPECT_EQ(1, source_->EndFlushCount());

    // Junk start values show that both outputs are cleared even when the wait times out.
    IMediaSample* sample = reinterpret_cast<IMediaSample*>(1);
    DWORD_PTR user = 5;
    EXPECT_EQ(VFW_E_TIMEOUT, source_->WaitForNext(0, &sample, &user));
    EXPECT_EQ(nullptr, sample);
    EXPECT_EQ(0u, user);
}

TEST_F(MemoryByteSourceTest, QueryInterfaceCountsReferences) {
    IAsyncReader* reader = nullptr;
    ASSERT_EQ(S_OK, source_->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(&reader)));
    EXPECT_EQ(static_cast<IAsyncReader*>(source_), reader);
    // One reference from SetUp and one from the query.
    EXPECT_EQ(2, source_->References());
    reader->Release();
    void* other = reinterpret_cast<void*>(1);
    EXPECT_EQ(E_NOINTERFACE, source_->QueryInterface(IID_IPin, &other));
    EXPECT_EQ(nullptr, other);
}

TEST_F(MemoryByteSourceTest, ConcurrentReadsAreExactAndAllLogged) {
    const auto expected = Ramp(100);
    auto reader = [&](int seed) {
        for (int i = 0; i < 2000; ++i) {
            // The position is at most 89, so ten bytes end at 98 or earlier and no read is short.
            const LONGLONG pos = (i * 13 + seed * 31) % 90;
            BYTE b[10];
            ASSERT_EQ(S_OK, source_->SyncRead(pos, 10, b));
            ASSERT_EQ(0, std::memcmp(b, expected.data() + pos, 10));
        }
    };
    std::thread a(reader, 1), b(reader, 2);
    a.join();
    b.join();
    EXPECT_EQ(4000u, source_->Reads().size());
}

TEST_F(MemoryByteSourceTest, HookSeesEveryReadWithItsCallNumber) {
    std::vector<LONG> calls;
    source_->SetReadHook(
        [&](LONG call, LONGLONG position, LONG) { calls.push_back(call * 1000 + static_cast<LONG>(position)); });
    BYTE b[1];
    source_->SyncRead(3, 1, b);
    source_->SyncRead(4, 1, b);
    // Call number and position share one value: call 1 at position 3 gives 1003.
    EXPECT_EQ((std::vector<LONG>{1003, 2004}), calls);
}

}  // namespace
