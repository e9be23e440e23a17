/*
 * Turns each check into one printed line and a pass or fail total. Hr and Value compare their two
 * numbers, render them as text and hand the outcome to Check, which alone prints and counts.
 */
#include "conformance_check.h"

#include <cstdio>

std::string HrText(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
    return text;
}

std::string Hex(unsigned long long value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", value);
    return text;
}

std::string GuidText(const GUID& guid) {
    WCHAR wide[40] = {};
    StringFromGUID2(guid, wide, 40);
    std::string text;
    // StringFromGUID2 writes braces, hex digits and dashes, all ASCII, so the narrowing cast loses
    // nothing.
    for (const WCHAR* p = wide; *p != 0; ++p) text += static_cast<char>(*p);
    return text;
}

std::string Same(const void* a, const void* b) { return a == b ? "same" : "another"; }

bool CChecks::Check(const char* test, const std::string& what, bool ok, const std::string& seen) {
    std::printf("%s %s: %s: saw %s\n", ok ? "ok  " : "FAIL", test, what.c_str(), seen.c_str());
    // Flushed line by line, so a crash in a later check keeps the earlier results.
    std::fflush(stdout);
    ++(ok ? passed_ : failed_);
    return ok;
}

bool CChecks::Hr(const char* test, const std::string& what, HRESULT got, HRESULT want) {
    return Check(test, what + " -> " + HrText(want), got == want, HrText(got));
}

bool CChecks::Value(const char* test, const std::string& what, LONGLONG got, LONGLONG want) {
    return Check(test, what + " = " + std::to_string(want), got == want, std::to_string(got));
}
