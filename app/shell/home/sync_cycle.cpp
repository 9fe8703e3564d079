/*
 * Folds overlapping sync requests into one loop. request() starts runLoop() or sets _again, which
 * the loop reads after each pass. When no pass is left, finish() clears the running state and
 * wakes the coroutines that runAndWait() parked in _waiters.
 */
#include "app/shell/home/sync_cycle.h"

#include "app/state/sync_status.h"
#include "platform/runtime/async.h"
#include "platform/runtime/logger.h"

namespace quorvel_app {

SyncCycle::SyncCycle(Dependencies dependencies) : _d(std::move(dependencies)) {}

void SyncCycle::request() {
    if (_loggingOut) return;
    if (_running) {
        _again = true;
        return;
    }
    rt::startDetached(runLoop(), QStringLiteral("run the sync retry cycle"));
}

QCoro::Task<> SyncCycle::runAndWait() {
    // A QCoro task starts eagerly, so _running is already set when Idle tests it, unless the cycle
    // has finished or a logout kept it from starting.
    request();
    Idle idle{*this};
    co_await idle;
}

void SyncCycle::finish() {
    _running = false;
    _d.status.setSyncing(false);
    // Resumed from the event loop, so a waiter never runs inside this frame.
    for (std::coroutine_handle<> waiter : std::exchange(_waiters, {})) rt::detail::resumeLater(waiter);
}

QCoro::Task<> SyncCycle::runLoop() {
    const rt::LifetimeToken alive = _lifetime.token();
    _running = true;
    _d.status.setSyncing(true);
    do {
        // Cleared before the steps, so a request arriving while they are awaited survives until
        // the loop condition.
        _again = false;
        if (_loggingOut) break;
        if (_d.cloudUsable && _d.cloudUsable()) {
            try {
                auto steps = _d.cloudSteps();
                co_await std::move(steps);
            } catch (const std::exception& error) {
                rt::logFailure(QStringLiteral("send the waiting changes"), error);
            }
            // The owner may be gone after the await; the token is a local of the coroutine, so
            // this test touches no member.
            if (!alive) co_return;
        }
    } while (_again && !_loggingOut);
    finish();
}

}  // namespace quorvel_app
