// The lines flvdmx and flvgraph.exe print for what their sinks receive: one per segment,
// sample, end of stream, flush and graph event, as a JSON object or in aligned text
// columns. Both tools print through these functions, so that their outputs compare line
// for line.
//
// Each function writes one whole line, ending in '\n', into the caller's buffer as
// snprintf would (what fits, always terminated) and returns the full length. They keep
// no state, take no lock and allocate nothing, so a streaming thread may call them for
// every sample.
#pragma once

#include <cstddef>
#include <string>

#include "platform/platform.h"

// A buffer of this size holds every line (two times, a size, the flags and a hash).
constexpr size_t kOutputLineSize = 512;

// A pin's name in the two forms the lines show it, made once per pin.
struct PinLabel {
    std::string text;  // as given, for the text columns
    std::string json;  // quoted and escaped, for the JSON lines
};
PinLabel MakePinLabel(const std::string& name);

// One received sample, as the lines show it.
struct SampleLine {
    LONGLONG n = 0;  // the pin's running number in this run, from 0
    bool hasTime = false;
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    LONG size = 0;
    bool sync = false;
    bool discontinuity = false;
    bool preroll = false;
    const BYTE* data = nullptr;  // size bytes, for a caller that hashes them
};

// hash: the payload's SHA-256 as 64 hex digits, or null when hashing is off.
int FormatSampleLine(bool json, const PinLabel& pin, const SampleLine& sample, const char* hash, char* buf,
                     size_t size);
int FormatNewSegmentLine(bool json, const PinLabel& pin, REFERENCE_TIME start, REFERENCE_TIME stop, double rate,
                         char* buf, size_t size);
int FormatEndOfStreamLine(bool json, const PinLabel& pin, char* buf, size_t size);
// begin: BeginFlush, else EndFlush.
int FormatFlushLine(bool json, const PinLabel& pin, bool begin, char* buf, size_t size);
// Graph events, not tied to a pin: EC_ERRORABORT with its result, and the start of the
// n-th run of a command that runs the graph more than once.
int FormatErrorAbortLine(bool json, HRESULT hr, char* buf, size_t size);
int FormatRunLine(bool json, long long n, char* buf, size_t size);

// A string as a JSON string literal, quotes included: '"' and '\\' escaped, control
// characters as \b \f \n \r \t or \u00xx; other bytes as they are.
std::string JsonString(const std::string& text);
