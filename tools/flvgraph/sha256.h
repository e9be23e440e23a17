// SHA-256 of a buffer through the system's cryptography API (BCrypt).
#pragma once

#include <cstddef>
#include <string>

// Lower-case hex digest; an empty string when the API fails.
std::string Sha256Hex(const unsigned char* data, size_t size);
