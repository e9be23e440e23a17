/*
 * Builds each output line in the caller's buffer. Sample lines and pin events are put together
 * piece by piece with CLineText, while new-segment, error and run lines go through snprintf; both
 * ways cut the text to the buffer yet return the length the whole line needs. A result of size or
 * more therefore means the line was cut. MakePinLabel does the escaping beforehand, so the JSON
 * forms insert pin.json as it stands, with its quotes.
 */
#include "tools/common/output_lines.h"

#include <charconv>
#include <cstdio>
#include <cstring>

#include "tools/common/guid_text.h"
#include "tools/common/time_text.h"

namespace {

const char* Bool(bool b) { return b ? "true" : "false"; }

// A text line in a fixed buffer, as snprintf would write it: what fits, always
// terminated, and the full length as the result. The sample lines are made with it,
// since printf's format parsing was most of what printing a sample cost.
class CLineText {
public:
    CLineText(char* buf, size_t size) : buf_(buf), size_(size) {}
    void Text(const char* text, size_t length) {
        // Strictly less, so that a byte stays free for the terminator. With size_ 10 and length_
        // 6, three characters go in with one copy; four take the loop below, where Char stores
        // three and only counts the last.
        if (length_ + length < size_) {
            std::memcpy(buf_ + length_, text, length);
            length_ += length;
            return;
        }
        for (size_t i = 0; i < length; ++i) Char(text[i]);
    }
    void Text(const char* text) { Text(text, std::strlen(text)); }
    void Text(const std::string& text) { Text(text.data(), text.size()); }
    void Spaces(size_t count) {
        if (length_ + count < size_) {
            std::memset(buf_ + length_, ' ', count);
            length_ += count;
            return;
        }
        for (size_t i = 0; i < count; ++i) Char(' ');
    }
    // The width is a minimum: longer text is written whole and pushes the later columns to the
    // right.
    void Left(const char* text, size_t length, size_t width) {
        Text(text, length);
        if (length < width) Spaces(width - length);
    }
    void Left(const std::string& text, size_t width) { Left(text.data(), text.size(), width); }
    void Right(const char* text, size_t length, size_t width) {
        if (length < width) Spaces(width - length);
        Text(text, length);
    }
    void Right(long long value, size_t width) {
        // Room for the longest value, 19 digits and a sign. to_chars writes no terminator, so the
        // length has to come from the end pointer.
        char digits[24];
        const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        Right(digits, static_cast<size_t>(end - digits), width);
    }
    void Number(long long value) {
        char digits[24];
        const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        Text(digits, static_cast<size_t>(end - digits));
    }
    // Must be the last call, as no other method terminates the text. With size_ 10 and a
    // 12-character line the terminator goes to index 9 and the result is 12; with size_ 0 the
    // buffer is not touched.
    int Finish() {
        if (size_ > 0) buf_[length_ < size_ ? length_ : size_ - 1] = '\0';
        return static_cast<int>(length_);
    }

private:
    // Counts the character even when there is no room to store it, which is what lets Finish
    // report the full length.
    void Char(char c) {
        if (length_ + 1 < size_) buf_[length_] = c;
        ++length_;
    }

    char* buf_;
    size_t size_;
    // Length of the whole line so far, not of what was stored; it can pass size_ once the buffer
    // is full.
    size_t length_ = 0;
};

int FormatSampleJson(const PinLabel& pin, const SampleLine& s, const char* hash, char* buf, size_t size) {
    CLineText line(buf, size);
    // The number beside each literal is its length and saves a strlen; it has to change together
    // with the literal.
    line.Text("{\"pin\": ", 8);
    line.Text(pin.json);
    line.Text(", \"n\": ", 7);
    line.Number(static_cast<long long>(s.n));
    if (s.hasTime) {
        line.Text(", \"start\": ", 11);
        // JSON carries the raw 100-ns ticks, where the text form shows seconds.
        line.Number(static_cast<long long>(s.start));
        line.Text(", \"stop\": ", 10);
        line.Number(static_cast<long long>(s.stop));
    } else {
        line.Text(", \"start\": null, \"stop\": null");
    }
    line.Text(", \"size\": ", 10);
    line.Number(static_cast<long long>(s.size));
    line.Text(", \"sync\": ", 10);
    line.Text(Bool(s.sync));
    line.Text(", \"discontinuity\": ", 19);
    line.Text(Bool(s.discontinuity));
    line.Text(", \"preroll\": ", 13);
    line.Text(Bool(s.preroll));
    if (hash != nullptr) {
        line.Text(", \"sha256\": \"", 13);
        // Written without escaping, which hex digits do not need.
        line.Text(hash);
        line.Text("\"", 1);
    }
    line.Text("}\n", 2);
    return line.Finish();
}

int FormatSampleText(const PinLabel& pin, const SampleLine& s, const char* hash, char* buf, size_t size) {
    // The dashes and their lengths of 1 remain when the sample has no time, so the columns are
    // still filled.
    char a[32] = "-", b[32] = "-";
    size_t aLength = 1, bLength = 1;
    if (s.hasTime) {
        // The longest time is 21 characters, so the returned full length is also the length held
        // in the array.
        aLength = static_cast<size_t>(FormatSeconds(s.start, a, sizeof a));
        bLength = static_cast<size_t>(FormatSeconds(s.stop, b, sizeof b));
    }
    // Flags in fixed columns ("%-4s %-4s %s"), without the spaces after the last one: the
    // line ends with the last flag or the hash.
    struct Flags {
        const char* text;
        size_t length;
    };
    static constexpr Flags kFlags[8] = {
        {"", 0},
        {"sync", 4},
        {"     disc", 9},
        {"sync disc", 9},
        {"          preroll", 17},
        {"sync      preroll", 17},
        {"     disc preroll", 17},
        {"sync disc preroll", 17},
    };
    // One bit per flag gives the index: sync with preroll is 1 + 4 = 5, the entry that leaves the
    // disc column blank.
    const Flags& flags = kFlags[(s.sync ? 1 : 0) | (s.discontinuity ? 2 : 0) | (s.preroll ? 4 : 0)];
    // "%-6s %8lld %15s %15s %9ld", then " %-17s %s" with a hash, or the flags after a space.
    CLineText line(buf, size);
    line.Left(pin.text, 6);
    line.Text(" ", 1);
    line.Right(static_cast<long long>(s.n), 8);
    line.Text(" ", 1);
    line.Right(a, aLength, 15);
    line.Text(" ", 1);
    line.Right(b, bLength, 15);
    line.Text(" ", 1);
    line.Right(static_cast<long long>(s.size), 9);
    if (hash != nullptr) {
        line.Text(" ", 1);
        // Padded to the full 17 columns even with no flag set, so that the hash starts in the same
        // column on each line whose earlier fields keep to their widths.
        line.Left(flags.text, flags.length, 17);
        line.Text(" ", 1);
        line.Text(hash);
    } else if (flags.length > 0) {
        line.Text(" ", 1);
        line.Text(flags.text, flags.length);
    }
    line.Text("\n", 1);
    return line.Finish();
}

// "{"pin": P, "event": "name"}" or "P      name" (the name padded to six columns).
int FormatPinEvent(bool json, const PinLabel& pin, const char* jsonName, const char* textName, char* buf, size_t size) {
    CLineText line(buf, size);
    if (json) {
        line.Text("{\"pin\": ");
        line.Text(pin.json);
        line.Text(", \"event\": \"");
        line.Text(jsonName);
        line.Text("\"}\n");
    } else {
        line.Left(pin.text, 6);
        line.Text(" ", 1);
        line.Text(textName);
        line.Text("\n", 1);
    }
    return line.Finish();
}

}  // namespace

