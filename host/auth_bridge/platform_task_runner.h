#pragma once

// Carries work from any thread (the SDK's completion and listener threads) to
// the platform thread through a hidden message window: a mutex-guarded queue,
// one window message per task, and an alive flag that the bridge clears when
// it goes, after which posted work is dropped.

#include "platform/windows/posted_queue.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace auth_bridge {

// The window message that tells the dispatcher window to run the queue.
inline constexpr quint32 kDispatcherRunTasksMessage = 0xC641;

class PlatformTaskRunner {
public:
    using Task = std::function<void()>;

    // Creates the runner with its dispatcher window; call on the platform thread.
    static std::shared_ptr<PlatformTaskRunner> create();
    ~PlatformTaskRunner();
    PlatformTaskRunner(const PlatformTaskRunner&) = delete;
    PlatformTaskRunner& operator=(const PlatformTaskRunner&) = delete;

    // From any thread: `task` runs once on the platform thread after every
    // task posted before it, unless the runner is stopped first, in which
    // case it is dropped. Traces "dispatcher post" for every task.
    void postTask(Task task);

    // Runs every task queued now (the dispatcher window's procedure, on the
    // platform thread). Traces "dispatcher drain" once it has taken them.
    void drainTasks();

    // The bridge is going: accept no more work and drop what is queued.
    void stop();
    bool isAlive() const;

private:
    PlatformTaskRunner() = default;

    // Written once at creation, read by any thread afterwards.
    windows_services::MessageWindow::Handle _window;
    windows_services::MessageWindow* _windowObject = nullptr;

    mutable std::mutex _mutex;  // guards _tasks and _alive only
    std::deque<Task> _tasks;
    bool _alive = true;
};

}  // namespace auth_bridge
