// Failure texts of the fuzz entry functions.
#include "tests/fuzz/fuzz_check.h"

#include <cstdio>
#include <cstdlib>

std::string FuzzFailure(const char* file, int line, const char* condition, const std::string& detail) {
    return std::string(file) + ":" + std::to_string(line) + ": " + condition + " (" + detail + ")";
}

std::string HrText(HRESULT hr) {
    // The text takes ten characters and a terminator, 11 bytes, so 16 cannot truncate it.
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

void AbortOnFuzzFailure(const std::string& failure) {
    if (failure.empty()) return;
    std::fprintf(stderr, "invariant broken: %s\n", failure.c_str());
    // SIGABRT makes libFuzzer record a crash and keep the input that caused it.
    std::abort();
}
