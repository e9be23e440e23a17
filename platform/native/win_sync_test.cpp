#include "win_sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

std::atomic<bool> cleanedUp{false};

// A thread-local object whose destructor runs in the thread's own clean-up, after
// its start routine returned; it takes a while, so that a wait that returned before
// the clean-up would see it unfinished.
struct SlowCleanUp {
    ~SlowCleanUp() {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        cleanedUp.store(true);
    }
};

DWORD WINAPI UsesThreadLocal(void*) {
    thread_local SlowCleanUp object;
    (void)object;
    return 7;
}

TEST(WinSyncTest, AThreadIsSignalledOnlyAfterItsOwnCleanUp) {
    for (DWORD timeout : {INFINITE, 10000u}) {
        cleanedUp.store(false);
        HANDLE thread = CreateThread(nullptr, 0, UsesThreadLocal, nullptr, 0, nullptr);
        ASSERT_NE(nullptr, thread);
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, timeout));
        EXPECT_TRUE(cleanedUp.load());
        // The thread stays signalled for every later wait.
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 0));
        EXPECT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(1, &thread, FALSE, 0));
        DWORD code = 0;
        EXPECT_TRUE(GetExitCodeThread(thread, &code));
        EXPECT_EQ(7u, code);
        EXPECT_TRUE(CloseHandle(thread));
    }
}

struct Events {
    HANDLE go;
    HANDLE done;
};

DWORD WINAPI WaitsThenSignals(void* parameter) {
    auto* events = static_cast<Events*>(parameter);
    WaitForSingleObject(events->go, INFINITE);
    SetEvent(events->done);
    return 0;
}

TEST(WinSyncTest, AThreadRunsOnAfterItsHandleIsClosed) {
    Events events{CreateEventW(nullptr, TRUE, FALSE, nullptr), CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    HANDLE thread = CreateThread(nullptr, 0, WaitsThenSignals, &events, 0, nullptr);
    ASSERT_NE(nullptr, thread);
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(thread, 0));
    EXPECT_TRUE(CloseHandle(thread));  // detached, still waiting
    SetEvent(events.go);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(events.done, INFINITE));
    CloseHandle(events.go);
    CloseHandle(events.done);
}

}  // namespace
