// A critical section owned by the object that holds it (CAutoLock, com/auto_lock.h, holds it for a scope).
// Recursive, like the Win32 lock it wraps.
#pragma once

#include "platform/platform.h"

class CCritSec {
public:
    CCritSec() { InitializeCriticalSection(&section_); }
    ~CCritSec() { DeleteCriticalSection(&section_); }
    CCritSec(const CCritSec&) = delete;
    CCritSec& operator=(const CCritSec&) = delete;

    void Lock() { EnterCriticalSection(&section_); }
    void Unlock() { LeaveCriticalSection(&section_); }

private:
    CRITICAL_SECTION section_;
};
