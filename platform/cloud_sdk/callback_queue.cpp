/*
 * Runs posted callbacks one at a time on a dedicated thread and counts unfinished work so that
 * others can wait for it to reach zero. A task is counted when posted and counted off after it has
 * run and been released. The thread shares ownership of its queue, so dropping the outside
 * references does not end it; stop() does, once the queued tasks have run.
 */
#include "platform/cloud_sdk/callback_queue.h"

#include "platform/cloud_sdk/future.h"
#include "platform/runtime/logger.h"

namespace cloud_sdk::detail {

void WorkCounter::add() {
    std::lock_guard lock(_mutex);
    ++_pending;
}

void WorkCounter::done() {
    bool idle;
    {
        std::lock_guard lock(_mutex);
        idle = --_pending == 0;
    }
    if (idle) _idle.notify_all();
}

bool WorkCounter::waitIdle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(_mutex);
    return _idle.wait_for(lock, timeout, [&] { return _pending == 0; });
}

std::shared_ptr<CallbackQueue> CallbackQueue::create(std::shared_ptr<WorkCounter> counter) {
    std::shared_ptr<CallbackQueue> queue(new CallbackQueue(std::move(counter)));
    // Held until the thread id is stored: run() takes the same lock first, so no task can call
    // isCurrentThread() before the id is there.
    std::lock_guard lock(queue->_mutex);
    queue->_thread = std::thread(&CallbackQueue::run, queue);
    queue->_threadId = queue->_thread.get_id();
    return queue;
}

CallbackQueue::~CallbackQueue() {
    // The last owner may be the queue's own thread as it finishes.
    if (_thread.joinable()) {
        // A thread cannot join itself, so in that case it is let go to finish alone.
        if (std::this_thread::get_id() == _thread.get_id())
            _thread.detach();
        else
            _thread.join();
    }
}

void CallbackQueue::post(std::function<void()> task) {
    // Counted before the task is queued; otherwise the thread could finish it and call done()
    // before its add().
    if (_counter) _counter->add();
    {
        std::lock_guard lock(_mutex);
        _tasks.push_back(std::move(task));
    }
    _wake.notify_one();
}

void CallbackQueue::stop() {
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _wake.notify_one();
    // A callback may call stop() itself; the thread then ends after the current task and the
    // queued ones, without a join.
    if (!isCurrentThread() && _thread.joinable()) _thread.join();
}

void CallbackQueue::run(std::shared_ptr<CallbackQueue> self) {
    {
        // Wait until create() has stored the thread id.
        std::lock_guard lock(self->_mutex);
    }
    while (true) {
        std::function<void()> task;
        {
            std::unique_lock lock(self->_mutex);
            self->_wake.wait(lock, [&] { return self->_stopping || !self->_tasks.empty(); });
            // Reached with an empty queue only when stopping, so tasks queued before stop() still
            // run.
            if (self->_tasks.empty()) break;
            task = std::move(self->_tasks.front());
            self->_tasks.pop_front();
        }
        try {
            task();
        } catch (const std::exception& error) {
            rt::logFailure(QStringLiteral("run a cloud SDK callback"), error);
        } catch (...) {
            rt::logDebug(QStringLiteral("Failed to run a cloud SDK callback: unknown exception"));
        }
        task = nullptr;  // release what the task held before the work counts as done
        if (self->_counter) self->_counter->done();
    }
    auto counter = self->_counter;
    // May drop the last reference and run the destructor on this very thread, so nothing after it
    // may touch the queue.
    self.reset();
}

std::shared_ptr<CallbackQueue> fallbackQueue() {
    // The pointer is never deleted, so the queue is not torn down at program exit while callbacks
    // may still use it.
    static auto* queue = new std::shared_ptr<CallbackQueue>(CallbackQueue::create(nullptr));
    return *queue;
}

void postCallback(const std::shared_ptr<CallbackQueue>& queue, std::function<void()> task) {
    (queue ? queue : fallbackQueue())->post(std::move(task));
}

}  // namespace cloud_sdk::detail
