// Polling waits for the tests' doubles and fixtures, each with a time-out that the
// caller turns into a failure instead of a hang.
// Built on the Win32 primitives alone, so that the tests also run as Windows programs
// (under Wine): no standard-library threads or locks.
#pragma once

#include <functional>

#include "platform/platform.h"

namespace dmxtest {

constexpr DWORD kWaitMs = 5000;

// Polls until done() holds; false when it still does not after timeoutMs.
inline bool WaitUntil(const std::function<bool()>& done, DWORD timeoutMs = kWaitMs) {
    for (DWORD waited = 0;; ++waited) {
        if (done()) return true;
        if (waited >= timeoutMs) return false;
        Sleep(1);
    }
}

}  // namespace dmxtest
