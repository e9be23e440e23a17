/*
 * Turns the argument list into an Options, or into one message for stderr. ParseOptions looks at
 * the command first, then walks the rest: an argument that starts with "--" and goes on goes to
 * Parser::Option, anything else is a file. An option that takes a value moves the index it shares
 * with the loop, so the value is not read again as an argument. The checks on the file count and
 * on start against stop come last, when their inputs are complete.
 */
#include "tools/flvgraph/options.h"

#include "tools/flvgraph/com_util.h"

#include <cmath>
#include <cstdlib>
#include <cwchar>

namespace {

bool ParseReal(const std::wstring& text, double* out) {
    if (text.empty()) return false;
    wchar_t* end = nullptr;
    double v = wcstod(text.c_str(), &end);
    // wcstod stops at the first character it cannot use, so "1.5x" fails here, as does text that
    // is no number at all; "inf", "nan" and "1e999" fail isfinite.
    if (*end != L'\0' || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

// Seconds (0 or more) to 100 ns units, rounded; only values a REFERENCE_TIME can hold.
bool ParseSeconds(const std::wstring& text, long long* out) {
    double s;
    if (text.empty() || text[0] == L'-' || text[0] == L'+') return false;
    // The limit keeps the product inside 64 bits: 9.2e11 s is 9.2e18 units, below the largest
    // value of about 9.22e18. "1.5" becomes 15000000.
    if (!ParseReal(text, &s) || s < 0 || s > 9.2e11) return false;
    *out = std::llround(s * 1e7);
    return true;
}

// The number of file operands each command takes.
int FileCount(const std::string& command) {
    if (command == "info" || command == "packets" || command == "source" || command == "unload") return 1;
    if (command == "reuse") return 2;
    if (command == "mapper") return 0;
    return -1;
}

struct Parser {
    const std::vector<std::wstring>& args;
    size_t i;
    Options* o;
    std::string* error;

    bool Fail(const std::string& why) {
        *error = why;
        return false;
    }
    // Takes the next argument whatever it looks like: "--pin --json" names a pin "--json". It
    // leaves i on the value, and the loop in ParseOptions steps past it.
    bool Value(const std::wstring& name, std::wstring* v) {
        if (i + 1 >= args.size()) return Fail("option " + Utf8(name) + " needs a value");
        *v = args[++i];
        return true;
    }
    bool Seconds(const std::wstring& name, long long* t) {
        std::wstring v;
        if (!Value(name, &v)) return false;
        if (!ParseSeconds(v, t)) return Fail("bad value for " + Utf8(name) + ": " + Utf8(v));
        return true;
    }
    bool Option(const std::wstring& a) {
        std::wstring v;
        if (a == L"--json")
            o->json = true;
        else if (a == L"--hash")
            o->hash = true;
        else if (a == L"--no-flush")
            o->noFlush = true;
        else if (a == L"--stop-during")
            o->stopDuring = true;
        else if (a == L"--start")
            return (o->hasStart = true) && Seconds(a, &o->start);
        else if (a == L"--stop")
            return (o->hasStop = true) && Seconds(a, &o->stop);
        else if (a == L"--seek-during")
            return (o->seekDuring = true) && Seconds(a, &o->seekTo);
        else if (a == L"--pin") {
            if (!Value(a, &v)) return false;
            o->pin = Utf8(v);
        } else if (a == L"--rate") {
            if (!Value(a, &v)) return false;
            if (!ParseReal(v, &o->rate) || o->rate <= 0) return Fail("bad value for --rate: " + Utf8(v));
            o->hasRate = true;
        } else if (a == L"--runs") {
            double n;
            if (!Value(a, &v)) return false;
            // The range is checked before the cast to int, and "2.5" fails against its floor.
            if (!ParseReal(v, &n) || n < 1 || n > 100 || n != std::floor(n)) return Fail("bad value for --runs");
            o->runs = static_cast<int>(n);
        } else if (a == L"--timeout") {
            if (!Value(a, &v)) return false;
            if (!ParseReal(v, &o->timeoutSeconds) || o->timeoutSeconds <= 0) return Fail("bad value for --timeout");
        } else {
            return Fail("unknown option " + Utf8(a));
        }
        return true;
    }
};

}  // namespace

// Works on a local Options, so *out keeps its old content when parsing fails.
bool ParseOptions(const std::vector<std::wstring>& args, Options* out, std::string* error) {
    Options o;
    if (args.empty()) {
        *error = "no command";
        return false;
    }
    o.command = Utf8(args[0]);
    if (FileCount(o.command) < 0) {
        *error = "unknown command " + o.command;
        return false;
    }
    Parser p{args, 1, &o, error};
    for (; p.i < args.size(); ++p.i) {
        const std::wstring& a = args[p.i];
        // A bare "--" or a single dash does not count as an option and ends up among the files.
        if (a.size() > 2 && a.compare(0, 2, L"--") == 0) {
            if (!p.Option(a)) return false;
        } else {
            o.files.push_back(a);
        }
    }
    if (static_cast<int>(o.files.size()) != FileCount(o.command)) {
        *error = o.files.empty() ? "missing file" : "wrong number of files";
        return false;
    }
    // Equal times pass; a missing one is not compared, as its 0 is a mere default.
    if (o.hasStart && o.hasStop && o.stop < o.start) {
        *error = "stop before start";
        return false;
    }
    *out = o;
    return true;
}

const char* UsageText() {
    return "usage: flvgraph.exe info FILE [--json]\n"
           "       flvgraph.exe packets FILE [--json] [--hash] [--start S] [--stop S] [--rate R] [--pin NAME]\n"
           "                    [--seek-during T [--no-flush]] [--stop-during] [--runs N] [--timeout S]\n"
           "       flvgraph.exe mapper | source FILE | unload FILE | reuse REFUSED_FILE FILE [packets options]\n";
}
