// Locks and waits of the runtime stand-ins, over the Win32 primitives so that the
// same code builds natively and for Windows (mingw's win32 thread model has no
// std::mutex).
#pragma once

#include "platform/platform.h"

#include <chrono>

// A critical section owned for the object's lifetime.
class CRuntimeLock {
public:
    CRuntimeLock() { InitializeCriticalSection(&m_cs); }
    ~CRuntimeLock() { DeleteCriticalSection(&m_cs); }
    CRuntimeLock(const CRuntimeLock&) = delete;
    CRuntimeLock& operator=(const CRuntimeLock&) = delete;

    void Lock() { EnterCriticalSection(&m_cs); }
    void Unlock() { LeaveCriticalSection(&m_cs); }

private:
    CRITICAL_SECTION m_cs;
};

// Holds a lock for a scope.
class CRuntimeAutoLock {
public:
    explicit CRuntimeAutoLock(CRuntimeLock& lock) : m_lock(lock) { m_lock.Lock(); }
    ~CRuntimeAutoLock() { m_lock.Unlock(); }
    CRuntimeAutoLock(const CRuntimeAutoLock&) = delete;
    CRuntimeAutoLock& operator=(const CRuntimeAutoLock&) = delete;

private:
    CRuntimeLock& m_lock;
};

// A lock with a wake-up signal: state guarded by the lock changes, Notify() is called
// with the lock held, and waiters re-test their condition. Waiters also re-test at a
// short interval, so a wake-up taken by a competing waiter costs latency, never a
// hang.
class CRuntimeCondition {
public:
    CRuntimeCondition();
    ~CRuntimeCondition();
    CRuntimeCondition(const CRuntimeCondition&) = delete;
    CRuntimeCondition& operator=(const CRuntimeCondition&) = delete;

    CRuntimeLock& Lock() { return m_lock; }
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
                const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - start)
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

    CRuntimeLock m_lock;
    HANDLE m_wake;  // manual-reset event, owned
};
