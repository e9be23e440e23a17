/*
 * Makes the state changes at the start of a run, a flush, a segment or the end of the stream, and
 * words the messages for broken rules. The inline Admit and Sample in the header judge each sample
 * and call in here only when a rule is broken. A broken rule is reported first and the state
 * change made regardless, so checking carries on.
 */
#include "runtime/stream_rules.h"

#include <cstdio>

// samples_ runs on, so sample numbers do not repeat in a later run; lastStart_ may keep its old
// value because haveLastStart_ guards it.
void CStreamRules::StartOver() {
    segmentSeen_ = false;
    ended_ = false;
    firstInSegment_ = true;
    haveLastStart_ = false;
}

void CStreamRules::StartRun() {
    if (flushing_) Report(kSinkCheckFlushPairs, "a new run began inside a flush");
    flushing_ = false;
    StartOver();
}

void CStreamRules::BeginFlush() {
    if (flushing_) Report(kSinkCheckFlushPairs, "BeginFlush inside a flush");
    flushing_ = true;
}

void CStreamRules::EndFlush() {
    if (!flushing_) Report(kSinkCheckFlushPairs, "EndFlush without BeginFlush");
    flushing_ = false;
    StartOver();
}

// ended_ stays set: only StartOver clears it, so Admit goes on refusing samples until a flush ends
// or a run starts.
void CStreamRules::NewSegment() {
    if (ended_) Report(kSinkCheckNothingAfterEnd, "NewSegment after EndOfStream without a flush");
    segmentSeen_ = true;
    firstInSegment_ = true;
    haveLastStart_ = false;
}

void CStreamRules::ReportLate() { Report(kSinkCheckNothingAfterEnd, "a sample came after EndOfStream"); }

void CStreamRules::EndOfStream() {
    if (ended_) Report(kSinkCheckNothingAfterEnd, "a second EndOfStream in one run");
    ended_ = true;
}

// Sample has already stored this sample's start, hence previous as an argument. After a start of
// 600, a sample with start 500 and stop 400 breaks both time rules and gets two reports.
void CStreamRules::ReportSample(const SinkSample& s, bool first, bool hadPrevious, REFERENCE_TIME previous) {
    const std::string tag = "sample " + std::to_string(samples_) + ": ";
    if (!segmentSeen_) Report(kSinkCheckSegmentFirst, tag + "no NewSegment before it");
    if (first && !s.discontinuity)
        Report(kSinkCheckDiscontinuityFirst, tag + "first of its segment but not a discontinuity");
    if (!s.HasTime()) return;
    if (s.HasStopTime() && s.stop < s.start)
        Report(kSinkCheckTimesNonDecreasing,
               tag + "stop " + std::to_string(s.stop) + " before start " + std::to_string(s.start));
    if (hadPrevious && s.start < previous)
        Report(kSinkCheckTimesNonDecreasing,
               tag + "start " + std::to_string(s.start) + " before the previous " + std::to_string(previous));
}

// Loudly: on stderr at once, and kept for the test to assert on.
void CStreamRules::Report(unsigned check, const std::string& what) {
    if ((checks_ & check) == 0) return;
    std::fprintf(stderr, "sink stream rule broken: %s\n", what.c_str());
    CAutoLock hold(&violationsLock_);
    violations_.push_back(what);
}

std::vector<std::string> CStreamRules::Violations() const {
    CAutoLock hold(&violationsLock_);
    return violations_;
}

void CStreamRules::ClearViolations() {
    CAutoLock hold(&violationsLock_);
    violations_.clear();
}
