#include "tools/flvdmx/packet_printer.h"

#include <charconv>
#include <cstring>

#include <nlohmann/json.hpp>

#include "tools/flvdmx/guid_text.h"
#include "tools/flvdmx/time_text.h"

namespace {

// Longest line: two times, a size, flags and a hash fit well within this.
constexpr size_t kLineSize = 512;

const char* Bool(bool b) { return b ? "true" : "false"; }

// A text line in a fixed buffer, as snprintf would write it: what fits, always
// terminated, and the full length as the result. The sample lines are made with it,
// since printf's format parsing was most of what printing a sample cost.
class CLineText {
public:
    CLineText(char* buf, size_t size) : buf_(buf), size_(size) {}
    void Text(const char* text, size_t length)
    {
        if (length_ + length < size_) {
            std::memcpy(buf_ + length_, text, length);
            length_ += length;
            return;
        }
        for (size_t i = 0; i < length; ++i) Char(text[i]);
    }
    void Text(const char* text) { Text(text, std::strlen(text)); }
    void Spaces(size_t count)
    {
        if (length_ + count < size_) {
            std::memset(buf_ + length_, ' ', count);
            length_ += count;
            return;
        }
        for (size_t i = 0; i < count; ++i) Char(' ');
    }
    void Left(const char* text, size_t width)
    {
        const size_t length = std::strlen(text);
        Text(text, length);
        if (length < width) Spaces(width - length);
    }
    void Right(const char* text, size_t width) { Right(text, std::strlen(text), width); }
    void Right(const char* text, size_t length, size_t width)
    {
        if (length < width) Spaces(width - length);
        Text(text, length);
    }
    void Right(long long value, size_t width)
    {
        char digits[24];
        const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        Right(digits, static_cast<size_t>(end - digits), width);
    }
    int Finish()
    {
        if (size_ > 0) buf_[length_ < size_ ? length_ : size_ - 1] = '\0';
        return static_cast<int>(length_);
    }

private:
    void Char(char c)
    {
        if (length_ + 1 < size_) buf_[length_] = c;
        ++length_;
    }

    char* buf_;
    size_t size_;
    size_t length_ = 0;
};

}  // namespace

CPacketPrinter::CPacketPrinter(FILE* out, bool json, bool hash)
    : out_(out), json_(json), digest_(hash ? std::make_unique<CSha256Digest>() : nullptr)
{
}

int CPacketPrinter::AddPin(const std::string& name)
{
    names_.push_back(name);
    jsonNames_.push_back(nlohmann::json(name).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    return static_cast<int>(names_.size()) - 1;
}

bool CPacketPrinter::Failed() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return failed_;
}

void CPacketPrinter::WriteLine(const char* text, int length)
{
    if (length <= 0)
        return;
    const size_t n = static_cast<size_t>(length) < kLineSize ? static_cast<size_t>(length) : kLineSize - 1;
    std::lock_guard<std::mutex> hold(lock_);
    // Our lock already makes the line whole; the stream's own lock would be a second.
    if (fwrite_unlocked(text, 1, n, out_) != n)
        failed_ = true;
}

void CPacketPrinter::NewSegment(int pin, REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    char buf[kLineSize];
    char rateText[40];
    FormatJsonDouble(rate, rateText, sizeof rateText);
    int n;
    if (json_) {
        n = std::snprintf(buf, sizeof buf, "{\"pin\": %s, \"event\": \"new_segment\", \"start\": %lld, \"stop\": %lld, "
                          "\"rate\": %s}\n", jsonNames_[pin].c_str(), static_cast<long long>(start),
                          static_cast<long long>(stop), rateText);
    } else {
        char a[32], b[32];
        FormatSeconds(start, a, sizeof a);
        FormatSeconds(stop, b, sizeof b);
        n = std::snprintf(buf, sizeof buf, "%-6s new segment  start %s  stop %s  rate %s\n", names_[pin].c_str(), a, b,
                          rateText);
    }
    WriteLine(buf, n);
}

