/*
 * Checks the digest against fixed SHA-256 values, first from one thread and then from six threads
 * that share one object. Both tests compare with hex strings written here, so an error common to
 * every call would still show.
 */
#include "tools/flvdmx/sha256_digest.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

TEST(Sha256DigestTest, KnownAnswers) {
    const CSha256Digest sha256;
    ASSERT_TRUE(sha256.Ready());
    struct Case {
        std::string text;
        const char* hex;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {std::string(1000, 'a'), "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3"},
    };
    for (const Case& c : cases) {
        char hex[65];
        ASSERT_TRUE(sha256.Hex(reinterpret_cast<const BYTE*>(c.text.data()), c.text.size(), hex));
        EXPECT_STREQ(c.hex, hex) << c.text.size();
    }
    char hex[65];
    ASSERT_TRUE(sha256.Hex(nullptr, 0, hex));  // an empty sample may have no buffer
    EXPECT_STREQ(cases[0].hex, hex);
}

// As the pins use it: made on this thread, used at once from threads that then end.
TEST(Sha256DigestTest, ThreadsThatEndShareOneDigest) {
    const CSha256Digest sha256;
    std::vector<std::thread> threads;
    // One counter for each thread, so no two threads write the same int and no lock is needed.
    std::vector<int> wrong(6, 0);
    for (size_t t = 0; t < wrong.size(); ++t) {
        threads.emplace_back([&sha256, &wrong, t] {
            const BYTE abc[] = {'a', 'b', 'c'};
            for (int i = 0; i < 200; ++i) {
                char hex[65];
                if (!sha256.Hex(abc, sizeof abc, hex) ||
                    std::string(hex) != "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad")
                    ++wrong[t];
            }
        });
    }
    // The threads hold references to sha256 and wrong, so they must end before the counters are
    // read and both objects go.
    for (std::thread& t : threads) t.join();
    for (size_t t = 0; t < wrong.size(); ++t) EXPECT_EQ(0, wrong[t]) << "thread " << t;
}

}  // namespace
