// The lines the player prints: collected from the sinks' streaming threads and the
// application thread in the order they happen, written out at the end of a command.
#pragma once

#include "tools/common/output_lines.h"
#include "tools/common/time_text.h"
#include "tools/flvgraph/com_util.h"

#include <deque>
#include <string>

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
    void Add(OutputRecord r);
    // Writes every record to stdout, one JSON object per line or in aligned columns, as
    // flvdmx prints them (tools/common/output_lines.h); only_pin, when not empty, keeps
    // the records of that pin and the graph events.
    void Print(bool json, const std::string& onlyPin);

private:
    CCritSec lock_;
    // A deque: a pass over a long file adds hundreds of thousands of records, which it
    // takes without moving the ones already there.
    std::deque<OutputRecord> records_;
};
