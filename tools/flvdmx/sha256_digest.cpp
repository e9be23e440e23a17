/*
 * Fetches one SHA-256 implementation in the constructor and hashes each whole buffer with it in a
 * single call.
 */
#include "tools/flvdmx/sha256_digest.h"

#include <openssl/crypto.h>

CSha256Digest::CSha256Digest() {
    if (OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, nullptr) == 1) md_ = EVP_MD_fetch(nullptr, "SHA256", nullptr);
}

CSha256Digest::~CSha256Digest() { EVP_MD_free(md_); }

bool CSha256Digest::Hex(const BYTE* data, size_t size, char hex[65]) const {
    static const char digits[] = "0123456789abcdef";
    hex[0] = '\0';
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const unsigned char empty = 0;
    // A size of 0 swaps in the address of a local byte, so EVP_Digest gets a valid pointer even
    // for null data and reads nothing from it.
    if (md_ == nullptr || EVP_Digest(size != 0 ? data : &empty, size, digest, &length, md_, nullptr) != 1 ||
        length != 32)
        return false;
    for (unsigned int i = 0; i < length; ++i) {
        hex[2 * i] = digits[digest[i] >> 4];
        hex[2 * i + 1] = digits[digest[i] & 0x0F];
    }
    hex[64] = '\0';
    return true;
}
