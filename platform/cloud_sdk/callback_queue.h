#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace cloud_sdk::detail {

// Counts the work of one database that has not finished yet (queued operations,
// running transactions, callbacks), so tests can wait until all of it is done.
class WorkCounter {
public:
    void add();
    void done();
    bool waitIdle(std::chrono::milliseconds timeout);

private:
    std::mutex _mutex;
    std::condition_variable _idle;
    long _pending = 0;
};

// Scoped add()/done().
class WorkToken {
public:
    explicit WorkToken(std::shared_ptr<WorkCounter> counter) : _counter(std::move(counter)) {
        if (_counter) _counter->add();
    }
    WorkToken(WorkToken&& other) noexcept : _counter(std::move(other._counter)) {}
    WorkToken(const WorkToken&) = delete;
    WorkToken& operator=(const WorkToken&) = delete;
    WorkToken& operator=(WorkToken&&) = delete;
    ~WorkToken() {
        if (_counter) _counter->done();
    }

private:
    std::shared_ptr<WorkCounter> _counter;
};

// One thread that runs posted tasks in order. Listener and completion callbacks
// of a database run here, so they never run on the caller's thread and never
// block the database thread.
class CallbackQueue : public std::enable_shared_from_this<CallbackQueue> {
public:
    static std::shared_ptr<CallbackQueue> create(std::shared_ptr<WorkCounter> counter);
    ~CallbackQueue();

    void post(std::function<void()> task);
    // Runs what is queued, then ends the thread (joined unless called from it).
    void stop();
    bool isCurrentThread() const { return std::this_thread::get_id() == _threadId; }

private:
    explicit CallbackQueue(std::shared_ptr<WorkCounter> counter) : _counter(std::move(counter)) {}
    static void run(std::shared_ptr<CallbackQueue> self);

    std::shared_ptr<WorkCounter> _counter;
    std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<std::function<void()>> _tasks;
    bool _stopping = false;
    std::thread _thread;
    std::thread::id _threadId;
};

// The queue for futures that belong to no database (invalid queries and the like).
std::shared_ptr<CallbackQueue> fallbackQueue();

}  // namespace cloud_sdk::detail
