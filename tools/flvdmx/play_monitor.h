// Watches a run from the sinks' side: passes every sink call on to the observer and
// keeps what ending the run needs to know (which pins have ended their stream, when
// the last call came), so the controlling thread can wait for the end with a bound.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "runtime/sink_filter.h"

class CPlayMonitor final : public ISinkStreamObserver {
public:
    using Clock = std::chrono::steady_clock;

    // observer: not owned, must outlive the monitor's use; may be null.
    void SetObserver(ISinkStreamObserver* observer) { observer_ = observer; }

    // Before a run: the sink indexes whose end is awaited.
    void Expect(const std::vector<int>& sinks);

    void OnNewSegment(int pin, REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
    void OnSample(int pin, LONGLONG n, IMediaSample* sample, const SinkSample& seen, const BYTE* data) override;
    void OnEndOfStream(int pin) override;

    // Waits at most timeout for an end of stream, and not at all once every awaited
    // pin has ended; returns how many awaited pins have ended their stream.
    size_t WaitForActivity(std::chrono::milliseconds timeout);
    size_t EndedCount() const;
    size_t AwaitedCount() const;
    // Time since the last sink call (or since Expect), as seen by the thread that
    // waits (the only one that asks): it notes when the count of calls last moved.
    Clock::duration Idle() const;

private:
    void Touch();

    ISinkStreamObserver* observer_ = nullptr;
    mutable std::mutex lock_;  // guards ended_ and awaited_
    std::condition_variable changed_;
    std::vector<bool> ended_;  // by sink index
    std::vector<int> awaited_;
    // Sink calls count, and the waiting thread reads the clock: no clock read per sample.
    std::atomic<unsigned long long> calls_{0};
    mutable unsigned long long callsSeen_ = 0;  // the waiting thread's own
    mutable Clock::time_point lastMove_{};
};
