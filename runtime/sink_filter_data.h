// The state behind CSinkFilter's COM face, shared by its source files. Every field is
// guarded by the filter's condition lock, except where said: the short Receive path
// (records off) goes without it, to the stream rules (which allow that, see
// runtime/stream_rules.h), the atomic state and the delivering thread's counters.
#pragma once

#include "runtime/sink_filter.h"
#include "runtime/stream_rules.h"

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
    IPin* peer = nullptr;               // counted while connected
    AM_MEDIA_TYPE type{};               // deep copy while connected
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
    size_t answeredOk = 0;
    size_t endOfStreams = 0;
    size_t bytesKept = 0;
    size_t received = 0;      // samples accepted over all runs, for the messages
    LONGLONG runSamples = 0;  // samples accepted since the sink last left Stopped

    // The stream rules' view of the current run.
    // The stream rules' view of the current run, and the broken rules.
    CStreamRules rules;
    std::atomic<bool> prerolled{false};  // a sample or end of stream came in this run
    bool completionPending = false;      // end of stream came while paused: EC_COMPLETE at Run

    void Log(SinkCallKind kind, HRESULT result, size_t sample = SinkCall::kNoSample, REFERENCE_TIME start = 0,
             REFERENCE_TIME stop = 0, double rate = 0.0) {
        if (keepRecords) calls.push_back({kind, result, state, sample, start, stop, rate});
    }
    // A new run or the end of a flush: the rules start afresh.
    void StartOver() {
        completionPending = false;
        prerolled = false;
    }
};

template <typename Ready>
bool CSinkFilter::WaitLocked(Ready ready, DWORD timeoutMs) {
    ++data_->waiters;
    const bool readyNow = cond_.WaitFor(ready, timeoutMs);
    --data_->waiters;
    return readyNow;
}
