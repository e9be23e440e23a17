// Text helpers of the registration code: GUIDs in their registry form, wide names as
// 8-bit text, and bounded formatting of key paths and value names. All write into
// caller buffers; nothing allocates.
#pragma once

#include "platform/platform.h"

#include <cstddef>

// A GUID as a brace, 32 upper-case hexadecimal digits grouped 8-4-4-4-12, a brace.
struct GuidText {
    char text[39];
};
GuidText ToGuidText(REFGUID guid);

// Copies an ASCII wide string as 8-bit text; other characters become '?'. False (with
// an empty result) when it does not fit into room bytes with its terminating zero.
bool NarrowText(const WCHAR* wide, char* out, size_t room);

// snprintf into out; false when the text was cut or the format failed.
bool FormatText(char* out, size_t room, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;
