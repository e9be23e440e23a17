#include "flv/color_info.h"

#include <cstring>

#include "flv/amf_parser.h"

namespace {

constexpr LONG kAmfNumber = 0;
constexpr LONG kAmfString = 2;
constexpr double kMaxCodePoint = 255;

struct ColorInfoParse {
    bool named = false;  // the first value was the string "colorInfo"
    bool first = true;
    bool any = false;
    VideoColour colour;
};

bool NameIs(const BYTE* name, LONG length, const char* text) {
    return length == static_cast<LONG>(std::strlen(text)) && std::memcmp(name, text, static_cast<size_t>(length)) == 0;
}

// A number in 0..255, else false.
bool CodePoint(LONG type, const BYTE* data, LONG dataLength, DWORD* out) {
    double value = 0;
    if (type != kAmfNumber || ValueToDouble(type, data, dataLength, &value) != S_OK ||
        !(value >= 0 && value <= kMaxCodePoint)) {
        return false;
    }
    *out = static_cast<DWORD>(value);
    return true;
}

HRESULT OnValue(LONG type, const BYTE* name, LONG nameLength, const BYTE*, LONG, const BYTE* data, LONG dataLength,
                void* context) {
    auto* parse = static_cast<ColorInfoParse*>(context);
    if (parse->first) {
        parse->first = false;
        parse->named = type == kAmfString && NameIs(data, dataLength, "colorInfo");
        return parse->named ? S_OK : S_FALSE;
    }
    if (name == nullptr) return S_OK;
    VideoColour& c = parse->colour;
    DWORD value = 0;
    if (NameIs(name, nameLength, "bitDepth") && CodePoint(type, data, dataLength, &value)) {
        c.bitDepth = value;
        parse->any = true;
    } else if (NameIs(name, nameLength, "colorPrimaries") && CodePoint(type, data, dataLength, &value)) {
        c.primaries = value;
        c.described = parse->any = true;
    } else if (NameIs(name, nameLength, "transferCharacteristics") && CodePoint(type, data, dataLength, &value)) {
        c.transfer = value;
        c.described = parse->any = true;
    } else if (NameIs(name, nameLength, "matrixCoefficients") && CodePoint(type, data, dataLength, &value)) {
        c.matrix = value;
        c.described = parse->any = true;
    }
    return S_OK;
}

}  // namespace

HRESULT ReadColorInfo(const BYTE* body, size_t size, VideoColour* colour) {
    if (colour == nullptr || (body == nullptr && size != 0)) return E_POINTER;
    ColorInfoParse parse;
    parse.colour.bitDepth = 0;
    // A script payload never reaches 2^24 bytes; a larger span is read as far as that.
    const DWORD length = size > 0xFFFFFF ? 0xFFFFFF : static_cast<DWORD>(size);
    CAmfParser parser(body, length);
    // Whatever stops the parse (a marker it does not read, such as Undefined, or a cut
    // value) keeps what was read before it.
    parser.Parse(OnValue, &parse);
    if (!parse.named || !parse.any) return S_FALSE;
    *colour = parse.colour;
    return S_OK;
}
