#include "flv/read_window.h"

#include <gtest/gtest.h>

#include "tests/support/flv_writer.h"

namespace {

// 0, 1, 2, ... as the byte at each position, so a read shows where it came from.
Bytes Counting(size_t size) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<BYTE>(i * 7 + 3);
    return bytes;
}

struct Windowed {
    explicit Windowed(Bytes bytes, LONG capacity = 64) : source(MakeMemorySource(std::move(bytes))), window(capacity) {
        window.Attach(source.get());
    }
    // Reads through the window and checks the bytes against the file's.
    HRESULT Read(LONGLONG position, LONG length) {
        Bytes out(static_cast<size_t>(length), 0xEE);
        const HRESULT hr = window.Read(position, length, out.data());
        if (hr == S_OK) {
            const Bytes& file = source->Bytes();
            EXPECT_TRUE(std::equal(out.begin(), out.end(), file.begin() + position)) << "at " << position;
        }
        return hr;
    }
    SourceRef source;
    CReadWindow window;
};

TEST(ReadWindowTest, SmallReadsShareOneBlockRead) {
    Windowed w(Counting(1000));
    for (LONGLONG pos = 100; pos + 4 <= 148; pos += 4) ASSERT_EQ(S_OK, w.Read(pos, 4));
    const auto reads = w.source->Reads();
    ASSERT_EQ(1u, reads.size());
    EXPECT_EQ(100 - 16, reads[0].position);  // a quarter kept behind the miss
    EXPECT_EQ(64, reads[0].length);
    ASSERT_EQ(S_OK, w.Read(84, 4));
    ASSERT_EQ(S_OK, w.Read(148, 1));  // just past the block: the next one
    EXPECT_EQ(2, w.source->ReadCount());
    EXPECT_EQ(2, w.window.UpstreamReads());
}

// Stepping backwards, each miss reads the block that ends with the bytes needed.
TEST(ReadWindowTest, AWalkBackwardsReadsBlocksThatEndAtTheMiss) {
    Windowed w(Counting(1000));
    ASSERT_EQ(S_OK, w.Read(900, 15));
    for (LONGLONG pos = 880; pos >= 700; pos -= 20) ASSERT_EQ(S_OK, w.Read(pos, 15));
    const auto reads = w.source->Reads();
    ASSERT_EQ(6u, reads.size());  // for eleven reads
    for (size_t i = 1; i < reads.size(); ++i) {
        EXPECT_EQ(64, reads[i].length);
        // A quarter of the block ahead of the miss.
        EXPECT_EQ(0, (reads[i].position + 64 - 16 - 15) % 20) << "block " << i << " ends after a read";
    }
}

// What the window does not answer from a whole block the reader answers itself,
// with its own result: large reads, reads past the length, invalid arguments.
TEST(ReadWindowTest, ReadsItCannotHoldGoToTheReaderUnchanged) {
    struct Case {
        const char* what;
        LONGLONG position;
        LONG length;
        HRESULT result;
    };
    const Case cases[] = {
        {"more than half the window", 10, 33, S_OK},
        {"past the end", 990, 20, S_FALSE},
        {"wholly past the end", 1200, 4, S_FALSE},
        {"a negative position", -1, 4, E_INVALIDARG},
    };
    for (const Case& c : cases) {
        Windowed w(Counting(1000));
        Bytes out(static_cast<size_t>(c.length));
        Bytes direct(out.size());
        const HRESULT expected = w.source->SyncRead(c.position, c.length, direct.data());
        w.source->ClearReads();
        EXPECT_EQ(expected, w.window.Read(c.position, c.length, out.data())) << c.what;
        EXPECT_EQ(c.result, expected) << c.what;
        EXPECT_EQ(direct, out) << c.what;
        const auto reads = w.source->Reads();
        ASSERT_EQ(1u, reads.size()) << c.what;
        EXPECT_EQ(c.position, reads[0].position) << c.what;
        EXPECT_EQ(c.length, reads[0].length) << c.what;
    }
}

// Blocks never reach past the available length: a read there goes to the reader.
TEST(ReadWindowTest, BlocksStopAtTheAvailableLength) {
    SourceRef source = MakeMemorySource(Counting(1000));
    source->SetAvailable(130);
    CReadWindow window(64);
    window.Attach(source.get());
    BYTE out[8];
    ASSERT_EQ(S_OK, window.Read(100, 8, out));
    ASSERT_EQ(S_OK, window.Read(126, 8, out));
    const auto reads = source->Reads();
    ASSERT_EQ(2u, reads.size());
    EXPECT_EQ(130 - 84, reads[0].length);
    EXPECT_EQ(126, reads[1].position);
    EXPECT_EQ(8, reads[1].length);
}

