// The last guard against a hang: a call into the filter that does not return within
// its time limit ends the process with a message and exit code 1, since a graph call
// that never returns cannot be recovered from.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class CWatchdog {
public:
    // Armed until destroyed; message goes to stderr if the limit passes first.
    CWatchdog(std::chrono::milliseconds limit, std::string message);
    ~CWatchdog();
    CWatchdog(const CWatchdog&) = delete;
    CWatchdog& operator=(const CWatchdog&) = delete;

private:
    std::mutex lock_;
    std::condition_variable disarmed_;
    bool done_ = false;
    std::string message_;
    std::thread thread_;
};
