/*
 * Hashes one buffer in a single pass and spells the 32-byte digest as 64 hex characters. A failing
 * step gives an empty string, and handles already opened are still closed.
 */
#include "tools/flvgraph/sha256.h"

#include "platform/platform.h"

#include <bcrypt.h>

#include <cstdio>

namespace {

// Opened once per call: the player hashes a few thousand samples at most.
class HashAlgorithm {
public:
    HashAlgorithm() {
        if (BCryptOpenAlgorithmProvider(&alg_, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) alg_ = nullptr;
    }
    ~HashAlgorithm() {
        if (alg_) BCryptCloseAlgorithmProvider(alg_, 0);
    }
    // A copy would close the same handle twice.
    HashAlgorithm(const HashAlgorithm&) = delete;
    HashAlgorithm& operator=(const HashAlgorithm&) = delete;
    BCRYPT_ALG_HANDLE Get() const { return alg_; }

private:
    BCRYPT_ALG_HANDLE alg_ = nullptr;
};

}  // namespace

std::string Sha256Hex(const unsigned char* data, size_t size) {
    HashAlgorithm alg;
    if (!alg.Get()) return std::string();
    BCRYPT_HASH_HANDLE hash = nullptr;
    if (BCryptCreateHash(alg.Get(), &hash, nullptr, 0, nullptr, 0, 0) != 0) return std::string();
    unsigned char digest[32];
    // The API takes a 32-bit length, so size must fit in a ULONG.
    bool ok = BCryptHashData(hash, const_cast<PUCHAR>(data), static_cast<ULONG>(size), 0) == 0 &&
              BCryptFinishHash(hash, digest, sizeof digest, 0) == 0;
    BCryptDestroyHash(hash);
    if (!ok) return std::string();
    std::string hex;
    // Two digits and the terminator; the byte 10 becomes "0a", keeping its leading zero.
    char two[3];
    for (unsigned char b : digest) {
        snprintf(two, sizeof two, "%02x", b);
        hex += two;
    }
    return hex;
}
