// GoogleTest's port customisation for the mingw cross build (win32 thread model, where
// the standard library has no std::mutex or std::condition_variable): the one class
// of GoogleTest that needs them, Notification, made with a Win32 event instead.
// Found ahead of GoogleTest's own empty customisation header (see tests/CMakeLists.txt).
#pragma once

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#define GTEST_HAS_NOTIFICATION_ 1

namespace testing {
namespace internal {

class Notification {
public:
    Notification() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~Notification() { CloseHandle(event_); }
    Notification(const Notification&) = delete;
    Notification& operator=(const Notification&) = delete;

    void Notify() { SetEvent(event_); }
    void WaitForNotification() { WaitForSingleObject(event_, INFINITE); }

private:
    HANDLE event_;  // manual reset: once notified, every waiter passes
};

}  // namespace internal
}  // namespace testing
#endif
