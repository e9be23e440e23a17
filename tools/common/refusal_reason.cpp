/*
 * Maps a failed HRESULT to a fixed phrase: exact codes first, then the whole Win32 range, then a
 * general text. The result is a string literal, so it is never null and the caller does not free
 * it.
 */
#include "tools/common/refusal_reason.h"

const char* RefusalReason(HRESULT hr) {
    switch (hr) {
    case VFW_E_INVALID_FILE_FORMAT:
        return "not an FLV file";
    case VFW_E_UNSUPPORTED_VIDEO:
        return "unsupported video codec";
    case VFW_E_UNSUPPORTED_AUDIO:
        return "unsupported audio format";
    case STG_E_INVALIDHEADER:
        return "invalid file header";
    case E_OUTOFMEMORY:
        return "out of memory";
    case VFW_E_TYPE_NOT_ACCEPTED:
        return "byte stream type not accepted";
    case VFW_E_TIMEOUT:
        return "timed out";
    case E_ACCESSDENIED:
        return "cannot be read";
    default:
        break;
    }
    // The high word 0x8007 marks a wrapped Win32 error, such as 0x80070002 for a missing file.
    // E_OUTOFMEMORY lies in this range too, so the switch has to come first.
    if ((static_cast<unsigned>(hr) & 0xFFFF0000u) == 0x80070000u) return "cannot be read";
    return "the demultiplexer refused it";
}
