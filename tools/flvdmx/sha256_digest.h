// SHA-256 for the pins' streaming threads through one digest that OpenSSL sets up on
// the thread that makes the object.
//
// OpenSSL's one-time set-up (its configuration, its providers) runs on whichever
// thread first needs it, and a set-up on a worker thread that ends leaves that
// thread's state behind. So the object initialises OpenSSL and fetches the SHA-256
// implementation once, on the main thread before any graph runs; every digest then
// uses that implementation and never looks it up again. The object may be used from
// any number of threads at once.
#pragma once

#include <cstddef>

#include <openssl/evp.h>

#include "platform/platform.h"

class CSha256Digest {
public:
    CSha256Digest();
    ~CSha256Digest();
    CSha256Digest(const CSha256Digest&) = delete;
    CSha256Digest& operator=(const CSha256Digest&) = delete;

    // Whether OpenSSL gave the implementation; without it every Hex fails.
    bool Ready() const { return md_ != nullptr; }
    // Lower-case hex SHA-256 of size bytes (data may be null when size is 0) into hex,
    // 65 bytes with the terminating zero; false (and hex empty) when OpenSSL fails.
    bool Hex(const BYTE* data, size_t size, char hex[65]) const;

private:
    EVP_MD* md_ = nullptr;  // owned
};
