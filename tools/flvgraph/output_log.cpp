/*
 * Formats each record that passes the pin filter as a line and writes it to the given FILE. Add
 * holds lock_ from the label lookup to the write, so lines from different threads do not mix and
 * the label map stays consistent.
 */
#include "tools/flvgraph/output_log.h"

#include <cstdio>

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

void OutputLog::Add(const OutputRecord& r) {
    // These members are const, so they are read before the lock is taken; a record with an empty
    // pin passes the filter.
    if (out_ == nullptr || (!onlyPin_.empty() && !r.pin.empty() && r.pin != onlyPin_)) return;
    CAutoLock hold(&lock_);
    auto label = labels_.find(r.pin);
    if (label == labels_.end()) label = labels_.emplace(r.pin, MakePinLabel(r.pin)).first;
    char buf[kOutputLineSize];
    const int n = FormatRecord(json_, label->second, r, buf, sizeof buf);
    // A length of sizeof buf or more counts as a cut line: sizeof buf - 1 bytes are written,
    // without the terminator. Zero or less writes nothing.
    if (n > 0) fwrite(buf, 1, static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1, out_);
}

void OutputLog::Flush() {
    CAutoLock hold(&lock_);
    if (out_ != nullptr) fflush(out_);
}