int CPacketPrinter::FormatSampleJson(int pin, const SampleLine& s, const char* hash, char* buf, size_t size) const
{
    char times[64] = "\"start\": null, \"stop\": null";
    if (s.hasTime)
        std::snprintf(times, sizeof times, "\"start\": %lld, \"stop\": %lld", static_cast<long long>(s.start),
                      static_cast<long long>(s.stop));
    return std::snprintf(buf, size, "{\"pin\": %s, \"n\": %lld, %s, \"size\": %ld, \"sync\": %s, "
                         "\"discontinuity\": %s, \"preroll\": %s%s%s%s}\n",
                         jsonNames_[pin].c_str(), static_cast<long long>(s.n), times, static_cast<long>(s.size),
                         Bool(s.sync), Bool(s.discontinuity), Bool(s.preroll), hash ? ", \"sha256\": \"" : "",
                         hash ? hash : "", hash ? "\"" : "");
}

int CPacketPrinter::FormatSampleText(int pin, const SampleLine& s, const char* hash, char* buf, size_t size) const
{
    char a[32] = "-", b[32] = "-";
    size_t aLength = 1, bLength = 1;
    if (s.hasTime) {
        aLength = static_cast<size_t>(FormatSeconds(s.start, a, sizeof a));
        bLength = static_cast<size_t>(FormatSeconds(s.stop, b, sizeof b));
    }
    // Flags in fixed columns ("%-4s %-4s %s"); the line ends with the last flag or the hash.
    char flags[32];
    CLineText f(flags, sizeof flags);
    f.Text(s.sync ? "sync " : "     ", 5);
    f.Text(s.discontinuity ? "disc " : "     ", 5);
    if (s.preroll) f.Text("preroll", 7);
    int n = f.Finish();
    while (n > 0 && flags[n - 1] == ' ')
        flags[--n] = '\0';
    // "%-6s %8lld %15s %15s %9ld", then " %-17s %s" with a hash, or the flags after a space.
    CLineText line(buf, size);
    line.Left(names_[pin].c_str(), 6);
    line.Text(" ");
    line.Right(static_cast<long long>(s.n), 8);
    line.Text(" ");
    line.Right(a, aLength, 15);
    line.Text(" ", 1);
    line.Right(b, bLength, 15);
    line.Text(" ", 1);
    line.Right(static_cast<long long>(s.size), 9);
    if (hash != nullptr) {
        line.Text(" ");
        line.Left(flags, 17);
        line.Text(" ");
        line.Text(hash);
    } else if (n > 0) {
        line.Text(" ");
        line.Text(flags);
    }
    line.Text("\n");
    return line.Finish();
}

void CPacketPrinter::Sample(int pin, const SampleLine& s)
{
    char hash[65];
    const char* hashText = nullptr;
    if (digest_) {
        if (!digest_->Hex(s.data, s.data != nullptr && s.size > 0 ? static_cast<size_t>(s.size) : 0, hash)) {
            std::lock_guard<std::mutex> hold(lock_);
            failed_ = true;
        }
        hashText = hash;
    }
    char buf[kLineSize];
    const int n = json_ ? FormatSampleJson(pin, s, hashText, buf, sizeof buf)
                        : FormatSampleText(pin, s, hashText, buf, sizeof buf);
    WriteLine(buf, n);
}

void CPacketPrinter::EndOfStream(int pin)
{
    char buf[kLineSize];
    const int n = json_ ? std::snprintf(buf, sizeof buf, "{\"pin\": %s, \"event\": \"end_of_stream\"}\n",
                                        jsonNames_[pin].c_str())
                        : std::snprintf(buf, sizeof buf, "%-6s end of stream\n", names_[pin].c_str());
    WriteLine(buf, n);
}

void CPacketPrinter::ErrorAbort(HRESULT hr)
{
    char buf[kLineSize];
    const std::string code = HresultText(hr);
    const int n = json_ ? std::snprintf(buf, sizeof buf, "{\"event\": \"error_abort\", \"hr\": \"%s\"}\n", code.c_str())
                        : std::snprintf(buf, sizeof buf, "error abort %s\n", code.c_str());
    WriteLine(buf, n);
}
