// A one-line progress bar on a terminal, redrawn only when the shown value changes.
#pragma once

#include <cstdio>
#include <mutex>

#include "platform/platform.h"

class CProgressBar {
public:
    // Draws on out only when it is a terminal; total is the time at 100 %.
    CProgressBar(FILE* out, REFERENCE_TIME total);

    // Any thread: the stream has reached time t.
    void Update(REFERENCE_TIME t);
    // Draws 100 % and ends the line (when anything was drawn).
    void Finish();

private:
    void Draw(int permille);

    FILE* out_;
    bool enabled_;
    REFERENCE_TIME total_;
    std::mutex lock_;  // one drawing at a time
    int shown_ = -1;
};
