#include "tools/common/time_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

int FormatSeconds(REFERENCE_TIME ticks, char* buffer, size_t size) {
    // Magnitude in unsigned arithmetic: the most negative value has no positive twin.
    // Written by hand rather than with snprintf: this runs for every sample printed,
    // straight into the caller's buffer when the longest text fits it.
    static constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    const bool negative = ticks < 0;
    const unsigned long long magnitude =
        negative ? 0ULL - static_cast<unsigned long long>(ticks) : static_cast<unsigned long long>(ticks);
    char text[32];
    char* const start = size >= sizeof text ? buffer : text;
    char* end = start;
    if (negative) *end++ = '-';
    end = std::to_chars(end, start + sizeof text, magnitude / 10000000ULL).ptr;
    *end++ = '.';
    unsigned fraction = static_cast<unsigned>(magnitude % 10000000ULL);
    end[6] = static_cast<char>('0' + fraction % 10);
    fraction /= 10;
    for (int i = 4; i >= 0; i -= 2, fraction /= 100) std::memcpy(end + i, kPairs + 2 * (fraction % 100), 2);
    end += 7;
    const size_t length = static_cast<size_t>(end - start);
    // As snprintf: what fits, always terminated, and the full length as the result.
    if (start == buffer) {
        *end = '\0';
    } else if (size > 0) {
        const size_t kept = length < size ? length : size - 1;
        std::memcpy(buffer, text, kept);
        buffer[kept] = '\0';
    }
    return static_cast<int>(length);
}

int FormatJsonDouble(double value, char* buffer, size_t size) {
    if (!std::isfinite(value)) return std::snprintf(buffer, size, "null");
    const auto result = std::to_chars(buffer, buffer + size - 3, value);
    if (result.ec != std::errc()) return std::snprintf(buffer, size, "null");
    char* end = result.ptr;
    if (std::memchr(buffer, '.', end - buffer) == nullptr && std::memchr(buffer, 'e', end - buffer) == nullptr) {
        *end++ = '.';
        *end++ = '0';
    }
    *end = '\0';
    return static_cast<int>(end - buffer);
}

std::string SecondsText(REFERENCE_TIME ticks) {
    char text[32];
    const int length = FormatSeconds(ticks, text, sizeof text);
    return std::string(text, static_cast<size_t>(length));
}
