#pragma once

#include "platform/engine/binary_messenger.h"
#include "platform/engine/standard_codec.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace engine {

// Where a stream's events go. Safe to call from any thread. After
// endOfStream (or once the listener has cancelled) events are dropped.
// A sink must not be used once its engine has shut down: the engine releases
// its plugins (which hold the sinks) before its channels.
class EventSink {
public:
    EventSink(BinaryMessenger& messenger, QString channel, StandardMethodCodec codec,
              std::shared_ptr<std::atomic<bool>> active);

    void success(const EncodableValue& event = {});
    // success() in two steps, for a producer that encodes a large event on
    // its own thread and sends it from another: the event's envelope, then
    // sending it.
    QByteArray encodeSuccess(const EncodableValue& event) const;
    void successEncoded(const QByteArray& envelope);
    void error(const QString& code, const QString& message = {}, const EncodableValue& details = {});
    void endOfStream();

private:
    BinaryMessenger* _messenger;
    QString _channel;
    StandardMethodCodec _codec;
    std::shared_ptr<std::atomic<bool>> _active;
};

// The producing side of an event channel.
class StreamHandler {
public:
    virtual ~StreamHandler() = default;
    // A listener arrived; keep the sink for as long as events flow. An error
    // refuses the listener.
    virtual std::optional<MethodError> onListen(const EncodableValue& arguments, std::unique_ptr<EventSink> events) = 0;
    // The listener left.
    virtual std::optional<MethodError> onCancel(const EncodableValue& arguments) = 0;
};

// A StreamHandler made of two functions.
class StreamHandlerFunctions : public StreamHandler {
public:
    using ListenFunction = std::function<std::optional<MethodError>(const EncodableValue&, std::unique_ptr<EventSink>)>;
    using CancelFunction = std::function<std::optional<MethodError>(const EncodableValue&)>;
    StreamHandlerFunctions(ListenFunction listen, CancelFunction cancel)
        : _listen(std::move(listen)), _cancel(std::move(cancel)) {}
    std::optional<MethodError> onListen(const EncodableValue& arguments, std::unique_ptr<EventSink> events) override {
        return _listen ? _listen(arguments, std::move(events)) : std::nullopt;
    }
    std::optional<MethodError> onCancel(const EncodableValue& arguments) override {
        return _cancel ? _cancel(arguments) : std::nullopt;
    }

private:
    ListenFunction _listen;
    CancelFunction _cancel;
};

struct EventCallbacks {
    std::function<void(const EncodableValue& event)> onEvent;
    std::function<void(const MethodError& error)> onError;  // also a refused listen
    std::function<void()> onDone;
};

// A running listen. Cancelling (or destroying it) tells the producing side
// "cancel" and stops the callbacks.
class EventSubscription {
public:
    EventSubscription() = default;
    EventSubscription(EventSubscription&&) noexcept = default;
    EventSubscription& operator=(EventSubscription&& other) noexcept;
    ~EventSubscription() { cancel(); }

    void cancel();
    bool isActive() const { return _state && _state->active; }

private:
    friend class EventChannel;
    struct State {
        BinaryMessenger* messenger = nullptr;
        QString channel;
        StandardMethodCodec codec;
        bool active = true;
    };
    explicit EventSubscription(std::shared_ptr<State> state) : _state(std::move(state)) {}
    std::shared_ptr<State> _state;
};

// A stream of events over a messenger. The listening side sends the method
// call "listen" (then "cancel"); the producing side sends each event as a
// success envelope, an error as an error envelope, and the end of the stream
// as an empty message, all on the same channel name.
class EventChannel {
public:
    EventChannel(BinaryMessenger& messenger, QString name, StandardMethodCodec codec = StandardMethodCodec());

    const QString& name() const { return _name; }

    // Producing side. A second "listen" while one is active cancels the first.
    void setStreamHandler(std::shared_ptr<StreamHandler> handler) const;

    // Listening side (one listen per channel name and messenger at a time).
    EventSubscription listen(const EncodableValue& arguments, EventCallbacks callbacks) const;

    // Listening side for a listener that reads its events elsewhere (a large
    // event is slow to decode): each message of the stream as it came, in
    // order, to be read with the codec's decodeEnvelope. An empty message is
    // the end of the stream; nothing follows it. `onRefused` hears a listen
    // that the producing side refused.
    EventSubscription listenToMessages(const EncodableValue& arguments,
                                       std::function<void(const QByteArray& message)> onMessage,
                                       std::function<void(const MethodError& error)> onRefused) const;

private:
    BinaryMessenger* _messenger;
    QString _name;
    StandardMethodCodec _codec;
};

}  // namespace engine
