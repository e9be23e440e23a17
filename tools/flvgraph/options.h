// The player's command line.
#pragma once

#include <string>
#include <vector>

struct Options {
    std::string command;  // info, packets, mapper, source, unload, reuse
    std::vector<std::wstring> files;
    bool json = false;
    bool hash = false;
    bool hasStart = false, hasStop = false, hasRate = false;
    long long start = 0, stop = 0;  // 100 ns units
    double rate = 1.0;
    std::string pin;
    bool seekDuring = false;
    long long seekTo = 0;
    bool noFlush = false;
    bool stopDuring = false;
    int runs = 1;
    double timeoutSeconds = 60.0;
};

// Parses argv (without the program name). On failure returns false with a message.
bool ParseOptions(const std::vector<std::wstring>& args, Options* out, std::string* error);

// The usage text for stderr.
const char* UsageText();
