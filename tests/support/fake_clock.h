#pragma once

#include "platform/runtime/clock.h"

#include <map>
#include <optional>

namespace testing_support {

// A clock that stands still until the test advances it. Timers fire in time
// order during advance(), on the calling thread.
class FakeClock final : public rt::Clock {
public:
    explicit FakeClock(qint64 epochMicros = 1'700'000'000'000'000) : _now(epochMicros) {}

    qint64 epochMicros() const override { return _now; }
    TimerHandle schedule(std::chrono::milliseconds delay, std::function<void()> callback) override;

    void setNow(const rt::DateTime& value) { _now = value.microsecondsSinceEpoch(); }
    // Moves time forward, firing every timer that falls due, in order.
    void advance(std::chrono::milliseconds step);
    int pendingTimers() const;
    // How long until the earliest live timer falls due; none without timers.
    std::optional<std::chrono::milliseconds> nextDueIn() const;

private:
    struct Timer {
        std::function<void()> callback;
        bool cancelled = false;
    };
    qint64 _now;
    quint64 _sequence = 0;
    std::multimap<std::pair<qint64, quint64>, std::weak_ptr<Timer>> _timers;
};

}  // namespace testing_support
