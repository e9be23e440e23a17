// The state behind CSinkFilter's COM face, shared by its source files. Every field is
// guarded by the filter's condition lock, except where said: the fields the short
// Receive path (records off) reads and writes without it are atomic or belong to the
// delivering thread, and the violations have a lock of their own, taken last.
#pragma once

#include "runtime/sink_filter.h"

#include <atomic>
#include <cstdio>
#include <deque>

struct CSinkFilter::Data {
    // Membership and state.
    std::atomic<FILTER_STATE> state{State_Stopped};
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
    ISinkStreamObserver* streamObserver = nullptr;  // not owned
    int streamSink = 0;
    bool keepRecords = true;

    // What releases a blocked Receive: each counter moves on its event.
    unsigned releases = 0;
    unsigned flushes = 0;
    unsigned stops = 0;
    size_t blocked = 0;
    int waiters = 0;  // threads in WaitLocked: the sample path wakes only when there are some

    // Records.
    std::vector<SinkCall> calls;
    std::vector<SinkSample> samples;
    std::vector<SinkSegment> segments;
    std::vector<std::string> violations;  // guarded by violationsLock
    mutable CRuntimeLock violationsLock;
    size_t answeredOk = 0;
    size_t endOfStreams = 0;
    size_t bytesKept = 0;
    size_t received = 0;      // samples accepted over all runs, for the messages
    LONGLONG runSamples = 0;  // samples accepted since the sink last left Stopped

    // The stream rules' view of the current run.
    // Set by the delivering thread and by state changes and flushes; read by Receive
    // with or without the lock.
    std::atomic<bool> flushing{false};
    std::atomic<bool> segmentSeen{false};
    std::atomic<bool> endSeen{false};
    std::atomic<bool> prerolled{false};  // a sample or end of stream came in this run
    // The delivering thread's, and reset by the calls that come while no sample is on
    // its way (a new run, the end of a flush, a new segment).
    bool firstInSegment = true;
    bool haveLastStart = false;
    REFERENCE_TIME lastStart = 0;
    bool completionPending = false;  // end of stream came while paused: EC_COMPLETE at Run

    void Log(SinkCallKind kind, HRESULT result, size_t sample = SinkCall::kNoSample, REFERENCE_TIME start = 0,
             REFERENCE_TIME stop = 0, double rate = 0.0) {
        if (keepRecords) calls.push_back({kind, result, state, sample, start, stop, rate});
    }
    // Loudly: on stderr at once, and kept for the test to assert on.
    void Violate(unsigned check, const std::string& what) {
        if ((checks & check) == 0) return;
        std::fprintf(stderr, "sink stream rule broken: %s\n", what.c_str());
        CRuntimeAutoLock hold(violationsLock);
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

template <typename Ready>
bool CSinkFilter::WaitLocked(Ready ready, DWORD timeoutMs) {
    ++m_data->waiters;
    const bool ready_now = m_cond.WaitFor(ready, timeoutMs);
    --m_data->waiters;
    return ready_now;
}
