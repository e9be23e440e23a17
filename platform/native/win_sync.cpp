// Win32-style locks, events and threads over the C++ standard library.
#include "win_sync.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

enum class HandleKind { Event, Thread };

struct HandleBase {
    explicit HandleBase(HandleKind k) : kind(k) {}
    virtual ~HandleBase() = default;
    HandleKind kind;
};

// Events and threads are both waitable: a thread handle is signalled when it ends.
struct Waitable : HandleBase {
    explicit Waitable(HandleKind k) : HandleBase(k) {}
    std::mutex lock;
    std::condition_variable changed;
    bool signalled = false;
    bool manualReset = true;
};

// Signalled, as a Win32 thread is, only once the thread has ended entirely: its start
// routine returned and its own clean-up (thread-local objects, the runtime's exit
// work) is over. The first wait that finds the routine returned joins the thread.
struct ThreadHandle : Waitable {
    ThreadHandle() : Waitable(HandleKind::Thread) {}
    int references = 2;      // the handle and the running thread
    DWORD exitCode = 0x103;  // STILL_ACTIVE
    bool returned = false;   // the start routine returned
    std::thread thread;      // joined by the first wait after returned, detached by CloseHandle
};

thread_local DWORD lastError = 0;

// Whether the thread has ended, joining it once its start routine has returned; the
// caller holds t->lock. The thread takes no lock after it marked itself returned, so
// the join under the lock cannot wait on the waiter.
bool ThreadEnded(ThreadHandle* t) {
    if (!t->returned) return false;
    if (!t->signalled) {
        if (t->thread.joinable() && t->thread.get_id() != std::this_thread::get_id()) t->thread.join();
        t->signalled = true;
    }
    return true;
}

// Consumes the signal of an auto-reset event (a thread's stays); caller holds w.lock.
bool TryTake(Waitable* w) {
    if (w->kind == HandleKind::Thread) return ThreadEnded(static_cast<ThreadHandle*>(w));
    if (!w->signalled) return false;
    if (!w->manualReset) w->signalled = false;
    return true;
}

// The state a wait is over on: an event's signal, a thread's end of its start routine
// (after which TryTake joins it).
bool Ready(Waitable* w) {
    return w->kind == HandleKind::Thread ? static_cast<ThreadHandle*>(w)->returned : w->signalled;
}

}  // namespace

void InitializeCriticalSection(CRITICAL_SECTION* cs) { cs->impl = new std::recursive_mutex(); }

void DeleteCriticalSection(CRITICAL_SECTION* cs) {
    delete static_cast<std::recursive_mutex*>(cs->impl);
    cs->impl = nullptr;
}

void EnterCriticalSection(CRITICAL_SECTION* cs) { static_cast<std::recursive_mutex*>(cs->impl)->lock(); }

void LeaveCriticalSection(CRITICAL_SECTION* cs) { static_cast<std::recursive_mutex*>(cs->impl)->unlock(); }

HANDLE CreateEventW(void*, BOOL manualReset, BOOL initialState, LPCWSTR) {
    auto* e = new Waitable(HandleKind::Event);
    e->manualReset = manualReset != FALSE;
    e->signalled = initialState != FALSE;
    return static_cast<HandleBase*>(e);
}

BOOL SetEvent(HANDLE h) {
    auto* w = static_cast<Waitable*>(static_cast<HandleBase*>(h));
    {
        std::lock_guard<std::mutex> hold(w->lock);
        w->signalled = true;
        // Notified under the lock: a waiter may close the event as soon as it wakes.
        w->changed.notify_all();
    }
    return TRUE;
}

BOOL ResetEvent(HANDLE h) {
    auto* w = static_cast<Waitable*>(static_cast<HandleBase*>(h));
    std::lock_guard<std::mutex> hold(w->lock);
    w->signalled = false;
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE h, DWORD ms) {
    if (h == nullptr) return WAIT_FAILED;
    auto* w = static_cast<Waitable*>(static_cast<HandleBase*>(h));
    std::unique_lock<std::mutex> hold(w->lock);
    // A zero time-out only tests: a condition wait with an expired deadline still puts
    // the thread to sleep for the timer slack, which a per-sample poll cannot afford.
    if (ms == 0) {
        if (!Ready(w)) return WAIT_TIMEOUT;
    } else if (ms == INFINITE) {
        w->changed.wait(hold, [w] { return Ready(w); });
    } else if (!w->changed.wait_for(hold, std::chrono::milliseconds(ms), [w] { return Ready(w); })) {
        return WAIT_TIMEOUT;
    }
    TryTake(w);
    return WAIT_OBJECT_0;
}

