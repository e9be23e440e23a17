#include "tools/flvdmx/time_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

int FormatSeconds(REFERENCE_TIME ticks, char* buffer, size_t size)
{
    // Magnitude in unsigned arithmetic: the most negative value has no positive twin.
    // Written by hand rather than with snprintf: this runs for every sample printed.
    const bool negative = ticks < 0;
    const unsigned long long magnitude =
        negative ? 0ULL - static_cast<unsigned long long>(ticks) : static_cast<unsigned long long>(ticks);
    char text[32];
    char* end = text;
    if (negative) *end++ = '-';
    end = std::to_chars(end, text + sizeof text, magnitude / 10000000ULL).ptr;
    *end++ = '.';
    unsigned long long fraction = magnitude % 10000000ULL;
    for (int i = 6; i >= 0; --i, fraction /= 10) end[i] = static_cast<char>('0' + fraction % 10);
    end += 7;
    const size_t length = static_cast<size_t>(end - text);
    // As snprintf: what fits, always terminated, and the full length as the result.
    if (size > 0) {
        const size_t kept = length < size ? length : size - 1;
        std::memcpy(buffer, text, kept);
        buffer[kept] = '\0';
    }
    return static_cast<int>(length);
}

int FormatJsonDouble(double value, char* buffer, size_t size)
{
    if (!std::isfinite(value))
        return std::snprintf(buffer, size, "null");
    const auto result = std::to_chars(buffer, buffer + size - 3, value);
    if (result.ec != std::errc())
        return std::snprintf(buffer, size, "null");
    char* end = result.ptr;
    if (std::memchr(buffer, '.', end - buffer) == nullptr && std::memchr(buffer, 'e', end - buffer) == nullptr) {
        *end++ = '.';
        *end++ = '0';
    }
    *end = '\0';
    return static_cast<int>(end - buffer);
}
