// The stream rules a checking sink holds its upstream pin to, in one place for every
// sink that checks them: the runtime's sink filter (and so every test graph and the
// flvdmx tool) and flvgraph.exe's sink. Which rules apply is set by SinkCheck flags
// (runtime/sink_records.h); a broken rule is written to stderr at once and kept.
//
// One object per input pin, told of each call as the pin takes it. Threads, as the
// delivery protocol has them: NewSegment, Admit/Sample and EndOfStream come on the one
// delivering thread; StartRun, BeginFlush and EndFlush on control threads, at points
// where no sample is on its way (a new run, a flush that has stopped the delivery).
// The flags the other side reads are atomic, the per-segment state is the delivering
// thread's, and the kept violations have a lock of their own, so a sink may call in
// with its own lock held or without one (its fast path).
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "com/auto_lock.h"
#include "runtime/sink_records.h"

class CStreamRules {
public:
    explicit CStreamRules(unsigned checks = kSinkChecksDefault) : checks_(checks) {}
    CStreamRules(const CStreamRules&) = delete;
    CStreamRules& operator=(const CStreamRules&) = delete;

    void SetChecks(unsigned checks) { checks_ = checks; }

    // The sink left Stopped: the rules start afresh (a flush still open is a broken rule).
    void StartRun();
    void BeginFlush();
    // The end of a flush: the rules start afresh, as for a new run.
    void EndFlush();
    void NewSegment();
    // Whether a sample may be taken: S_OK, or S_FALSE inside a flush (quietly) and after
    // end of stream (a broken rule). A sink refuses the sample with S_FALSE.
    [[nodiscard]] HRESULT Admit() {
        if (flushing_.load(std::memory_order_relaxed)) return S_FALSE;
        if (!ended_.load(std::memory_order_relaxed)) return S_OK;
        ReportLate();
        return S_FALSE;
    }
    // An admitted sample, as the sink read it; tested on every sample, so the messages
    // are made only for a broken rule.
    void Sample(const SinkSample& s) {
        const bool first = firstInSegment_;
        const bool hadPrevious = haveLastStart_;
        const REFERENCE_TIME previous = lastStart_;
        firstInSegment_ = false;
        const bool timed = s.HasTime();
        if (timed) {
            haveLastStart_ = true;
            lastStart_ = s.start;
        }
        const bool backwards = timed && ((s.HasStopTime() && s.stop < s.start) || (hadPrevious && s.start < previous));
        if (!segmentSeen_.load(std::memory_order_relaxed) || (first && !s.discontinuity) || backwards)
            ReportSample(s, first, hadPrevious, previous);
        ++samples_;
    }
    // An end of stream outside a flush (one inside a flush is dropped and not shown
    // here); a second one in a run is a broken rule.
    void EndOfStream();
    // A rule of the sink's own (kSinkCheckSampleSane and the like), for the same list.
    void Report(unsigned check, const std::string& what);

    bool Flushing() const { return flushing_; }
    bool Ended() const { return ended_; }
    bool SegmentSeen() const { return segmentSeen_; }
    // Samples tested so far over all runs, for the sink's own messages ("sample 12: ...").
    size_t SampleCount() const { return samples_; }

    std::vector<std::string> Violations() const;
    void ClearViolations();

private:
    void StartOver();
    void ReportLate();
    void ReportSample(const SinkSample& s, bool first, bool hadPrevious, REFERENCE_TIME previous);

    std::atomic<unsigned> checks_;
    std::atomic<bool> flushing_{false};
    std::atomic<bool> segmentSeen_{false};
    std::atomic<bool> ended_{false};
    // The delivering thread's (see the file comment).
    bool firstInSegment_ = true;
    bool haveLastStart_ = false;
    REFERENCE_TIME lastStart_ = 0;
    size_t samples_ = 0;

    mutable CCritSec violationsLock_;  // taken last, after any lock of the sink's
    std::vector<std::string> violations_;
};
