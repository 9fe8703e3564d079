#include "platform/runtime/async.h"
#include "platform/runtime/off_thread.h"
#include "platform/runtime/work_pool.h"
#include "tests/support/fake_clock.h"
#include "tests/support/run_task.h"

#include <QCoroTimer>
#include <QTimer>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using testing_support::FakeClock;
using testing_support::runTask;

namespace {

QCoro::Task<int> valueAfter(rt::Clock& clock, std::chrono::milliseconds delay, int value) {
    co_await clock.sleep(delay);
    co_return value;
}

}  // namespace

TEST(Async, TimeoutPassesResultOrThrows) {
    FakeClock clock;
    bool finished = false;
    // Named: a suspended coroutine reads its captures from the lambda object,
    // which must outlive it.
    auto fastBody = [&]() -> QCoro::Task<> {
        int v = co_await rt::withTimeout(valueAfter(clock, 10ms, 7), 100ms, clock);
        EXPECT_EQ(v, 7);
        finished = true;
    };
    auto fast = fastBody();
    clock.advance(10ms);
    EXPECT_TRUE(finished);

    bool timedOut = false;
    auto slowBody = [&]() -> QCoro::Task<> {
        try {
            co_await rt::withTimeout(valueAfter(clock, 10s, 1), 8s, clock, "start");
        } catch (const rt::TimeoutException&) {
            timedOut = true;
        }
    };
    auto slow = slowBody();
    clock.advance(7999ms);
    EXPECT_FALSE(timedOut);
    clock.advance(1ms);
    EXPECT_TRUE(timedOut);
    clock.advance(5s);  // the late result is dropped quietly
}

TEST(Async, TimeoutPassesFailureThrough) {
    rt::SystemClock clock;
    auto failing = []() -> QCoro::Task<int> {
        co_await QCoro::sleepFor(1ms);
        throw rt::StateError("broken");
    };
    EXPECT_THROW(runTask(rt::withTimeout(failing(), 5s, clock)), rt::StateError);
}

TEST(Async, SerialChainRunsOneAtATimeInOrder) {
    rt::SerialChain chain;
    QStringList log;
    auto step = [&](QString name, int failAt) -> QCoro::Task<int> {
        return chain.run([&log, name, failAt]() -> QCoro::Task<int> {
            log << name + ":start";
            const std::chrono::milliseconds pause(failAt == 0 ? 5 : 1);
            co_await QCoro::sleepFor(pause);
            log << name + ":end";
            if (failAt == 2) throw rt::StateError("fail");
            co_return static_cast<int>(log.size());
        });
    };
    auto all = [&]() -> QCoro::Task<> {
        auto a = step("a", 0);
        auto b = step("b", 2);
        auto c = step("c", 1);
        co_await std::move(a);
        EXPECT_THROW(co_await std::move(b), rt::StateError);
        co_await std::move(c);
    };
    runTask(all());
    EXPECT_EQ(log, (QStringList{"a:start", "a:end", "b:start", "b:end", "c:start", "c:end"}));
    EXPECT_FALSE(chain.isBusy());
}

// A caller that starts work and then drops what the work belongs to must see
// that happen first, even when the worker is done before the caller looks:
// the result always comes back through the event loop.
TEST(Async, OffThreadResultArrivesThroughTheEventLoopEvenWhenTheWorkIsDone) {
    bool resumed = false;
    auto body = [&]() -> QCoro::Task<int> {
        auto work = rt::offThread([] { return 42; });
        const int value = co_await std::move(work);
        resumed = true;
        co_return value;
    };
    auto task = body();
    rt::workPool().waitForDone();
    EXPECT_FALSE(resumed);
    EXPECT_EQ(runTask(std::move(task)), 42);
    EXPECT_TRUE(resumed);

    auto failing = rt::offThread([]() -> int { throw rt::StateError(QStringLiteral("no stock")); });
    EXPECT_THROW(runTask(std::move(failing)), rt::StateError);
}
