/*
 * Lets a controlling thread tell a finished run from a stalled one. Streaming threads pass their
 * calls through to the observer, then bump an atomic counter, and an end of stream also sets a
 * flag under the lock and wakes the waiter. Expect comes first, because it sizes the flags and
 * starts the idle clock.
 */
#include "tools/flvdmx/play_monitor.h"

#include <algorithm>

void CPlayMonitor::Expect(const std::vector<int>& sinks) {
    std::lock_guard<std::mutex> hold(lock_);
    awaited_ = sinks;
    const int top = sinks.empty() ? 0 : *std::max_element(sinks.begin(), sinks.end());
    // One flag per index up to the highest awaited: sinks {0, 2} give three flags, so looking up
    // an awaited index stays in range.
    ended_.assign(static_cast<size_t>(top) + 1, false);
    callsSeen_ = calls_.load();
    lastMove_ = Clock::now();
}

void CPlayMonitor::Touch() { calls_.fetch_add(1, std::memory_order_relaxed); }

void CPlayMonitor::OnNewSegment(int pin, REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    if (observer_ != nullptr) observer_->OnNewSegment(pin, start, stop, rate);
    Touch();
}

void CPlayMonitor::OnSample(int pin, LONGLONG n, IMediaSample* sample, const SinkSample& seen, const BYTE* data) {
    if (observer_ != nullptr) observer_->OnSample(pin, n, sample, seen, data);
    Touch();
}

void CPlayMonitor::OnEndOfStream(int pin) {
    // The observer goes first, so an end that is counted has already been handled by it.
    if (observer_ != nullptr) observer_->OnEndOfStream(pin);
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (pin >= 0 && static_cast<size_t>(pin) < ended_.size()) ended_[pin] = true;
    }
    Touch();
    changed_.notify_all();
}

size_t CPlayMonitor::EndedCount() const {
    std::lock_guard<std::mutex> hold(lock_);
    size_t count = 0;
    for (int pin : awaited_) count += ended_[pin] ? 1 : 0;
    return count;
}

size_t CPlayMonitor::AwaitedCount() const {
    std::lock_guard<std::mutex> hold(lock_);
    return awaited_.size();
}

size_t CPlayMonitor::WaitForActivity(std::chrono::milliseconds timeout) {
    {
        // With the end as the condition, an end of stream that came before the wait
        // began does not keep the caller waiting for the time-out.
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait_for(hold, timeout, [this] {
            return std::all_of(awaited_.begin(), awaited_.end(), [this](int pin) { return ended_[pin]; });
        });
    }
    return EndedCount();
}

CPlayMonitor::Clock::duration CPlayMonitor::Idle() const {
    const Clock::time_point now = Clock::now();
    const unsigned long long calls = calls_.load(std::memory_order_relaxed);
    // The idle time restarts when a change is noticed, not when the call came: if the count went
    // from 10 to 11 since the last query, the result is zero.
    if (calls != callsSeen_) {
        callsSeen_ = calls;
        lastMove_ = now;
    }
    return now - lastMove_;
}
