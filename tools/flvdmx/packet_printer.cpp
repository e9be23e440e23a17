#include "tools/flvdmx/packet_printer.h"

#include <nlohmann/json.hpp>

#include "tools/flvdmx/guid_text.h"
#include "tools/flvdmx/time_text.h"

namespace {

// Longest line: two times, a size, flags and a hash fit well within this.
constexpr size_t kLineSize = 512;

const char* Bool(bool b) { return b ? "true" : "false"; }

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
    if (std::fwrite(text, 1, n, out_) != n)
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
    if (s.hasTime) {
        FormatSeconds(s.start, a, sizeof a);
        FormatSeconds(s.stop, b, sizeof b);
    }
    // Flags in fixed columns; the line ends with the last flag or the hash.
    char flags[32];
    int n = std::snprintf(flags, sizeof flags, "%-4s %-4s %s", s.sync ? "sync" : "", s.discontinuity ? "disc" : "",
                          s.preroll ? "preroll" : "");
    while (n > 0 && flags[n - 1] == ' ')
        flags[--n] = '\0';
    if (hash != nullptr)
        return std::snprintf(buf, size, "%-6s %8lld %15s %15s %9ld %-17s %s\n", names_[pin].c_str(),
                             static_cast<long long>(s.n), a, b, static_cast<long>(s.size), flags, hash);
    return std::snprintf(buf, size, "%-6s %8lld %15s %15s %9ld%s%s\n", names_[pin].c_str(),
                         static_cast<long long>(s.n), a, b, static_cast<long>(s.size), n > 0 ? " " : "", flags);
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