// Waits for any one of the handles (waitAll is not supported: nothing here needs it),
// polling in short steps; the handles are few and the waits are rare.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL, DWORD ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms == INFINITE ? 0 : ms);
    for (;;) {
        for (DWORD i = 0; i < count; ++i) {
            auto* w = static_cast<Waitable*>(static_cast<HandleBase*>(handles[i]));
            std::lock_guard<std::mutex> hold(w->lock);
            if (TryTake(w)) return WAIT_OBJECT_0 + i;
        }
        if (ms != INFINITE && std::chrono::steady_clock::now() >= deadline) return WAIT_TIMEOUT;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// A thread handle is shared by its owner and the running thread; whichever lets go
// last frees it. A thread whose handle is closed before a wait joined it is detached,
// as Win32 threads are independent of their handles.
static void DropThreadReference(ThreadHandle* t) {
    if (__atomic_sub_fetch(&t->references, 1, __ATOMIC_ACQ_REL) == 0) delete t;
}

BOOL CloseHandle(HANDLE h) {
    if (h == nullptr) return FALSE;
    auto* b = static_cast<HandleBase*>(h);
    if (b->kind == HandleKind::Thread) {
        auto* t = static_cast<ThreadHandle*>(b);
        {
            std::lock_guard<std::mutex> hold(t->lock);
            if (t->thread.joinable()) t->thread.detach();
        }
        DropThreadReference(t);
        return TRUE;
    }
    delete b;
    return TRUE;
}

HANDLE CreateThread(void*, size_t, LPTHREAD_START_ROUTINE start, void* parameter, DWORD, DWORD* threadId) {
    auto* t = new ThreadHandle();
    bool started = false;
    try {
        std::lock_guard<std::mutex> hold(t->lock);  // the thread is stored before a wait can join it
        t->thread = std::thread([t, start, parameter] {
            DWORD code = start(parameter);
            {
                std::lock_guard<std::mutex> done(t->lock);
                t->exitCode = code;
                t->returned = true;
                t->changed.notify_all();
            }
            DropThreadReference(t);
        });
        started = true;
    } catch (...) {
    }
    if (!started) {
        delete t;
        return nullptr;
    }
    if (threadId != nullptr) *threadId = 0;
    return static_cast<HandleBase*>(t);
}

BOOL GetExitCodeThread(HANDLE h, DWORD* code) {
    auto* t = static_cast<ThreadHandle*>(static_cast<HandleBase*>(h));
    std::lock_guard<std::mutex> hold(t->lock);
    *code = t->exitCode;
    return TRUE;
}

DWORD GetCurrentThreadId() { return static_cast<DWORD>(std::hash<std::thread::id>()(std::this_thread::get_id())); }

void Sleep(DWORD ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

DWORD GetLastError() { return lastError; }
void SetLastError(DWORD code) { lastError = code; }

LONG InterlockedIncrement(LONG volatile* v) { return __atomic_add_fetch(v, 1, __ATOMIC_SEQ_CST); }
LONG InterlockedDecrement(LONG volatile* v) { return __atomic_sub_fetch(v, 1, __ATOMIC_SEQ_CST); }
LONG InterlockedExchange(LONG volatile* t, LONG v) { return __atomic_exchange_n(t, v, __ATOMIC_SEQ_CST); }
LONG InterlockedCompareExchange(LONG volatile* t, LONG exchange, LONG comparand) {
    __atomic_compare_exchange_n(t, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}
void* InterlockedExchangePointer(void* volatile* t, void* v) { return __atomic_exchange_n(t, v, __ATOMIC_SEQ_CST); }
