// A worker thread with a one-slot command channel. The caller sends a 32-bit
// command and waits for the worker's reply; the worker waits for commands, may test
// for a pending one without waiting, and replies, which also clears it. A command
// stays pending until the worker replies.
//
// The thread joins the multithreaded COM apartment while it lives.
//
// Locks: the thread access lock belongs to the user of the helper (it serialises
// starting and stopping the worker); the helper's own channel lock serialises
// senders. The worker itself takes neither. The order of the locks: dshow/base_filter.h.
#pragma once

#include <atomic>

#include "com/crit_sec.h"

class CAMThread {
public:
    CAMThread();
    // Waits for a thread that still exists to end; the owner must have told it to
    // end first. Closes the events.
    virtual ~CAMThread();
    CAMThread(const CAMThread&) = delete;
    CAMThread& operator=(const CAMThread&) = delete;

    // Starts the thread; FALSE when one exists already or it cannot be created.
    BOOL Create();
    // Sends cmd and waits for the reply, which it returns; E_FAIL without a thread.
    // When no reply has come within patienceMs, OnReplyOverdue runs once on the
    // calling thread and the wait goes on without a limit.
    DWORD CallWorker(DWORD cmd, DWORD patienceMs = INFINITE);
    // Worker side: waits for the next command.
    DWORD GetRequest();
    // Worker side: whether a command is pending (written to *cmd), without waiting.
    BOOL CheckRequest(DWORD* cmd);
    // Worker side: answers the pending command.
    void Reply(DWORD value);

    BOOL ThreadExists() const { return thread_.load() != nullptr; }
    // Takes the thread handle out (the helper then has no thread); the caller waits
    // for it and closes it. Null when there is none.
    HANDLE TakeThreadHandle() { return thread_.exchange(nullptr); }
    // Waits for the thread to end, then closes its handle; nothing without a thread.
    void Close();

    // The thread access lock, for the owner's start and stop of the worker.
    CCritSec* AccessLock() { return &accessLock_; }

protected:
    // The thread's work; its result is the thread's exit code.
    virtual DWORD ThreadProc() = 0;
    // A sent command has waited longer than the caller's patience (see CallWorker).
    virtual void OnReplyOverdue() {}

private:
    static DWORD WINAPI InitialThreadProc(void* self);

    CCritSec accessLock_;
    CCritSec channelLock_;
    std::atomic<HANDLE> thread_{nullptr};
    HANDLE sendEvent_;      // manual reset: set while a command is pending
    HANDLE completeEvent_;  // auto reset: the reply has been written
    std::atomic<DWORD> param_{0};
    std::atomic<DWORD> reply_{0};
    std::atomic<bool> pending_{false};  // raised before sendEvent_ is set, lowered before it is reset
};
