#include "tests/support/fake_clock.h"

#include <gtest/gtest.h>

#include <vector>

using namespace std::chrono_literals;
using rt::Clock;
using testing_support::FakeClock;

// Every timer-driven test relies on these: due order, ties in scheduling
// order, the clock reading the due time inside a callback, timers scheduled by
// a callback firing within the same advance, and dropped handles never firing.
TEST(FakeClock, FiresDueTimersInOrderAtTheirOwnTime) {
    FakeClock clock(1'000'000);
    std::vector<std::pair<int, qint64>> fired;
    auto record = [&](int id) { return [&, id] { fired.emplace_back(id, clock.epochMicros()); }; };

    auto late = clock.schedule(30ms, record(3));
    auto tieA = clock.schedule(10ms, record(1));
    auto tieB = clock.schedule(10ms, record(2));
    Clock::TimerHandle inner;
    auto chained = clock.schedule(5ms, [&] {
        fired.emplace_back(0, clock.epochMicros());
        inner = clock.schedule(10ms, record(5));
    });
    auto cancelled = clock.schedule(1ms, record(99));
    cancelled.reset();
    auto beyond = clock.schedule(31ms, record(4));

    clock.advance(30ms);
    const std::vector<std::pair<int, qint64>> expected{
        {0, 1'005'000}, {1, 1'010'000}, {2, 1'010'000}, {5, 1'015'000}, {3, 1'030'000}};
    EXPECT_EQ(fired, expected);
    EXPECT_EQ(clock.epochMicros(), 1'030'000);
    EXPECT_EQ(clock.pendingTimers(), 1);
    clock.advance(1ms);
    EXPECT_EQ(fired.back().first, 4);
}
