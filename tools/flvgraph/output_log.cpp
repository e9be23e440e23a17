#include "tools/flvgraph/output_log.h"

#include <cstdio>
#include <map>
#include <utility>

namespace {

int FormatRecord(bool json, const PinLabel& pin, const OutputRecord& r, char* buf, size_t size) {
    switch (r.kind) {
    case OutputRecord::Sample: {
        SampleLine s;
        s.n = r.n;
        s.hasTime = r.hasTime;
        s.start = r.start;
        s.stop = r.stop;
        s.size = r.size;
        s.sync = r.sync;
        s.discontinuity = r.discontinuity;
        s.preroll = r.preroll;
        return FormatSampleLine(json, pin, s, r.sha256.empty() ? nullptr : r.sha256.c_str(), buf, size);
    }
    case OutputRecord::NewSegment:
        return FormatNewSegmentLine(json, pin, r.start, r.stop, r.rate, buf, size);
    case OutputRecord::EndOfStream:
        return FormatEndOfStreamLine(json, pin, buf, size);
    case OutputRecord::BeginFlush:
        return FormatFlushLine(json, pin, true, buf, size);
    case OutputRecord::EndFlush:
        return FormatFlushLine(json, pin, false, buf, size);
    case OutputRecord::ErrorAbort:
        return FormatErrorAbortLine(json, r.hr, buf, size);
    case OutputRecord::Restart:
        return FormatRunLine(json, r.n, buf, size);
    }
    return 0;
}

}  // namespace

void OutputLog::Add(OutputRecord r) {
    CAutoLock hold(&lock_);
    records_.push_back(std::move(r));
}

void OutputLog::Print(bool json, const std::string& onlyPin) {
    std::map<std::string, PinLabel> labels;
    CAutoLock hold(&lock_);
    for (const OutputRecord& r : records_) {
        if (!onlyPin.empty() && !r.pin.empty() && r.pin != onlyPin) continue;
        auto label = labels.find(r.pin);
        if (label == labels.end()) label = labels.emplace(r.pin, MakePinLabel(r.pin)).first;
        char buf[kOutputLineSize];
        const int n = FormatRecord(json, label->second, r, buf, sizeof buf);
        if (n > 0)
            fwrite(buf, 1, static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1, stdout);
    }
    fflush(stdout);
}
