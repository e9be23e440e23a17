// The record of a conformance run: each check names the test of the peer's suite it
// comes from (Wine's quartz tests of its AVI splitter, MPEG-1 splitter and WAVE
// parser, whose plain expectations hold on Windows too), says what it asked and
// prints what it saw, "ok" or "FAIL" first.
#pragma once

#include <windows.h>

#include <string>

class CChecks {
public:
    // One check: holds when ok; seen is printed either way.
    bool Check(const char* test, const std::string& what, bool ok, const std::string& seen);
    // An HRESULT answer against the one Windows gives.
    bool Hr(const char* test, const std::string& what, HRESULT got, HRESULT want);
    // A value (position, count, flag set) against the one Windows gives.
    bool Value(const char* test, const std::string& what, LONGLONG got, LONGLONG want);

    int Passed() const { return passed_; }
    int Failed() const { return failed_; }

private:
    int passed_ = 0;
    int failed_ = 0;
};

// HRESULTs and values as the lines show them.
std::string HrText(HRESULT hr);
std::string Hex(unsigned long long value);
std::string GuidText(const GUID& guid);
// "same" or "another", for object identities.
std::string Same(const void* a, const void* b);
