#pragma once

#include "platform/runtime/clock.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/logger.h"

#include <QCoroTask>

#include <algorithm>
#include <chrono>
#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace rt {

namespace detail {

// Completion state shared by a task that runs on and the coroutine waiting for it.
template <typename T>
struct Outcome {
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    std::exception_ptr error;
    bool done = false;
    std::coroutine_handle<> waiter;

    void finish() {
        if (done) return;
        done = true;
        if (auto h = std::exchange(waiter, {})) h.resume();
    }
};

// Awaiters are always named variables with a constructor: GCC 12 destroys a
// braced temporary inside `co_await` twice, which would drop a reference too many.
template <typename T>
struct OutcomeAwaiter {
    explicit OutcomeAwaiter(std::shared_ptr<Outcome<T>> s) : state(std::move(s)) {}
    std::shared_ptr<Outcome<T>> state;
    bool await_ready() const noexcept { return state->done; }
    void await_suspend(std::coroutine_handle<> h) noexcept { state->waiter = h; }
    void await_resume() const noexcept {}
};

template <typename T>
QCoro::Task<> runInto(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> state) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
        } else {
            state->value = co_await std::move(task);
        }
    } catch (...) {
        if (!state->done) state->error = std::current_exception();
    }
    state->finish();
}

void resumeLater(std::coroutine_handle<> handle);

}  // namespace detail

// Waits for `task` at most `limit`. On time-out throws TimeoutException; the
// task itself goes on running and its late result is dropped.
template <typename T>
QCoro::Task<T> withTimeout(QCoro::Task<T> task, std::chrono::milliseconds limit, Clock& clock,
                           QString what = QStringLiteral("operation")) {
    auto state = std::make_shared<detail::Outcome<T>>();
    auto timedOut = std::make_shared<bool>(false);
    auto timer = clock.schedule(limit, [state, timedOut] {
        if (state->done) return;
        *timedOut = true;
        state->finish();
    });
    detail::runInto(std::move(task), state);
    detail::OutcomeAwaiter<T> finished(state);
    co_await finished;
    timer.reset();
    if (*timedOut)
        throw TimeoutException(QStringLiteral("%1 timed out after %2 ms").arg(what).arg(limit.count()));
    if (state->error) std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>) co_return std::move(*state->value);
}

// How a long piece of work stands: a count that moves at each of its steps
// (an answer of the cloud, say) and whether it now waits on one.
struct WorkProgress {
    quint64 steps = 0;
    bool waiting = false;
};

namespace detail {

// Looks at a piece of work's progress a few times per `limit` and calls
// `onStall` once the work has waited that long without a step.
class StallWatch : public std::enable_shared_from_this<StallWatch> {
public:
    StallWatch(Clock& clock, std::chrono::milliseconds limit, std::function<WorkProgress()> progress,
               std::function<void()> onStall)
        : _clock(clock), _limit(limit), _progress(std::move(progress)), _onStall(std::move(onStall)),
          _steps(_progress().steps), _quietSince(clock.epochMicros()) {}

    void start() { arm(); }

private:
    void arm() {
        const auto look = std::max(std::chrono::milliseconds(1), _limit / 4);
        _timer = _clock.schedule(look, [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->look();
        });
    }
    void look() {
        const WorkProgress now = _progress();
        const qint64 at = _clock.epochMicros();
        if (!now.waiting || now.steps != _steps) {
            _steps = now.steps;
            _quietSince = at;
        } else if (at - _quietSince >= std::chrono::microseconds(_limit).count()) {
            _onStall();
            return;
        }
        arm();
    }

    Clock& _clock;
    std::chrono::milliseconds _limit;
    std::function<WorkProgress()> _progress;
    std::function<void()> _onStall;
    quint64 _steps;
    qint64 _quietSince;
    Clock::TimerHandle _timer;
};

}  // namespace detail

// Waits for `task` as long as it moves on: fails with TimeoutException once
// it has waited (progress().waiting) for `limit` without taking a step, so
// that long work with steady answers (a large shop's download or whole
// save) runs to its end and stalled work does not wait for ever; the time it
// spends on its own (decoding on a worker) never counts. The task itself goes
// on running and its late result is dropped.
template <typename T>
QCoro::Task<T> withStallLimit(QCoro::Task<T> task, std::chrono::milliseconds limit, Clock& clock,
                              std::function<WorkProgress()> progress, QString what = QStringLiteral("operation")) {
    auto state = std::make_shared<detail::Outcome<T>>();
    auto timedOut = std::make_shared<bool>(false);
    auto watch = std::make_shared<detail::StallWatch>(clock, limit, std::move(progress), [state, timedOut] {
        if (state->done) return;
        *timedOut = true;
        state->finish();
    });
    watch->start();
    detail::runInto(std::move(task), state);
    detail::OutcomeAwaiter<T> finished(state);
    co_await finished;
    watch.reset();
    if (*timedOut)
        throw TimeoutException(QStringLiteral("%1 had no answer for %2 ms").arg(what).arg(limit.count()));
    if (state->error) std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>) co_return std::move(*state->value);
}

// Runs asynchronous operations one at a time in the order they were asked for,
// so storage work never overlaps without any lock. A failure of one operation
// goes to its own caller and does not stop the ones queued after it.
class SerialChain {
public:
    SerialChain() : _state(std::make_shared<State>()) {}
    SerialChain(const SerialChain&) = delete;
    SerialChain& operator=(const SerialChain&) = delete;

    // `operation` is a callable returning QCoro::Task<R>; it is called when its turn comes.
    template <typename F>
    auto run(F operation) -> std::invoke_result_t<F> {
        auto state = _state;
        Turn turn(state);
        co_await turn;
        Release release(state);
        co_return co_await operation();
    }

    bool isBusy() const { return _state->busy; }

private:
    struct State {
        bool busy = false;
        std::deque<std::coroutine_handle<>> waiting;
    };
    struct Turn {
        explicit Turn(std::shared_ptr<State> s) : state(std::move(s)) {}
        std::shared_ptr<State> state;
        bool await_ready() noexcept {
            if (state->busy) return false;
            state->busy = true;
            return true;
        }
        void await_suspend(std::coroutine_handle<> h) { state->waiting.push_back(h); }
        void await_resume() noexcept {}
    };
    struct Release {
        explicit Release(std::shared_ptr<State> s) : state(std::move(s)) {}
        std::shared_ptr<State> state;
        ~Release() {
            if (state->waiting.empty()) {
                state->busy = false;
                return;
            }
            // Hand the turn straight to the next waiter (busy stays true), but
            // resume it from the event loop so a long queue never nests frames.
            auto next = state->waiting.front();
            state->waiting.pop_front();
            detail::resumeLater(next);
        }
    };
    std::shared_ptr<State> _state;
};

// Awaited, resumes the coroutine from a zero-interval timer: once the event
// loop has handled what came meanwhile, timers due then included. A long task
// on the UI thread awaits it between short slices. Awaited as a named
// variable (see OutcomeAwaiter).
struct NextTurn {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> awaiting);
    void await_resume() const noexcept {}
};

// Starts `task` without waiting for it; a failure is written to the debug log
// as "Failed to <what>: <error>" instead of being lost.
void startDetached(QCoro::Task<> task, QString what);

}  // namespace rt
