/*
 * Passes commands to the worker through two events. sendEvent_ stays set from CallWorker to Reply,
 * so GetRequest and CheckRequest can both see the same command; completeEvent_ wakes the one
 * sender, which holds channelLock_ throughout. A thread counts as existing while its handle is
 * stored, even after ThreadProc has returned, so Close or TakeThreadHandle must come before
 * another Create.
 */
#include "dshow/am_thread.h"

CAMThread::CAMThread()
    : sendEvent_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      completeEvent_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

CAMThread::~CAMThread() {
    // The worker uses both events until it ends, so the wait precedes closing them.
    Close();
    if (sendEvent_ != nullptr) CloseHandle(sendEvent_);
    if (completeEvent_ != nullptr) CloseHandle(completeEvent_);
}

BOOL CAMThread::Create() {
    if (sendEvent_ == nullptr || completeEvent_ == nullptr) return FALSE;
    channelLock_.Lock();
    BOOL created = FALSE;
    if (!ThreadExists()) {
        DWORD id = 0;
        HANDLE h = CreateThread(nullptr, 0, InitialThreadProc, this, 0, &id);
        if (h != nullptr) {
            thread_.store(h);
            created = TRUE;
        }
    }
    channelLock_.Unlock();
    return created;
}

DWORD CAMThread::CallWorker(DWORD cmd, DWORD patienceMs) {
    channelLock_.Lock();
    if (!ThreadExists()) {
        channelLock_.Unlock();
        return static_cast<DWORD>(E_FAIL);
    }
    param_.store(cmd);
    pending_.store(true);
    SetEvent(sendEvent_);
    if (WaitForSingleObject(completeEvent_, patienceMs) != WAIT_OBJECT_0) {
        OnReplyOverdue();
        // Leaving here without the reply would let the next sender take it for its own.
        WaitForSingleObject(completeEvent_, INFINITE);
    }
    DWORD reply = reply_.load();
    channelLock_.Unlock();
    return reply;
}

DWORD CAMThread::GetRequest() {
    WaitForSingleObject(sendEvent_, INFINITE);
    return param_.load();
}

BOOL CAMThread::CheckRequest(DWORD* cmd) {
    // The worker asks between samples: without a command under way it answers without
    // a system call (a wait is a round trip to the server under Wine).
    if (!pending_.load()) return FALSE;
    if (WaitForSingleObject(sendEvent_, 0) != WAIT_OBJECT_0) return FALSE;
    if (cmd != nullptr) *cmd = param_.load();
    return TRUE;
}

void CAMThread::Reply(DWORD value) {
    reply_.store(value);
    // Both marks are cleared before the sender is woken: it may send again at once, and a later
    // reset would wipe out the new command.
    pending_.store(false);
    ResetEvent(sendEvent_);
    SetEvent(completeEvent_);
}

void CAMThread::Close() {
    HANDLE h = TakeThreadHandle();
    if (h == nullptr) return;
    WaitForSingleObject(h, INFINITE);
    CloseHandle(h);
}

DWORD WINAPI CAMThread::InitialThreadProc(void* self) {
    HRESULT co = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    DWORD code = static_cast<CAMThread*>(self)->ThreadProc();
    if (SUCCEEDED(co)) CoUninitialize();
    return code;
}
