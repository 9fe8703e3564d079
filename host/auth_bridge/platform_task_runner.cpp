#include "host/auth_bridge/platform_task_runner.h"

#include "host/auth_bridge/trace_log.h"

namespace auth_bridge {

std::shared_ptr<PlatformTaskRunner> PlatformTaskRunner::create() {
    std::shared_ptr<PlatformTaskRunner> runner(new PlatformTaskRunner);
    // The window procedure holds the runner weakly: a message that arrives
    // after the runner is gone finds nothing to drain.
    auto* window = new windows_services::MessageWindow(
        [weak = std::weak_ptr<PlatformTaskRunner>(runner)](quint32 message, quintptr, qintptr) {
            if (message != kDispatcherRunTasksMessage) return;
            const auto self = weak.lock();
            if (!self) return;
            self->drainTasks();
        });
    runner->_windowObject = window;
    runner->_window = window->handle();
    return runner;
}

PlatformTaskRunner::~PlatformTaskRunner() {
    // The last holder may be a completion on an SDK thread, or a drain that
    // runs inside the window's own procedure: the window goes later, on the
    // platform thread.
    if (_windowObject) _windowObject->deleteLater();
}

void PlatformTaskRunner::postTask(Task task) {
    traceLog(QStringLiteral("dispatcher post"));
    {
        std::unique_lock lock(_mutex);
        if (!_alive) {
            lock.unlock();
            task = nullptr;  // dropped without running, outside the lock
            return;
        }
        _tasks.push_back(std::move(task));
    }
    _window.post(kDispatcherRunTasksMessage);
}

void PlatformTaskRunner::drainTasks() {
    std::deque<Task> batch;
    {
        std::lock_guard lock(_mutex);
        batch.swap(_tasks);
    }
    // Traced once the batch is taken: every task it runs was posted (and
    // traced) before this line.
    traceLog(QStringLiteral("dispatcher drain"));
    // One message per task but one drain per message: a later message may
    // find the queue empty already.
    while (!batch.empty()) {
        Task task = std::move(batch.front());
        batch.pop_front();
        if (task) task();
    }
}

void PlatformTaskRunner::stop() {
    std::deque<Task> dropped;
    {
        std::lock_guard lock(_mutex);
        _alive = false;
        dropped.swap(_tasks);
    }
    // `dropped` is destroyed here, outside the lock, without running.
}

bool PlatformTaskRunner::isAlive() const {
    std::lock_guard lock(_mutex);
    return _alive;
}

}  // namespace auth_bridge
