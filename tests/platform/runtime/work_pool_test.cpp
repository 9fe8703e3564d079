#include "platform/runtime/concurrent_task.h"
#include "platform/runtime/heap_return.h"
#include "platform/runtime/off_thread.h"
#include "tests/support/run_task.h"
#include "tests/support/worker_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>

namespace {

using testing_support::runTask;
using testing_support::waitUntil;
using testing_support::WorkerThreads;
using namespace std::chrono_literals;

// Each way the runtime runs work apart from the caller does so on the work
// pool, never on Qt's global pool, whose threads a paint may wait for.
TEST(WorkPool, TheRuntimesWorkRunsOnTheWorkPool) {
    struct Case {
        const char* name;
        std::function<void(WorkerThreads&)> run;
    };
    const Case cases[] = {
        {"offThread",
         [](WorkerThreads& threads) {
             runTask(rt::offThread([&threads] {
                 threads.note();
                 return 1;
             }));
         }},
        {"letGoOffThread",
         [](WorkerThreads& threads) {
             std::shared_ptr<int> value(new int(7), [&threads](int* freed) {
                 threads.note();
                 delete freed;
             });
             runTask(rt::letGoOffThread(std::move(value)));
         }},
        {"ConcurrentTask",
         [](WorkerThreads& threads) {
             // Waited for before join(), which runs work not yet started itself.
             std::atomic<bool> ran = false;
             rt::ConcurrentTask task([&] {
                 threads.note();
                 ran = true;
             });
             ASSERT_TRUE(waitUntil([&] { return ran.load(); }));
             task.join();
         }},
        {"HeapReturn",
         [](WorkerThreads& threads) {
             std::atomic<bool> returned = false;
             rt::HeapReturn heap(1ms, [&] {
                 threads.note();
                 returned = true;
             });
             heap.afterBulkWork();
             ASSERT_TRUE(waitUntil([&] { return returned.load(); }));
             rt::workPool().waitForDone();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkerThreads threads;
        c.run(threads);
        EXPECT_TRUE(threads.onlyWorkPoolOr(nullptr));
    }
}

// The pool in force is its owner's while the owner lives, or a module's use
// of another's (the app library's of the program's) while that lives. The
// owner's end waits for all work started on it, work that work started
// included, and leaves the pool that was in force before.
TEST(WorkPool, AnOwnersPoolIsInForceWhileItLivesAndItsEndWaitsForItsWork) {
    QThreadPool& before = rt::workPool();
    std::atomic<int> done = 0;
    {
        rt::WorkPool owner;
        owner.pool().setMaxThreadCount(1);
        EXPECT_EQ(&rt::workPool(), &owner.pool());
        {
            const rt::WorkPool::Use other(&before);
            EXPECT_EQ(&rt::workPool(), &before);
        }
        EXPECT_EQ(&rt::workPool(), &owner.pool());

        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        rt::workPool().start([&done, released] {
            released.wait();
            rt::workPool().start([&done] { ++done; });
            ++done;
        });
        rt::workPool().start([&done] { ++done; });
        release.set_value();
    }
    EXPECT_EQ(done.load(), 3);
    EXPECT_EQ(&rt::workPool(), &before);
}

}  // namespace
