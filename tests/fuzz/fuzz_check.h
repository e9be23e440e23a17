// The failure text of the fuzz entry functions: FUZZ_CHECK returns a description of
// the first broken invariant from the enclosing function (which returns std::string).
#pragma once

#include <string>

#include "platform/platform.h"

#define FUZZ_CHECK(condition, detail)                                                   \
    do {                                                                                \
        if (!(condition)) return FuzzFailure(__FILE__, __LINE__, #condition, (detail)); \
    } while (0)

// Returns "file:line: condition (detail)".
std::string FuzzFailure(const char* file, int line, const char* condition, const std::string& detail);
// An HRESULT as 0x%08X, for failure texts.
std::string HrText(HRESULT hr);
// Aborts with the text when it is not empty: how the libFuzzer programs report.
void AbortOnFuzzFailure(const std::string& failure);
