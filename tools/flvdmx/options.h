// The command line: subcommands, their options and the checks on their values.
#pragma once

#include <optional>
#include <string>

#include "platform/platform.h"

enum class Command { None, Info, Packets, Extract };

struct InfoOptions {
    std::string file;
    bool json = false;
};

struct PacketOptions {
    std::string file;
    bool json = false;
    bool hash = false;
    std::optional<REFERENCE_TIME> start;  // 100-ns units; absent: the filter's own
    std::optional<REFERENCE_TIME> stop;
    std::optional<double> rate;      // always > 0 when given
    std::optional<std::string> pin;  // only this pin is connected and reported
};

struct ExtractOptions {
    std::string file;
    std::optional<std::string> video;
    std::optional<std::string> audio;
};

struct Options {
    Command command = Command::None;
    InfoOptions info;
    PacketOptions packets;
    ExtractOptions extract;
};

// Exit codes shared by every subcommand.
constexpr int kExitOk = 0;
constexpr int kExitRefused = 1;  // the filter refused the file, or playing it failed
constexpr int kExitUsage = 2;    // bad options, values or paths

// Parses argv into options. Returns nothing when a subcommand is to run; otherwise
// the exit code, after printing help or the version (0) or an error message (2).
std::optional<int> ParseOptions(int argc, const char* const* argv, Options* options);

// Seconds as decimal text ("12", "1.5", "0.0000001") to 100-ns units, rounded to the
// nearest unit. False for text that is not a finite number in range or is negative.
bool ParseSeconds(const std::string& text, REFERENCE_TIME* ticks);

// Checks that path names a readable regular file; on failure, message says why.
bool CheckInputFile(const std::string& path, std::string* message);
