// The state behind CSinkFilter's COM face, shared by its source files. Every field is
// guarded by the filter's condition lock.
#pragma once

#include "runtime/sink_filter.h"

#include <cstdio>
#include <deque>

struct CSinkFilter::Data {
    // Membership and state.
    FILTER_STATE state = State_Stopped;
    IFilterGraph* graph = nullptr;  // not counted (the graph holds us)
    std::wstring name;
    IReferenceClock* clock = nullptr;  // counted

    // Connection.
    IPin* peer = nullptr;  // counted while connected
    AM_MEDIA_TYPE type{};  // deep copy while connected
    IMemAllocator* notified = nullptr;  // counted: the allocator NotifyAllocator gave
    BOOL notifiedReadOnly = FALSE;
    IMemAllocator* own = nullptr;  // counted: the allocator offered by GetAllocator

    // Behaviour set by the test.
    bool hasAccepted = false;
    AM_MEDIA_TYPE accepted{};  // deep copy
    HRESULT receiveResult = S_OK;
    size_t receiveAfter = 0;
    bool blockReceive = false;
    bool blockWhilePaused = false;
    DWORD sampleDelay = 0;
    bool offerAllocator = false;
    bool hasRequirements = false;
    ALLOCATOR_PROPERTIES requirements{};
    HRESULT notifyResult = S_OK;
    bool sendCompletion = true;
    bool probeUpstream = false;
    bool reportPreroll = false;
    size_t holdCount = 0;
    std::deque<IMediaSample*> held;  // counted, oldest first
    unsigned checks = kSinkChecksDefault;
    size_t byteBudget = size_t{64} << 20;
    SinkSampleObserver observer;

    // What releases a blocked Receive: each counter moves on its event.
    unsigned releases = 0;
    unsigned flushes = 0;
    unsigned stops = 0;
    size_t blocked = 0;

    // Records.
    std::vector<SinkCall> calls;
    std::vector<SinkSample> samples;
    std::vector<SinkSegment> segments;
    std::vector<std::string> violations;
    size_t answeredOk = 0;
    size_t endOfStreams = 0;
    size_t bytesKept = 0;

    // The stream rules' view of the current run.
    bool flushing = false;
    bool segmentSeen = false;
    bool endSeen = false;
    bool firstInSegment = true;
    bool haveLastStart = false;
    REFERENCE_TIME lastStart = 0;
    bool completionPending = false;  // end of stream came while paused: EC_COMPLETE at Run
    bool prerolled = false;          // a sample or end of stream came in this run

    void Log(SinkCallKind kind, HRESULT result, size_t sample = SinkCall::kNoSample, REFERENCE_TIME start = 0,
             REFERENCE_TIME stop = 0, double rate = 0.0) {
        calls.push_back({kind, result, state, sample, start, stop, rate});
    }
    // Loudly: on stderr at once, and kept for the test to assert on.
    void Violate(unsigned check, const std::string& what) {
        if ((checks & check) == 0) return;
        std::fprintf(stderr, "sink stream rule broken: %s\n", what.c_str());
        violations.push_back(what);
    }
    // A new run or the end of a flush: the rules start afresh.
    void StartOver() {
        segmentSeen = false;
        endSeen = false;
        firstInSegment = true;
        haveLastStart = false;
        completionPending = false;
        prerolled = false;
    }
};
