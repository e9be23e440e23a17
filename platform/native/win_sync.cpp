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

struct ThreadHandle : Waitable {
    ThreadHandle() : Waitable(HandleKind::Thread) {}
    int references = 2;      // the handle and the running thread
    DWORD exitCode = 0x103;  // STILL_ACTIVE
};

thread_local DWORD lastError = 0;

// Consumes the signal of an auto-reset event; caller holds w.lock.
bool TryTake(Waitable* w) {
    if (!w->signalled) return false;
    if (!w->manualReset) w->signalled = false;
    return true;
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
        if (!w->signalled) return WAIT_TIMEOUT;
    } else if (ms == INFINITE) {
        w->changed.wait(hold, [w] { return w->signalled; });
    } else if (!w->changed.wait_for(hold, std::chrono::milliseconds(ms), [w] { return w->signalled; })) {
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
// last frees it. The std::thread itself is detached at once, as Win32 threads are
// independent of their handles.
static void DropThreadReference(ThreadHandle* t) {
    if (__atomic_sub_fetch(&t->references, 1, __ATOMIC_ACQ_REL) == 0) delete t;
}

BOOL CloseHandle(HANDLE h) {
    if (h == nullptr) return FALSE;
    auto* b = static_cast<HandleBase*>(h);
    if (b->kind == HandleKind::Thread) {
        DropThreadReference(static_cast<ThreadHandle*>(b));
        return TRUE;
    }
    delete b;
    return TRUE;
}

HANDLE CreateThread(void*, size_t, LPTHREAD_START_ROUTINE start, void* parameter, DWORD, DWORD* threadId) {
    auto* t = new ThreadHandle();
    try {
        std::thread worker([t, start, parameter] {
            DWORD code = start(parameter);
            {
                std::lock_guard<std::mutex> hold(t->lock);
                t->exitCode = code;
                t->signalled = true;
                t->changed.notify_all();
            }
            DropThreadReference(t);
        });
        worker.detach();
    } catch (...) {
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
