/*
 * Formats GUIDs, HRESULTs and FOURCCs as short strings; the first two go through stack buffers
 * that fit the text and its terminator exactly.
 */
#include "tools/common/guid_text.h"

#include <cstdio>

std::string GuidText(const GUID& g) {
    char text[39];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(g.Data1), static_cast<unsigned>(g.Data2), static_cast<unsigned>(g.Data3),
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

std::string HresultText(HRESULT hr) {
    char text[11];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

std::string FourccText(DWORD fourcc) {
    std::string text(4, '.');
    for (int i = 0; i < 4; ++i) {
        // The lowest byte is the first character: 0x34363248 reads "H264".
        const unsigned char c = static_cast<unsigned char>(fourcc >> (8 * i));
        if (c >= 0x20 && c < 0x7F) text[i] = static_cast<char>(c);
    }
    return text;
}
