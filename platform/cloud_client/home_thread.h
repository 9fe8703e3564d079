#pragma once

// Internal to the cloud clients: moving completions and events back to the
// thread that asked for them (the app's thread), whatever thread the delegate
// finishes on.

#include "platform/cloud_client/firestore_delegate.h"

#include <QCoroTask>
#include <QObject>
#include <QThread>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace cloud_client::detail {

// Awaiting a ResumeOn{context} continues on the thread of `context` (at once
// when already there).
struct ResumeOn {
    QObject* context;
    bool await_ready() const noexcept { return QThread::currentThread() == context->thread(); }
    void await_suspend(std::coroutine_handle<> handle) const {
        QMetaObject::invokeMethod(context, [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}
};

// Awaiting a QueuedOn{context} continues on the thread of `context` after
// whatever is already queued there, even when already on that thread.
struct QueuedOn {
    QObject* context;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const {
        QMetaObject::invokeMethod(context, [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}
};

// Awaits `task` and goes on (with its result or its failure) on the thread
// that called this.
template <typename T>
QCoro::Task<T> onCallerThread(QCoro::Task<T> task) {
    auto context = std::make_unique<QObject>();
    std::exception_ptr error;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> result{};
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
        } else {
            result.emplace(co_await std::move(task));
        }
    } catch (...) {
        error = std::current_exception();
    }
    ResumeOn back{context.get()};
    co_await back;
    if (error) std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>) co_return std::move(*result);
}

// A one-shot completion awaited by one coroutine on one thread.
struct Completion {
    bool done = false;
    std::exception_ptr error;
    std::coroutine_handle<> waiter;

    void finish(std::exception_ptr failure = nullptr) {
        if (done) return;
        done = true;
        error = std::move(failure);
        if (auto handle = std::exchange(waiter, {})) handle.resume();
    }

    struct Awaiter {
        Completion* completion;
        bool await_ready() const noexcept { return completion->done; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { completion->waiter = handle; }
        void await_resume() const noexcept {}
    };
    Awaiter operator co_await() { return Awaiter{this}; }
};

// The app-thread end of a live listen. Delegate callbacks (any thread) hand
// their events to post(); they run on the thread that created the relay while
// the listen is active. cancel() stops delivery at once and ends the
// delegate's listen.
struct ListenRelay : std::enable_shared_from_this<ListenRelay> {
    static std::shared_ptr<ListenRelay> create();
    ~ListenRelay();

    void setHandle(std::unique_ptr<ListenHandle> handle);
    // What the deliveries need (the app's callbacks); kept while the listen is
    // active, so that delegate sinks can hold it weakly and a sink a delegate
    // keeps too long holds nothing of the app alive.
    void setPayload(std::shared_ptr<void> payload);
    void post(std::function<void()> deliver);
    void cancel();
    bool isActive() const;

private:
    ListenRelay() = default;
    mutable std::mutex _mutex;
    QObject* _context = nullptr;  // lives on the home thread
    bool _active = true;
    std::unique_ptr<ListenHandle> _handle;
    std::shared_ptr<void> _payload;
};

}  // namespace cloud_client::detail