PinLabel MakePinLabel(const std::string& name) { return PinLabel{name, JsonString(name)}; }

int FormatSampleLine(bool json, const PinLabel& pin, const SampleLine& sample, const char* hash, char* buf,
                     size_t size) {
    return json ? FormatSampleJson(pin, sample, hash, buf, size) : FormatSampleText(pin, sample, hash, buf, size);
}

int FormatNewSegmentLine(bool json, const PinLabel& pin, REFERENCE_TIME start, REFERENCE_TIME stop, double rate,
                         char* buf, size_t size) {
    char rateText[40];
    // Done before the branch because both forms show the rate this way; a rate that is not finite
    // reads "null" in either.
    FormatJsonDouble(rate, rateText, sizeof rateText);
    if (json)
        return std::snprintf(buf, size,
                             "{\"pin\": %s, \"event\": \"new_segment\", \"start\": %lld, \"stop\": %lld, "
                             "\"rate\": %s}\n",
                             pin.json.c_str(), static_cast<long long>(start), static_cast<long long>(stop), rateText);
    char a[32], b[32];
    FormatSeconds(start, a, sizeof a);
    FormatSeconds(stop, b, sizeof b);
    return std::snprintf(buf, size, "%-6s new segment  start %s  stop %s  rate %s\n", pin.text.c_str(), a, b, rateText);
}

int FormatEndOfStreamLine(bool json, const PinLabel& pin, char* buf, size_t size) {
    return FormatPinEvent(json, pin, "end_of_stream", "end of stream", buf, size);
}

int FormatFlushLine(bool json, const PinLabel& pin, bool begin, char* buf, size_t size) {
    return begin ? FormatPinEvent(json, pin, "begin_flush", "begin flush", buf, size)
                 : FormatPinEvent(json, pin, "end_flush", "end flush", buf, size);
}

int FormatErrorAbortLine(bool json, HRESULT hr, char* buf, size_t size) {
    // Held in a named string so that the pointer from c_str() stays valid through the snprintf
    // call.
    const std::string code = HresultText(hr);
    return json ? std::snprintf(buf, size, "{\"event\": \"error_abort\", \"hr\": \"%s\"}\n", code.c_str())
                : std::snprintf(buf, size, "error abort %s\n", code.c_str());
}

int FormatRunLine(bool json, long long n, char* buf, size_t size) {
    return json ? std::snprintf(buf, size, "{\"event\": \"run\", \"n\": %lld}\n", n)
                : std::snprintf(buf, size, "run %lld\n", n);
}

std::string JsonString(const std::string& text) {
    std::string s = "\"";
    for (const char ch : text) {
        // Where char is signed, a byte such as 0xC3 would be negative and fall below 0x20; as
        // unsigned it passes through unchanged, which keeps UTF-8 names intact.
        const unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            s += "\\\"";
            break;
        case '\\':
            s += "\\\\";
            break;
        case '\b':
            s += "\\b";
            break;
        case '\f':
            s += "\\f";
            break;
        case '\n':
            s += "\\n";
            break;
        case '\r':
            s += "\\r";
            break;
        case '\t':
            s += "\\t";
            break;
        default:
            if (c < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                s += escaped;
            } else {
                s += ch;
            }
        }
    }
    return s + "\"";
}
