// The AMF0 walk over a script-data payload, and the "duration" search on top of it.
// Every read is bounded by the bytes that remain; nothing is read outside the buffer.
#include "flv/amf_parser.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "com/dmx_trace.h"

namespace {

constexpr BYTE kAmfNumber = 0;
constexpr BYTE kAmfBoolean = 1;
constexpr BYTE kAmfString = 2;
constexpr BYTE kAmfObject = 3;
constexpr BYTE kAmfNull = 5;
constexpr BYTE kAmfUndefined = 6;
constexpr BYTE kAmfReference = 7;
constexpr BYTE kAmfEcmaArray = 8;
constexpr BYTE kAmfObjectEnd = 9;
constexpr BYTE kAmfStrictArray = 10;
constexpr BYTE kAmfDate = 11;
constexpr BYTE kAmfLongString = 12;
constexpr BYTE kAmfUnsupported = 13;
constexpr BYTE kAmfXmlDocument = 15;
constexpr BYTE kAmfTypedObject = 16;
constexpr BYTE kAmfAvmPlus = 17;  // the values from here on are AMF3

// Carries the AVM+ switch up through the open containers; Parse turns it into S_OK.
// The parser's own flag, not this value, tells it from a callback's result.
constexpr HRESULT kSwitchedToAmf3 = static_cast<HRESULT>(0x00040211);  // FACILITY_ITF, success

// Whether the digits, point and exponent of [first, last), a number too large or too
// small for a double, stand for a value of 1 or more (too large) rather than below 1.
// Hex digits count 4 bits each and their exponent is binary; decimal ones count one
// decimal place.
bool OutOfRangeIsLarge(const char* first, const char* last, bool hex) {
    const int digitWeight = hex ? 4 : 1;
    const char exponentMark = hex ? 'p' : 'e';
    LONGLONG magnitude = 0;  // places of the leading digit before (+) or after (-) the point
    bool leading = true, afterPoint = false;
    const char* p = first;
    for (; p < last && (*p | 0x20) != exponentMark; ++p) {
        if (*p == '.') {
            afterPoint = true;
        } else if (leading && *p == '0') {
            if (afterPoint) magnitude -= digitWeight;
        } else {
            leading = false;
            if (!afterPoint) magnitude += digitWeight;
        }
    }
    LONGLONG exponent = 0;
    bool negative = false;
    if (p < last) ++p;
    if (p < last && (*p == '+' || *p == '-')) negative = *p++ == '-';
    for (; p < last && exponent < 1000000000; ++p) exponent = exponent * 10 + (*p - '0');
    return magnitude + (negative ? -exponent : exponent) > 0;
}

// Text to double by the C locale's rules whatever locale the process has set: white
// space, a sign, then decimal digits with a point and an exponent, a hexadecimal
// number after "0x", or an infinity or NaN; the rest of the text is ignored, and text
// that holds no number gives 0. Too large a value gives an infinity, too small a 0.
double CTextToDouble(const char* text, const char* end) {
    const char* p = text;
    while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    if (p < end && *p == '-') return 0.0;  // one sign only
    const auto hexDigit = [](char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); };
    // "0x" counts as the prefix only when a hex digit follows (with or without a point).
    const bool hex = end - p > 2 && p[0] == '0' && (p[1] | 0x20) == 'x' &&
                     (hexDigit(p[2]) || (p[2] == '.' && end - p > 3 && hexDigit(p[3])));
    if (hex) p += 2;
    double value = 0.0;
    const std::from_chars_result r =
        std::from_chars(p, end, value, hex ? std::chars_format::hex : std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        value = OutOfRangeIsLarge(p, r.ptr, hex) ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (r.ec != std::errc()) {
        value = 0.0;
    }
    return negative ? -value : value;
}

DWORD ReadBigEndian(const BYTE* bytes, int count) {
    DWORD value = 0;
    for (int i = 0; i < count; ++i) value = (value << 8) | bytes[i];
    return value;
}

LONG Span(const BYTE* from, const BYTE* to) { return static_cast<LONG>(to - from); }

}  // namespace

// Buffers are tag payloads (at most 0xFFFFFF bytes); anything beyond what a LONG
// length can describe is refused as a whole by Parse.
CAmfParser::CAmfParser(const BYTE* buffer, DWORD size)
    : begin_(buffer), size_(size), cursor_(buffer), remaining_(size) {}

