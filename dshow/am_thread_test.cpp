// The worker thread helper's command channel.
#include "dshow/am_thread.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

// Echoes each command back plus 100 once the test lets it; 0 ends the thread.
class CEchoThread : public CAMThread {
public:
    ~CEchoThread() override {
        if (ThreadExists()) CallWorker(0);
    }
    std::atomic<bool> hold{false};
    std::atomic<bool> pendingSeen{false};
    std::atomic<int> overdue{0};

protected:
    DWORD ThreadProc() override {
        for (;;) {
            const DWORD cmd = GetRequest();
            while (hold.load()) {
                DWORD pending = 0;
                if (CheckRequest(&pending) && pending == cmd) pendingSeen.store(true);
                Sleep(1);
            }
            Reply(cmd + 100);
            if (cmd == 0) return 0;
        }
    }
    void OnReplyOverdue() override {
        ++overdue;
        hold.store(false);
    }
};

TEST(AMThreadTest, CommandsWaitForTheirReply) {
    CEchoThread worker;
    EXPECT_EQ(static_cast<DWORD>(E_FAIL), worker.CallWorker(1));
    ASSERT_TRUE(worker.Create());
    EXPECT_FALSE(worker.Create());
    EXPECT_EQ(101u, worker.CallWorker(1));
    EXPECT_EQ(107u, worker.CallWorker(7));
    DWORD none = 0;
    EXPECT_FALSE(worker.CheckRequest(&none));  // nothing pending once answered

    // A command stays pending until the reply; a slow reply calls the hook once.
    worker.hold.store(true);
    EXPECT_EQ(103u, worker.CallWorker(3, 20));
    EXPECT_TRUE(worker.pendingSeen.load());
    EXPECT_EQ(1, worker.overdue.load());

    EXPECT_EQ(100u, worker.CallWorker(0));
    worker.Close();
    EXPECT_FALSE(worker.ThreadExists());
    ASSERT_TRUE(worker.Create());  // a new thread after the old one ended
}

}  // namespace
