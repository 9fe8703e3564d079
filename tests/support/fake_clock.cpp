/*
 * Runs timers from a map ordered by due time and then by scheduling order, holding them weakly so
 * that dropping the last handle from schedule() cancels the timer.
 */
#include "tests/support/fake_clock.h"

namespace testing_support {

rt::Clock::TimerHandle FakeClock::schedule(std::chrono::milliseconds delay, std::function<void()> callback) {
    auto timer = std::make_shared<Timer>(Timer{std::move(callback)});
    const qint64 due = _now + std::chrono::duration_cast<std::chrono::microseconds>(delay).count();
    _timers.emplace(std::make_pair(due, _sequence++), timer);
    return timer;
}

void FakeClock::advance(std::chrono::milliseconds step) {
    const qint64 target = _now + std::chrono::duration_cast<std::chrono::microseconds>(step).count();
    while (!_timers.empty() && _timers.begin()->first.first <= target) {
        auto it = _timers.begin();
        // A callback sees its own due time as now; the max keeps time from running back when
        // setNow() has already passed that time.
        _now = std::max(_now, it->first.first);
        auto timer = it->second.lock();
        // Erased before the callback runs, so the callback may schedule timers itself; one due by
        // target still fires in this same advance().
        _timers.erase(it);
        if (timer) {
            auto callback = std::move(timer->callback);
            if (callback) callback();
        }
    }
    _now = target;
}

int FakeClock::pendingTimers() const {
    int count = 0;
    for (const auto& [due, timer] : _timers)
        if (!timer.expired()) ++count;
    return count;
}

std::optional<std::chrono::milliseconds> FakeClock::nextDueIn() const {
    for (const auto& [due, timer] : _timers)
        if (!timer.expired()) return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::microseconds(due.first - _now));
    return std::nullopt;
}

}  // namespace testing_support
