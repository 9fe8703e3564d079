#include "platform/runtime/concurrent_task.h"
#include "platform/runtime/heap_return.h"
#include "platform/runtime/off_thread.h"
#include "tests/support/run_task.h"
#include "tests/support/worker_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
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

}  // namespace
