#include "platform/runtime/async.h"
#include "platform/runtime/off_thread.h"
#include "platform/runtime/work_pool.h"
#include "tests/support/fake_clock.h"
#include "tests/support/run_task.h"

#include <QCoroTimer>
#include <QTimer>

#include <optional>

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

// Work that asks the cloud again and again, each answer after
// `answerAfter`, with `between` of its own work before each question; the
// last question, with `stallsAtLast`, never gets its answer.
struct CloudWork {
    rt::WorkProgress progress;
    QCoro::Task<int> run(rt::Clock& clock, int questions, std::chrono::milliseconds answerAfter,
                         std::chrono::milliseconds between, bool stallsAtLast) {
        for (int i = 0; i < questions; ++i) {
            auto ownWork = clock.sleep(between);
            co_await std::move(ownWork);
            progress.waiting = true;
            std::chrono::milliseconds answer = answerAfter;
            if (stallsAtLast && i == questions - 1) answer = std::chrono::hours(1);
            auto answered = clock.sleep(answer);
            co_await std::move(answered);
            progress.waiting = false;
            ++progress.steps;
        }
        co_return questions;
    }
};

// A stall limit bounds how long work waits for an answer, not how long it
// takes: steady answers and long work of its own run to the end; a wait of
// the limit without an answer fails it, with what it was in the message.
TEST(Async, AStallLimitEndsWorkThatWaitsTooLongForAnAnswerOnly) {
    struct Case {
        const char* name;
        int questions;
        std::chrono::milliseconds answerAfter;
        std::chrono::milliseconds between;
        bool stallsAtLast;
        bool finishes;
    };
    const Case cases[] = {
        {"a long download with steady answers", 12, 15s, 1s, false, true},
        {"long work of its own between quick answers", 3, 1s, 60s, false, true},
        {"an answer that never comes", 3, 1s, 1s, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clock;
        CloudWork work;
        std::optional<int> result;
        std::optional<QString> failure;
        auto body = [&]() -> QCoro::Task<> {
            try {
                auto waited = rt::withStallLimit(work.run(clock, c.questions, c.answerAfter, c.between, c.stallsAtLast),
                                                 20s, clock, [&] { return work.progress; }, "the cloud load");
                result = co_await std::move(waited);
            } catch (const rt::TimeoutException& error) {
                failure = error.message();
            }
        };
        auto running = body();
        const qint64 start = clock.epochMicros();
        qint64 stalledAt = -1;
        while (!result && !failure && clock.epochMicros() - start < 3'600'000'000) {
            if (work.progress.waiting && work.progress.steps == quint64(c.questions - 1) && stalledAt < 0)
                stalledAt = clock.epochMicros();
            clock.advance(500ms);
        }
        EXPECT_EQ(result.has_value(), c.finishes);
        if (c.finishes) {
            EXPECT_EQ(*result, c.questions);
            continue;
        }
        ASSERT_TRUE(failure);
        EXPECT_EQ(*failure, QStringLiteral("the cloud load had no answer for 20000 ms"));
        // Within a look of the limit after the last question.
        const qint64 waited = clock.epochMicros() - stalledAt;
        EXPECT_GE(waited, 20'000'000);
        EXPECT_LE(waited, 26'000'000);
    }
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
