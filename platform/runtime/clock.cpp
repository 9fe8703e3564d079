/*
 * Implements sleeping on top of whatever timer a clock schedules, and the system clock's time and
 * Qt timers.
 */
#include "platform/runtime/clock.h"

#include "platform/runtime/async.h"

#include <QTimer>

#include <chrono>

namespace rt {

QCoro::Task<> Clock::sleep(std::chrono::milliseconds delay) {
    auto state = std::make_shared<detail::Outcome<void>>();
    // The handle stays in the coroutine's frame until the wait ends; dropping it earlier would
    // cancel the callback and leave the coroutine suspended.
    auto timer = schedule(delay, [state] { state->finish(); });
    detail::OutcomeAwaiter<void> finished(state);
    co_await finished;
}

qint64 SystemClock::epochMicros() const {
    // Microseconds as the system keeps them: ids and ordering within one
    // millisecond rely on it.
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

Clock::TimerHandle SystemClock::schedule(std::chrono::milliseconds delay, std::function<void()> callback) {
    auto timer = std::make_shared<QTimer>();
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    // The returned handle owns the timer, so releasing it destroys the timer and its connection
    // with it.
    QObject::connect(timer.get(), &QTimer::timeout, timer.get(), std::move(callback));
    timer->start(delay);
    return timer;
}

}  // namespace rt
