// A lock with a wake-up signal, over the Win32 primitives so that the same code builds
// natively and for Windows (mingw's win32 thread model has no std::mutex). State
// guarded by the lock changes, Notify() is called with the lock held, and waiters
// re-test their condition. Waiters also re-test at a short interval, so a wake-up
// taken by a competing waiter costs latency, never a hang.
#pragma once

#include <chrono>

#include "com/crit_sec.h"

class CCondition {
public:
    CCondition();
    ~CCondition();
    CCondition(const CCondition&) = delete;
    CCondition& operator=(const CCondition&) = delete;

    // The lock, for a CAutoLock.
    CCritSec* Lock() { return &lock_; }
    // Wakes every waiter; call with the lock held.
    void Notify();

    // Waits until ready() holds or timeoutMs passes (INFINITE: no limit). Call with the
    // lock held exactly once: it is let go while waiting and held again to test
    // ready(). Returns the last value of ready().
    template <typename Ready>
    bool WaitFor(Ready ready, DWORD timeoutMs) {
        const auto start = std::chrono::steady_clock::now();
        while (!ready()) {
            DWORD slice = kSliceMs;
            if (timeoutMs != INFINITE) {
                const auto elapsed =
                    std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                        .count();
                if (elapsed >= static_cast<long long>(timeoutMs)) return false;
                const long long left = static_cast<long long>(timeoutMs) - elapsed;
                if (left < slice) slice = static_cast<DWORD>(left);
            }
            WaitSlice(slice);
        }
        return true;
    }

private:
    static constexpr DWORD kSliceMs = 10;
    void WaitSlice(DWORD ms);

    CCritSec lock_;
    HANDLE wake_;  // manual-reset event, owned
};
