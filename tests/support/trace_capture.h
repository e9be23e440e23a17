// Captures the DmxTrace texts for a test's lifetime. Install it before the traced
// work starts (before the graph is built) and let it go after the work has stopped.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dmx_trace.h"

class CTraceCapture {
public:
    CTraceCapture() { SetDmxTraceSink(&CTraceCapture::Receive, this); }
    ~CTraceCapture() { SetDmxTraceSink(nullptr, nullptr); }
    CTraceCapture(const CTraceCapture&) = delete;
    CTraceCapture& operator=(const CTraceCapture&) = delete;

    size_t Count(const std::string& text) const
    {
        std::lock_guard<std::mutex> hold(lock_);
        size_t n = 0;
        for (const std::string& t : texts_) n += t == text ? 1 : 0;
        return n;
    }
    // Waits until text has been traced count times; false on time-out.
    bool WaitFor(const std::string& text, DWORD timeoutMs, size_t count = 1) const
    {
        std::unique_lock<std::mutex> hold(lock_);
        return changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] {
            size_t n = 0;
            for (const std::string& t : texts_) n += t == text ? 1 : 0;
            return n >= count;
        });
    }
    std::vector<std::string> Texts() const
    {
        std::lock_guard<std::mutex> hold(lock_);
        return texts_;
    }

private:
    static void Receive(const char* text, void* context)
    {
        auto* self = static_cast<CTraceCapture*>(context);
        std::lock_guard<std::mutex> hold(self->lock_);
        self->texts_.emplace_back(text);
        self->changed_.notify_all();
    }

    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    std::vector<std::string> texts_;
};
