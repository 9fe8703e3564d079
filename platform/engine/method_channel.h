#pragma once

#include "platform/engine/binary_messenger.h"
#include "platform/engine/standard_codec.h"
#include "platform/runtime/errors.h"

#include <QCoroTask>

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>

namespace engine {

// The other side answered a method call with an error envelope.
class PlatformException : public rt::Error {
public:
    explicit PlatformException(MethodError error)
        : rt::Error(error.message.isEmpty() ? error.code : error.code + QStringLiteral(": ") + error.message),
          _error(std::move(error)) {}
    const QString& code() const { return _error.code; }
    const QString& errorMessage() const { return _error.message; }
    const EncodableValue& details() const { return _error.details; }
    const MethodError& error() const { return _error; }

private:
    MethodError _error;
};

// Nobody answered a method call: no handler on the channel, the handler did
// not implement the method, or the reply could not be read.
class MissingPluginException : public rt::Error {
public:
    using rt::Error::Error;
};

// The answer handle of one method call, handed to the channel's handler.
// Cheap to copy; the first answer wins, from any thread. Dropping every copy
// unanswered answers "not implemented".
class MethodResult {
public:
    MethodResult() = default;
    MethodResult(ReplyHandle reply, StandardMethodCodec codec) : _reply(std::move(reply)), _codec(std::move(codec)) {}

    void success(const EncodableValue& result = {}) const;
    void error(const QString& code, const QString& message = {}, const EncodableValue& details = {}) const;
    void notImplemented() const;
    // Passes on a response received from elsewhere.
    void respond(const MethodResponse& response) const;
    bool answered() const { return _reply.answered(); }

private:
    ReplyHandle _reply;
    StandardMethodCodec _codec;
};

using MethodCallHandler = std::function<void(const MethodCall& call, MethodResult result)>;
using MethodResponseCallback = std::function<void(const MethodResponse& response)>;

// Named method calls over a messenger. The channel object is a light handle:
// handlers live in the messenger, so the object may be dropped after setting one.
class MethodChannel {
public:
    MethodChannel(BinaryMessenger& messenger, QString name, StandardMethodCodec codec = StandardMethodCodec());

    const QString& name() const { return _name; }
    BinaryMessenger& messenger() const { return *_messenger; }
    const StandardMethodCodec& codec() const { return _codec; }

    // Installs the handler of calls arriving on this channel; an empty one
    // removes it. A call that cannot be decoded is answered "not implemented".
    void setMethodCallHandler(MethodCallHandler handler) const;

    // Sends a call; `callback`, when given, gets the response on this thread.
    // An unreadable reply reaches it as not implemented.
    void invokeMethod(const QString& method, const EncodableValue& arguments = {},
                      MethodResponseCallback callback = {}) const;

    // The awaitable form: the result, or PlatformException for an error
    // response, MissingPluginException when nobody answered.
    QCoro::Task<EncodableValue> call(QString method, EncodableValue arguments = {}) const;

private:
    BinaryMessenger* _messenger;
    QString _name;
    StandardMethodCodec _codec;
};

namespace detail {

// Suspends a coroutine until a callback delivers a value (on the event loop).
template <typename T>
class CallbackAwaitable {
public:
    CallbackAwaitable() : _state(std::make_shared<State>()) {}

    // The callback to hand out; it may run at most once.
    std::function<void(T)> resolver() const {
        return [state = _state](T value) {
            if (state->value) return;
            state->value = std::move(value);
            if (auto h = std::exchange(state->waiter, {})) h.resume();
        };
    }

    bool await_ready() const noexcept { return _state->value.has_value(); }
    void await_suspend(std::coroutine_handle<> h) noexcept { _state->waiter = h; }
    T await_resume() { return std::move(*_state->value); }

private:
    struct State {
        std::optional<T> value;
        std::coroutine_handle<> waiter;
    };
    std::shared_ptr<State> _state;
};

}  // namespace detail

}  // namespace engine