HRESULT CAmfParser::Parse(AmfValueCallback callback, void* context) {
    cursor_ = begin_;
    remaining_ = size_;
    switchedToAmf3_ = false;
    if (size_ == 0) return S_OK;
    if (begin_ == nullptr || size_ > 0x7FFFFFFFu) return STG_E_INVALIDHEADER;
    for (;;) {
        BYTE marker = 0;
        const HRESULT result = ParseValue(&marker, nullptr, 0, callback, context, 0);
        if (switchedToAmf3_) return S_OK;
        if (result != S_OK) return result;
        if (remaining_ == 0) return S_OK;
    }
}

HRESULT CAmfParser::ReadString(const BYTE** characters, DWORD* length) {
    if (remaining_ < 2) return STG_E_INVALIDHEADER;
    const DWORD n = ReadBigEndian(cursor_, 2);
    cursor_ += 2;
    remaining_ -= 2;
    *characters = cursor_;
    *length = n;
    if (remaining_ < n) return STG_E_INVALIDHEADER;
    cursor_ += n;
    remaining_ -= n;
    return S_OK;
}

HRESULT CAmfParser::ReadLongString(const BYTE** characters, DWORD* length) {
    if (remaining_ < 4) return STG_E_INVALIDHEADER;
    const DWORD n = ReadBigEndian(cursor_, 4);
    cursor_ += 4;
    remaining_ -= 4;
    *characters = cursor_;
    *length = n;
    if (remaining_ < n) return STG_E_INVALIDHEADER;
    cursor_ += n;
    remaining_ -= n;
    return S_OK;
}

// depth is the number of containers around this value; a container is opened only
// while fewer than kMaxDepth are open, so hostile nesting cannot exhaust the stack.
HRESULT CAmfParser::ParseValue(BYTE* marker, const BYTE* name, LONG nameLength, AmfValueCallback callback,
                               void* context, int depth) {
    if (remaining_ < 1) return STG_E_INVALIDHEADER;
    const BYTE* valueStart = cursor_;
    *marker = *cursor_;
    ++cursor_;
    --remaining_;
    const BYTE* data = cursor_;
    auto report = [&](LONG dataLength) {
        return callback(*marker, name, nameLength, valueStart, Span(valueStart, cursor_), data, dataLength, context);
    };
    auto skip = [&](DWORD n) {
        if (remaining_ < n) return false;
        cursor_ += n;
        remaining_ -= n;
        return true;
    };

    switch (*marker) {
    case kAmfNumber:
        if (!skip(8)) return STG_E_INVALIDHEADER;
        return report(8);
    case kAmfBoolean:
        if (!skip(1)) return STG_E_INVALIDHEADER;
        return report(1);
    case kAmfReference:  // a 16-bit index of an earlier complex value
        if (!skip(2)) return STG_E_INVALIDHEADER;
        return report(2);
    case kAmfDate:  // a double of milliseconds, then a 16-bit time zone
        if (!skip(10)) return STG_E_INVALIDHEADER;
        return report(10);
    case kAmfString:
    case kAmfLongString:
    case kAmfXmlDocument: {
        const BYTE* characters = nullptr;
        DWORD length = 0;
        const HRESULT hr =
            *marker == kAmfString ? ReadString(&characters, &length) : ReadLongString(&characters, &length);
        if (hr != S_OK) return hr;
        data = characters;
        return report(static_cast<LONG>(length));
    }
    case kAmfNull:
    case kAmfUndefined:
    case kAmfUnsupported:
    case kAmfObjectEnd:
        return report(0);
    case kAmfObject:
    case kAmfTypedObject:
    case kAmfEcmaArray:
    case kAmfStrictArray: {
        if (depth >= kMaxDepth) return STG_E_INVALIDHEADER;
        HRESULT result = S_OK;
        if (*marker == kAmfTypedObject) {
            // The class name, then members as in an object.
            const BYTE* className = nullptr;
            DWORD classNameLength = 0;
            result = ReadString(&className, &classNameLength);
            if (result != S_OK) return result;
        }
        if (*marker == kAmfObject || *marker == kAmfTypedObject) {
            result = ParseObjectMembers(callback, context, depth + 1);
        } else if (*marker == kAmfEcmaArray) {
            result = ParseEcmaMembers(callback, context, depth + 1);
        } else {
            result = ParseStrictElements(name, nameLength, callback, context, depth + 1);
        }
        if (result != S_OK) return result;
        return report(Span(data, cursor_));
    }
    case kAmfAvmPlus:
        // What follows is AMF3, which nothing here reads: the parse ends with what it
        // has reported, as a whole parse.
        DmxTrace("AMF3 values follow - parsing ends");
        switchedToAmf3_ = true;
        return kSwitchedToAmf3;
    default:  // movie clip and record set (reserved), and markers AMF0 does not have
        DmxTrace("Unknown tag (%d) - Aborting parsing", static_cast<int>(*marker));
        return E_NOTIMPL;
    }
}

