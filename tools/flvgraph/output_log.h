// The lines the player prints: from the sinks' streaming threads and the application
// thread, written to stdout in the order they happen, as they happen (a pass over a
// long file makes millions of lines: none is kept).
#pragma once

#include "tools/common/output_lines.h"
#include "tools/common/time_text.h"
#include "tools/flvgraph/com_util.h"

#include <cstdio>
#include <map>
#include <string>
#include <utility>

// One observation. Fields unused by a kind stay at their defaults.
struct OutputRecord {
    enum Kind { Sample, NewSegment, EndOfStream, BeginFlush, EndFlush, ErrorAbort, Restart };
    Kind kind = Sample;
    std::string pin;  // empty for graph events
    long long n = 0;
    long long start = 0, stop = 0;
    bool hasTime = false;  // the sample carried times (stop is start + 1 without a stop)
    double rate = 1.0;
    long size = 0;
    bool sync = false, discontinuity = false, preroll = false;
    std::string sha256;  // empty without --hash
    HRESULT hr = S_OK;
};

class OutputLog {
public:
    // Records become one JSON object per line or aligned columns, as flvdmx prints them
    // (tools/common/output_lines.h); onlyPin, when not empty, keeps the records of that
    // pin and the graph events. Without out, records go nowhere.
    OutputLog(FILE* out, bool json, std::string onlyPin) : out_(out), json_(json), onlyPin_(std::move(onlyPin)) {}
    // Writes the record's line at once (buffered by out).
    void Add(const OutputRecord& r);
    // Pushes out what out still buffers: the end of a command's output.
    void Flush();

private:
    CCritSec lock_;
    FILE* const out_;
    const bool json_;
    const std::string onlyPin_;
    std::map<std::string, PinLabel> labels_;  // under lock_
};
