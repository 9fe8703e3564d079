#include "platform/runtime/concurrent_task.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

namespace {

// Each way a task can end, on the pool and done at once: its result is there
// after join(), and an error it threw comes out of join().
TEST(ConcurrentTask, JoinGivesTheWorksResultOrItsError) {
    for (const bool apart : {true, false}) {
        QThread* ranOn = nullptr;
        rt::ConcurrentTask done([&] { ranOn = QThread::currentThread(); }, apart);
        done.join();
        EXPECT_EQ(ranOn == QThread::currentThread(), !apart) << "apart: " << apart;
    }
    rt::ConcurrentTask failing([] { throw std::runtime_error("no room"); });
    EXPECT_THROW(failing.join(), std::runtime_error);
    // Done at once, the work's error reaches the caller there.
    EXPECT_THROW(rt::ConcurrentTask([] { throw std::runtime_error("no room"); }, false), std::runtime_error);
}

// A task dropped without join(), as when the caller's own part throws, is
// waited for: the locals it reads outlive it.
TEST(ConcurrentTask, ADroppedTaskIsWaitedFor) {
    std::atomic<bool> leaving = false;
    std::atomic<bool> finished = false;
    {
        rt::ConcurrentTask lasting([&] {
            while (!leaving) QThread::yieldCurrentThread();
            finished = true;
        });
        leaving = true;
    }
    EXPECT_TRUE(finished);
}

}  // namespace
