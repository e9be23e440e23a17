// Captures the DmxTrace texts for a test's lifetime. Install it before the traced
// work starts (before the graph is built) and let it go after the work has stopped.
//
// Locks and waits are Win32's (a critical section and an event), not the
// standard library's, so that the tests that use it also build with mingw's win32
// thread model and run on Windows.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "com/auto_lock.h"
#include "com/dmx_trace.h"
#include "platform/platform.h"

class CTraceCapture {
public:
    CTraceCapture() : changed_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
        SetDmxTraceSink(&CTraceCapture::Receive, this);
    }
    ~CTraceCapture() {
        SetDmxTraceSink(nullptr, nullptr);
        CloseHandle(changed_);
    }
    CTraceCapture(const CTraceCapture&) = delete;
    CTraceCapture& operator=(const CTraceCapture&) = delete;

    size_t Count(const std::string& text) const {
        CAutoLock hold(&lock_);
        size_t n = 0;
        for (const std::string& t : texts_) n += t == text ? 1 : 0;
        return n;
    }
    // Waits until text has been traced count times; false on time-out. Checks again at
    // every new text and at least every 10 ms (several waiters share one event).
    bool WaitFor(const std::string& text, DWORD timeoutMs, size_t count = 1) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            if (Count(text) >= count) return true;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                    .count();
            if (left <= 0) return false;
            WaitForSingleObject(changed_, static_cast<DWORD>(left < 10 ? left : 10));
        }
    }
    std::vector<std::string> Texts() const {
        CAutoLock hold(&lock_);
        return texts_;
    }

private:
    static void Receive(const char* text, void* context) {
        auto* self = static_cast<CTraceCapture*>(context);
        {
            CAutoLock hold(&self->lock_);
            self->texts_.emplace_back(text);
        }
        SetEvent(self->changed_);
    }

    mutable CCritSec lock_;
    HANDLE changed_;  // auto-reset: set at every new text
    std::vector<std::string> texts_;
};