// A fault fails the reads that touch it with the reader's result and no others,
// whether it lies in the block or in the bytes needed; the window then holds nothing
// stale.
TEST(ReadWindowTest, AFaultFailsOnlyTheReadsThatTouchIt) {
    for (HRESULT fault : {E_FAIL, HRESULT(0x8007001E), VFW_E_WRONG_STATE}) {
        Windowed w(Counting(1000));
        w.source->FailRange(140, 141, fault);
        EXPECT_EQ(S_OK, w.Read(100, 8));   // its block touched the fault
        EXPECT_EQ(fault, w.Read(136, 8));  // the bytes needed touch it
        EXPECT_EQ(S_OK, w.Read(141, 8));
        EXPECT_EQ(S_OK, w.Read(108, 8));
    }
    Windowed once(Counting(1000));
    once.source->FailCall(1, E_FAIL);  // the block read alone
    EXPECT_EQ(S_OK, once.Read(0, 8));
}

TEST(ReadWindowTest, WithoutAUsableLengthEveryReadGoesToTheReader) {
    for (HRESULT lengthResult : {VFW_S_ESTIMATED, E_FAIL}) {
        SourceRef source = MakeMemorySource(Counting(100));
        source->SetLengthResult(lengthResult);
        CReadWindow window(64);
        window.Attach(source.get());
        EXPECT_EQ(0, window.TotalLength());
        BYTE out[4];
        EXPECT_EQ(S_OK, window.Read(0, 4, out));
        EXPECT_EQ(S_OK, window.Read(4, 4, out));
        EXPECT_EQ(2, source->ReadCount());
    }
}

// A small stream gets a window of its own size, whatever the capacity.
TEST(ReadWindowTest, TheBlockIsNoLargerThanTheStream) {
    Windowed w(Counting(40), CReadWindow::kDefaultCapacity);
    ASSERT_EQ(S_OK, w.Read(0, 4));
    ASSERT_EQ(S_OK, w.Read(36, 4));
    const auto reads = w.source->Reads();
    ASSERT_EQ(1u, reads.size());
    EXPECT_EQ(40, reads[0].length);
}

TEST(ReadWindowTest, GetPointsIntoTheWindowOrReadsIntoTheBuffer) {
    Windowed w(Counting(1000));
    const Bytes& file = w.source->Bytes();
    BYTE buffer[40];
    const BYTE* data = nullptr;
    ASSERT_EQ(S_OK, w.window.Get(10, 4, buffer, &data));
    EXPECT_NE(buffer, data);  // no copy
    EXPECT_TRUE(std::equal(data, data + 4, file.begin() + 10));
    ASSERT_EQ(S_OK, w.window.Get(20, 4, buffer, &data));
    EXPECT_EQ(file[20], data[0]);
    EXPECT_EQ(1, w.source->ReadCount());

    // More than the window takes: the reader's read, into the buffer.
    ASSERT_EQ(S_OK, w.window.Get(100, 40, buffer, &data));
    EXPECT_EQ(buffer, data);
    EXPECT_TRUE(std::equal(buffer, buffer + 40, file.begin() + 100));
    // Past the end: the reader's short read, with the bytes there are.
    EXPECT_EQ(S_FALSE, w.window.Get(996, 8, buffer, &data));
    EXPECT_EQ(buffer, data);
    EXPECT_TRUE(std::equal(buffer, buffer + 4, file.begin() + 996));
    // A failed block read: the reader answers for the bytes alone.
    w.source->FailRange(600, 601, E_ABORT);
    EXPECT_EQ(E_ABORT, w.window.Get(598, 4, buffer, &data));
    ASSERT_EQ(S_OK, w.window.Get(560, 4, buffer, &data));
    EXPECT_EQ(buffer, data);
    EXPECT_EQ(file[560], buffer[0]);

    CReadWindow empty;
    EXPECT_EQ(E_POINTER, empty.Get(0, 1, buffer, &data));
    EXPECT_EQ(E_POINTER, empty.Read(0, 1, buffer));
    w.window.Detach();
    EXPECT_EQ(1, w.source->References());
}

}  // namespace
