#pragma once

#include "platform/cloud_sdk/errors.h"

#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace cloud_sdk {

enum class FutureStatus { Pending, Complete, Invalid };

namespace detail {

// A thread of the SDK that runs callbacks one after another (see callback_queue.h).
class CallbackQueue;
// Queues `task` on `queue`; on the shared fallback queue when `queue` is null.
void postCallback(const std::shared_ptr<CallbackQueue>& queue, std::function<void()> task);

template <typename T>
using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

template <typename T>
struct FutureState {
    std::mutex mutex;
    std::condition_variable finished;
    bool complete = false;
    ErrorCode error = ErrorCode::Ok;
    QString message;
    std::optional<Stored<T>> result;
    std::vector<std::function<void()>> callbacks;  // waiting for completion
    std::shared_ptr<CallbackQueue> queue;          // where callbacks run
};

}  // namespace detail

// The result of an SDK operation that finishes later. Copies share one state.
// Completion callbacks run on an SDK thread, never inside the call that
// registers them (even when the future is already complete).
template <typename T>
class Future {
public:
    Future() = default;  // an invalid future: never completes
    explicit Future(std::shared_ptr<detail::FutureState<T>> state) : _state(std::move(state)) {}

    FutureStatus status() const {
        if (!_state) return FutureStatus::Invalid;
        std::lock_guard lock(_state->mutex);
        return _state->complete ? FutureStatus::Complete : FutureStatus::Pending;
    }
    bool isComplete() const { return status() == FutureStatus::Complete; }

    // Ok while pending or on success.
    ErrorCode errorCode() const {
        if (!_state) return ErrorCode::Ok;
        std::lock_guard lock(_state->mutex);
        return _state->error;
    }
    int error() const { return static_cast<int>(errorCode()); }
    QString errorMessage() const {
        if (!_state) return {};
        std::lock_guard lock(_state->mutex);
        return _state->message;
    }

    // The value once complete without error, else nullptr.
    template <typename U = T>
        requires(!std::is_void_v<U>)
    const U* result() const {
        if (!_state) return nullptr;
        std::lock_guard lock(_state->mutex);
        return _state->complete && _state->error == ErrorCode::Ok && _state->result ? &*_state->result : nullptr;
    }

    // Adds a callback that runs once, on an SDK thread, after completion.
    void onCompletion(std::function<void(const Future<T>&)> callback) const {
        if (!_state || !callback) return;
        Future<T> self = *this;
        auto task = [self, callback = std::move(callback)] { callback(self); };
        std::unique_lock lock(_state->mutex);
        if (!_state->complete) {
            _state->callbacks.push_back(std::move(task));
            return;
        }
        auto queue = _state->queue;
        lock.unlock();
        detail::postCallback(queue, std::move(task));
    }

    // Blocks until complete or until `timeout` passes; true when complete.
    // Never call it from a completion callback of the same database.
    bool wait(std::chrono::milliseconds timeout = std::chrono::milliseconds::max()) const {
        if (!_state) return false;
        std::unique_lock lock(_state->mutex);
        if (timeout == std::chrono::milliseconds::max()) {
            _state->finished.wait(lock, [&] { return _state->complete; });
            return true;
        }
        return _state->finished.wait_for(lock, timeout, [&] { return _state->complete; });
    }

private:
    std::shared_ptr<detail::FutureState<T>> _state;
};

namespace detail {

// The completing side of a Future. Completing twice keeps the first outcome.
template <typename T>
class Promise {
public:
    explicit Promise(std::shared_ptr<CallbackQueue> queue) : _state(std::make_shared<FutureState<T>>()) {
        _state->queue = std::move(queue);
    }

    Future<T> future() const { return Future<T>(_state); }

    template <typename... A>
    void succeed(A&&... value) const {
        finish(ErrorCode::Ok, {}, Stored<T>(std::forward<A>(value)...));
    }
    void fail(ErrorCode code, QString message = QString()) const {
        if (message.isEmpty()) message = errorCodeMessage(code);
        finish(code, std::move(message), std::nullopt);
    }

private:
    void finish(ErrorCode code, QString message, std::optional<Stored<T>> value) const {
        std::vector<std::function<void()>> callbacks;
        {
            std::lock_guard lock(_state->mutex);
            if (_state->complete) return;
            _state->complete = true;
            _state->error = code;
            _state->message = std::move(message);
            _state->result = std::move(value);
            callbacks.swap(_state->callbacks);
        }
        _state->finished.notify_all();
        for (auto& callback : callbacks) postCallback(_state->queue, std::move(callback));
    }

    std::shared_ptr<FutureState<T>> _state;
};

}  // namespace detail

}  // namespace cloud_sdk
