// A call run on a thread of its own, for tests that must call into the filter while
// another call of theirs blocks. Win32 threads only, so that it also runs under Wine.
// Built on the Win32 primitives alone, so that the tests also run as Windows programs
// (under Wine): no standard-library threads or locks.
#pragma once

#include <atomic>
#include <functional>

#include "platform/platform.h"

namespace dmxtest {

// Runs a call on a thread of its own; the destructor waits for it to end.
class CBackgroundCall {
public:
    explicit CBackgroundCall(std::function<HRESULT()> call) : call_(std::move(call)) {
        thread_ = CreateThread(nullptr, 0, Run, this, 0, nullptr);
    }
    ~CBackgroundCall() {
        if (thread_ != nullptr) {
            WaitForSingleObject(thread_, INFINITE);
            CloseHandle(thread_);
        }
    }
    CBackgroundCall(const CBackgroundCall&) = delete;
    CBackgroundCall& operator=(const CBackgroundCall&) = delete;

    bool Started() const { return thread_ != nullptr; }
    // Whether the call has returned within timeoutMs.
    bool Wait(DWORD timeoutMs) { return WaitForSingleObject(thread_, timeoutMs) == WAIT_OBJECT_0; }
    HRESULT Result() const { return result_.load(); }

private:
    static DWORD WINAPI Run(void* self) {
        auto* call = static_cast<CBackgroundCall*>(self);
        call->result_.store(call->call_());
        return 0;
    }

    std::function<HRESULT()> call_;
    std::atomic<HRESULT> result_{E_UNEXPECTED};  // until the call returns
    HANDLE thread_ = nullptr;
};

}  // namespace dmxtest
