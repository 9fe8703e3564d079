#pragma once

#include "platform/runtime/date_time.h"

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>

namespace rt {

// The source of "now" and of timers. Everything that reads the time or waits
// takes a Clock, so tests can pin and advance time (tests/support FakeClock).
class Clock {
public:
    virtual ~Clock() = default;

    virtual qint64 epochMicros() const = 0;
    DateTime now() const { return DateTime::local(epochMicros()); }
    DateTime nowUtc() const { return DateTime::utc(epochMicros()); }

    // Calls `callback` once, on the calling thread's event loop, after `delay`.
    // Dropping the returned handle cancels a callback that has not run yet.
    using TimerHandle = std::shared_ptr<void>;
    [[nodiscard]] virtual TimerHandle schedule(std::chrono::milliseconds delay, std::function<void()> callback) = 0;

    // Resumes after `delay`.
    QCoro::Task<> sleep(std::chrono::milliseconds delay);
};

// Wall-clock time and QTimer-based timers.
class SystemClock final : public Clock {
public:
    qint64 epochMicros() const override;
    TimerHandle schedule(std::chrono::milliseconds delay, std::function<void()> callback) override;
};

}  // namespace rt
