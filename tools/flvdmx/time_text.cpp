#include "tools/flvdmx/time_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

int FormatSeconds(REFERENCE_TIME ticks, char* buffer, size_t size)
{
    // Magnitude in unsigned arithmetic: the most negative value has no positive twin.
    const bool negative = ticks < 0;
    const unsigned long long magnitude =
        negative ? 0ULL - static_cast<unsigned long long>(ticks) : static_cast<unsigned long long>(ticks);
    return std::snprintf(buffer, size, "%s%llu.%07llu", negative ? "-" : "", magnitude / 10000000ULL,
                         magnitude % 10000000ULL);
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
