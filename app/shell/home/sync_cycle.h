#pragma once

#include "platform/runtime/lifetime.h"

#include <QCoroTask>

#include <coroutine>
#include <functional>
#include <vector>

namespace quorvel_app {

class SyncStatus;

// The retry cycle: sends what waits (when the cloud can be used); the queues
// keep their own counts, which the sync status follows. One cycle runs at a time: a
// request while one runs asks for exactly one more run afterwards. While a
// logout is signing out, no cycle starts, so nothing is sent or marked under
// a user who is leaving.
class SyncCycle {
public:
    struct Dependencies {
        SyncStatus& status;
        // Whether the cloud steps may run now (cloud ready and someone signed in).
        std::function<bool()> cloudUsable;
        // The cloud part of a cycle (the queues' replays, the core sync), run
        // only while the cloud is usable. Failures are its own to report.
        std::function<QCoro::Task<>()> cloudSteps;
    };

    explicit SyncCycle(Dependencies dependencies);

    // Starts a cycle, or asks the running one for one more run; returns at once.
    void request();
    // Runs a cycle (or joins the running one and its repeat) and completes
    // when no cycle runs any more.
    QCoro::Task<> runAndWait();
    bool isRunning() const { return _running; }

    void setLoggingOut(bool loggingOut) { _loggingOut = loggingOut; }
    bool isLoggingOut() const { return _loggingOut; }

private:
    QCoro::Task<> runLoop();
    void finish();

    struct Idle {
        SyncCycle& cycle;
        bool await_ready() const noexcept { return !cycle._running; }
        void await_suspend(std::coroutine_handle<> waiter) { cycle._waiters.push_back(waiter); }
        void await_resume() const noexcept {}
    };

    Dependencies _d;
    bool _running = false;
    bool _again = false;
    bool _loggingOut = false;
    std::vector<std::coroutine_handle<>> _waiters;
    rt::Lifetime _lifetime;
};

}  // namespace quorvel_app
