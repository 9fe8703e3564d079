/*
 * Carries work and stream events from other threads to the thread that created the runner. A
 * posted task runs at once on that thread; from elsewhere it goes into a locked queue, and a
 * window message makes drainTasks run it. The send and end functions wrap each delivery in such a
 * task and check the shared stream state only when the task runs, so an event queued before the
 * stream ended is still dropped.
 */
#include "host/firestore_bridge/firestore_task_runner.h"

namespace firestore_bridge {

FirestoreTaskRunner::FirestoreTaskRunner() : _platformThread(QThread::currentThread()), _window(nullptr) {}

std::shared_ptr<FirestoreTaskRunner> FirestoreTaskRunner::create() {
    std::shared_ptr<FirestoreTaskRunner> runner(new FirestoreTaskRunner());
    // Created after the shared pointer because the callback needs a weak reference to the runner.
    // A strong one would let the window keep its own owner alive, and the destructor would never
    // run.
    runner->_window = new windows_services::MessageWindow(
        [weak = std::weak_ptr<FirestoreTaskRunner>(runner)](quint32 message, quintptr, qintptr) {
            if (message != kFirestoreRunTasksMessage) return;
            if (auto self = weak.lock()) self->drainTasks();
        });
    runner->_handle = runner->_window->handle();
    return runner;
}

FirestoreTaskRunner::~FirestoreTaskRunner() {
    // The last owner may be an SDK thread, or the window's own procedure: the
    // window goes on the platform thread once the current event is done.
    _window->deleteLater();
}

void FirestoreTaskRunner::postTask(std::function<void()> task) {
    if (!task) return;
    if (onPlatformThread()) {
        task();
        return;
    }
    {
        std::lock_guard lock(_mutex);
        _tasks.push_back(std::move(task));
    }
    if (!_handle.post(kFirestoreRunTasksMessage)) {
        // Declared before the lock, so the dropped tasks and their captures are destroyed after
        // the mutex is released.
        std::deque<std::function<void()>> dropped;
        std::lock_guard lock(_mutex);
        dropped.swap(_tasks);
    }
}

void FirestoreTaskRunner::drainTasks() {
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(_mutex);
        // Swapping lets the tasks run unlocked, so they may post. With three tasks and three
        // messages waiting, the first drain runs all three and the later ones find an empty queue.
        batch.swap(_tasks);
    }
    for (auto& task : batch) task();
}

void EventSinkState::silence() {
    std::lock_guard lock(mutex);
    active = false;
}

void sendEvent(const std::shared_ptr<EventSinkState>& state, engine::EncodableValue value) {
    if (!state || !state->sink) return;
    // A whole collection takes long to encode and to free: here, on the
    // cloud's listener thread, not on the platform thread (the GUI's).
    QByteArray envelope = state->sink->encodeSuccess(value);
    value = engine::EncodableValue();
    state->runner->postTask([state, envelope = std::move(envelope)] {
        std::lock_guard lock(state->mutex);
        if (state->active && state->sink) state->sink->successEncoded(envelope);
    });
}

void sendError(const std::shared_ptr<EventSinkState>& state, QString code, QString message,
               engine::EncodableValue details, bool endOfStream) {
    if (!state) return;
    state->runner->postTask([state, code = std::move(code), message = std::move(message), details = std::move(details),
                             endOfStream] {
        std::lock_guard lock(state->mutex);
        if (!state->active || !state->sink) return;
        state->sink->error(code, message, details);
        if (endOfStream) {
            state->sink->endOfStream();
            // Whatever is delivered later, such as a second end, now stops at the check above.
            state->active = false;
        }
    });
}

void endStream(const std::shared_ptr<EventSinkState>& state) {
    if (!state) return;
    state->runner->postTask([state] {
        std::lock_guard lock(state->mutex);
        if (!state->active || !state->sink) return;
        state->sink->endOfStream();
        state->active = false;
    });
}

}  // namespace firestore_bridge
