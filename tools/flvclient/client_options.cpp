/*
 * Reads the arguments in one pass into a ClientOptions, then checks the result as a whole: a file
 * was named, the decoder choices agree and the file exists. Each command passes its own list of
 * options, so one parser serves them all. The first misfit ends the parse with a message, which
 * the caller hands to UsageError for the exit status.
 */
#include "tools/flvclient/client_options.h"

#include "tools/flvgraph/com_util.h"

#include <cstdio>
#include <cwchar>

namespace {

bool Seconds(const std::wstring& text, double* value) {
    wchar_t* end = nullptr;
    double v = wcstod(text.c_str(), &end);
    // Written as a negation so that NaN, which wcstod accepts, fails too. The upper limit is one
    // day.
    if (text.empty() || end == nullptr || *end != L'\0' || !(v >= 0) || v > 86400) return false;
    *value = v;
    return true;
}

bool Allowed(const std::wstring& allowed, const std::wstring& option) {
    size_t at = allowed.find(option);
    // A hit counts only if a space or the end of the list follows it. Only the first hit is looked
    // at, so a list must name --seek before --seek-running.
    return at != std::wstring::npos && (at + option.size() == allowed.size() || allowed[at + option.size()] == L' ');
}

}  // namespace

bool ParseClientOptions(const Arguments& args, const std::wstring& allowed, ClientOptions* o, std::string* error) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::wstring& a = args[i];
        if (a.compare(0, 2, L"--") != 0) {
            if (!o->file.empty()) return (*error = "more than one file"), false;
            o->file = a;
            continue;
        }
        if (!Allowed(allowed, a)) return (*error = "unknown option " + Utf8(a)), false;
        if (a == L"--acm" || a == L"--dmo" || a == L"--default-renderer") {
            (a == L"--acm" ? o->acm : a == L"--dmo" ? o->dmo : o->defaultRenderer) = true;
            continue;
        }
        double* value = a == L"--seek" ? &o->seek : a == L"--seek-running" ? &o->seekRunning : &o->timeoutSeconds;
        if (i + 1 == args.size() || !Seconds(args[i + 1], value))
            return (*error = Utf8(a) + " needs a time in seconds"), false;
        ++i;
    }
    if (o->file.empty()) return (*error = "no file"), false;
    if (o->acm && o->dmo) return (*error = "--acm and --dmo exclude each other"), false;
    DWORD attributes = GetFileAttributesW(o->file.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return (*error = Utf8(o->file) + ": no such file"), false;
    return true;
}

int UsageError(const std::string& error) {
    fprintf(stderr, "flvclient: %s (see flvclient.exe without arguments)\n", error.c_str());
    return 2;
}
