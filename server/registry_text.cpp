/*
 * Turns GUIDs, wide strings and formatted values into 8-bit text in fixed-size buffers, leaving
 * the result empty when it would not fit.
 */
#include "server/registry_text.h"

#include <cstdarg>
#include <cstdio>

GuidText ToGuidText(REFGUID guid) {
    GuidText out = {};
    OLECHAR wide[39];
    // The returned length includes the zero: 38 characters plus one.
    if (StringFromGUID2(guid, wide, 39) != 39) return out;
    for (int i = 0; i < 39; ++i) out.text[i] = static_cast<char>(wide[i]);
    return out;
}

bool NarrowText(const WCHAR* wide, char* out, size_t room) {
    if (out == nullptr || room == 0) return false;
    size_t i = 0;
    for (; wide != nullptr && wide[i] != 0; ++i) {
        if (i + 1 >= room) {
            out[0] = '\0';
            return false;
        }
        out[i] = wide[i] < 0x80 ? static_cast<char>(wide[i]) : '?';
    }
    out[i] = '\0';
    return true;
}

bool FormatText(char* out, size_t room, const char* format, ...) {
    if (out == nullptr || room == 0) return false;
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(out, room, format, args);
    va_end(args);
    // vsnprintf returns the full length without the zero, so 16 characters in 16 bytes are already
    // cut.
    if (n < 0 || static_cast<size_t>(n) >= room) {
        out[0] = '\0';
        return false;
    }
    return true;
}