// Named members up to and including one whose value is the object end, or to the
// end of the buffer.
HRESULT CAmfParser::ParseObjectMembers(AmfValueCallback callback, void* context, int depth) {
    do {
        BYTE member = 0;
        const HRESULT result = ParseMember(&member, callback, context, depth);
        if (result != S_OK) return result;
        if (member == kAmfObjectEnd) break;
    } while (remaining_ != 0);
    return S_OK;
}

// A signed count, up to that many named members (an object end stops early), then
// the optional object-end bytes 00 00 09, consumed without a report only while more
// than those three bytes remain: as the last three bytes of the buffer they are left
// to the top level, which then fails on them. The duration search never gets there,
// since it stops at the "duration" member inside the array.
HRESULT CAmfParser::ParseEcmaMembers(AmfValueCallback callback, void* context, int depth) {
    if (remaining_ < 4) return STG_E_INVALIDHEADER;
    const auto count = static_cast<LONG>(ReadBigEndian(cursor_, 4));
    cursor_ += 4;
    remaining_ -= 4;
    for (LONG i = 0; i < count; ++i) {
        BYTE member = 0;
        const HRESULT result = ParseMember(&member, callback, context, depth);
        if (result != S_OK) return result;
        if (member == kAmfObjectEnd) return S_OK;
    }
    if (remaining_ > 3 && cursor_[0] == 0 && cursor_[1] == 0 && cursor_[2] == kAmfObjectEnd) {
        cursor_ += 3;
        remaining_ -= 3;
    }
    return S_OK;
}

// A signed count of unnamed values, each reported under the array's own name.
HRESULT CAmfParser::ParseStrictElements(const BYTE* name, LONG nameLength, AmfValueCallback callback, void* context,
                                        int depth) {
    if (remaining_ < 4) return STG_E_INVALIDHEADER;
    const auto count = static_cast<LONG>(ReadBigEndian(cursor_, 4));
    cursor_ += 4;
    remaining_ -= 4;
    for (LONG i = 0; i < count; ++i) {
        BYTE element = 0;
        const HRESULT result = ParseValue(&element, name, nameLength, callback, context, depth);
        if (result != S_OK) return result;
    }
    return S_OK;
}

HRESULT CAmfParser::ParseMember(BYTE* marker, AmfValueCallback callback, void* context, int depth) {
    const BYTE* name = nullptr;
    DWORD nameLength = 0;
    const HRESULT hr = ReadString(&name, &nameLength);
    if (hr != S_OK) return hr;
    return ParseValue(marker, name, static_cast<LONG>(nameLength), callback, context, depth);
}

HRESULT ValueToDouble(LONG type, const BYTE* data, LONG dataLength, double* value) {
    if (type == kAmfNumber) {
        if (dataLength < 8) return E_INVALIDARG;
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits = (bits << 8) | data[i];
        std::memcpy(value, &bits, sizeof bits);
        return S_OK;
    }
    if (type == kAmfString) {
        if (dataLength < 0) return E_INVALIDARG;
        // As a C string: the conversion ends at a zero byte inside the data.
        const char* text = reinterpret_cast<const char*>(data);
        const void* zero = dataLength > 0 ? std::memchr(text, 0, static_cast<size_t>(dataLength)) : nullptr;
        const char* end = zero != nullptr ? static_cast<const char*>(zero) : text + dataLength;
        *value = CTextToDouble(text, end);
        return S_OK;
    }
    return E_INVALIDARG;
}

HRESULT DurationCallback(LONG type, const BYTE* name, LONG nameLength, const BYTE*, LONG, const BYTE* data,
                         LONG dataLength, void* context) {
    if (name == nullptr || nameLength != 8 || std::memcmp(name, "duration", 8) != 0) return S_OK;
    const HRESULT hr = ValueToDouble(type, data, dataLength, static_cast<double*>(context));
    return FAILED(hr) ? hr : S_FALSE;
}

HRESULT ParseDuration(const BYTE* buffer, DWORD length, DWORD* milliseconds) {
    double seconds = 0.0;
    CAmfParser parser(buffer, length);
    if (parser.Parse(DurationCallback, &seconds) != S_FALSE) return E_FAIL;
    // Rounds any fraction of a millisecond above 0.01 up. A value that is not a
    // number, is negative, or does not fit 32 bits of milliseconds is no duration:
    // converting it would be undefined or wrap into a wrong length.
    const double ms = seconds * 1000.0 + 0.99;
    if (!(ms >= 0.0 && ms < 4294967296.0)) return E_FAIL;
    *milliseconds = static_cast<DWORD>(static_cast<LONGLONG>(ms));
    return S_OK;
}
