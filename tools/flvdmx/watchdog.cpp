/*
 * A thread waits on a condition variable for the destructor's signal or the time limit, whichever
 * comes first.
 */
#include "tools/flvdmx/watchdog.h"

#include <cstdio>
#include <cstdlib>

CWatchdog::CWatchdog(std::chrono::milliseconds limit, std::string message) : message_(std::move(message)) {
    thread_ = std::thread([this, limit] {
        std::unique_lock<std::mutex> hold(lock_);
        if (disarmed_.wait_for(hold, limit, [this] { return done_; })) return;
        std::fflush(stdout);
        std::fprintf(stderr, "flvdmx: %s\n", message_.c_str());
        std::fflush(stderr);
        // _Exit runs no destructors or exit handlers, which could block on the hung call, hence
        // the flushes by hand.
        std::_Exit(1);
    });
}

CWatchdog::~CWatchdog() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        done_ = true;
    }
    disarmed_.notify_all();
    thread_.join();
}
