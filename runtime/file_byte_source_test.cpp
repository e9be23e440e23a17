/*
 * Checks the file byte source against real files in the test temp directory. Each reading test
 * writes a file of known bytes, opens it through Open, compares what SyncRead returns with the
 * bytes kept in memory, and expects the last Release to return zero. The cases cover failed opens,
 * reads at and past the end, and two threads sharing one source.
 */
#include "runtime/file_byte_source.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// A temporary file holding a known ramp of bytes, removed at the end of the test.
class TempFile {
public:
    explicit TempFile(size_t size) : bytes_(size) {
        // 13 is odd, so any 256 consecutive bytes are all different, and a read from a slightly
        // wrong offset fails the comparison.
        for (size_t i = 0; i < size; ++i) bytes_[i] = static_cast<BYTE>(i * 13 + 5);
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        // The path is built from the test's name, so a second TempFile in the same test would
        // overwrite the first.
        path_ = ::testing::TempDir() + "flvdmx_" + test->name() + ".bin";
        std::ofstream out(path_, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes_.data()), static_cast<std::streamsize>(size));
        EXPECT_TRUE(out.good());
    }
    ~TempFile() { std::remove(path_.c_str()); }
    const char* Path() const { return path_.c_str(); }
    const std::vector<BYTE>& Bytes() const { return bytes_; }

private:
    std::vector<BYTE> bytes_;
    std::string path_;
};

TEST(FileByteSourceTest, OpenFailsCleanly) {
    // Starts as a non-null dummy, so the null check below proves that Open itself cleared it.
    CFileByteSource* source = reinterpret_cast<CFileByteSource*>(1);
    EXPECT_EQ(E_FAIL, CFileByteSource::Open("/nonexistent/flvdmx.flv", &source));
    EXPECT_EQ(nullptr, source);
    const std::string directory = ::testing::TempDir();
    EXPECT_EQ(E_FAIL, CFileByteSource::Open(directory.c_str(), &source));  // not a regular file
    EXPECT_EQ(nullptr, source);
    EXPECT_EQ(E_POINTER, CFileByteSource::Open(nullptr, &source));
    EXPECT_EQ(E_POINTER, CFileByteSource::Open(directory.c_str(), nullptr));
}

TEST(FileByteSourceTest, ReadsLengthAndEnd) {
    TempFile file(1000);
    CFileByteSource* source = nullptr;
    ASSERT_EQ(S_OK, CFileByteSource::Open(file.Path(), &source));

    LONGLONG total = 0, available = 0;
    EXPECT_EQ(S_OK, source->Length(&total, &available));
    EXPECT_EQ(1000, total);
    EXPECT_EQ(1000, available);

    BYTE b[16];
    EXPECT_EQ(S_OK, source->SyncRead(500, 16, b));
    EXPECT_EQ(0, std::memcmp(b, file.Bytes().data() + 500, 16));

    std::memset(b, 0xEE, sizeof b);
    // Only 1000 - 995 = 5 bytes exist, so b[5] must still hold the 0xEE fill.
    EXPECT_EQ(S_FALSE, source->SyncRead(995, 16, b));
    EXPECT_EQ(0, std::memcmp(b, file.Bytes().data() + 995, 5));
    EXPECT_EQ(0xEE, b[5]);
    EXPECT_EQ(S_FALSE, source->SyncRead(1000, 1, b));
    // This offset needs more than 32 bits. Cut to its low half it would be 0, and the read would
    // wrongly return S_OK.
    EXPECT_EQ(S_FALSE, source->SyncRead(1LL << 40, 1, b));
    EXPECT_EQ(S_OK, source->SyncRead(0, 0, b));
    EXPECT_EQ(E_INVALIDARG, source->SyncRead(-4, 1, b));

    IMediaSample* sample = nullptr;
    DWORD_PTR user = 0;
    EXPECT_EQ(VFW_E_TIMEOUT, source->WaitForNext(0, &sample, &user));
    EXPECT_EQ(nullptr, sample);
    EXPECT_EQ(S_OK, source->BeginFlush());
    EXPECT_EQ(S_OK, source->EndFlush());
    EXPECT_EQ(0u, source->Release());
}

TEST(FileByteSourceTest, ConcurrentReadsAtIndependentPositions) {
    TempFile file(64 * 1024);
    CFileByteSource* source = nullptr;
    ASSERT_EQ(S_OK, CFileByteSource::Open(file.Path(), &source));
    auto reader = [&](int seed) {
        for (int i = 0; i < 2000; ++i) {
            // The modulus keeps pos at 65471 or less, so a 64-byte read always fits within the
            // 65536 bytes and must return S_OK.
            const LONGLONG pos = (static_cast<LONGLONG>(i) * 4099 + seed * 977) % (64 * 1024 - 64);
            BYTE b[64];
            ASSERT_EQ(S_OK, source->SyncRead(pos, 64, b));
            ASSERT_EQ(0, std::memcmp(b, file.Bytes().data() + pos, 64));
        }
    };
    std::thread a(reader, 1), b(reader, 2);
    a.join();
    b.join();
    EXPECT_EQ(0u, source->Release());
}

}  // namespace
