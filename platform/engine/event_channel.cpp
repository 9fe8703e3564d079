/*
 * Carries a stream of events over one messenger channel and holds both ends of it. The listening
 * end installs a message handler, then sends the call "listen"; the producing end passes that call
 * to a StreamHandler with an EventSink, whose envelopes travel back under the same channel name.
 * The sink and the call handler share an atomic flag that says whether that listen is still live,
 * while the listening end keeps a flag of its own in the subscription's state. The messenger is
 * held by plain pointer, so it must outlive them.
 */
#include "platform/engine/event_channel.h"

#include "platform/engine/method_channel.h"

namespace engine {

EventSink::EventSink(BinaryMessenger& messenger, QString channel, StandardMethodCodec codec,
                     std::shared_ptr<std::atomic<bool>> active)
    : _messenger(&messenger), _channel(std::move(channel)), _codec(std::move(codec)), _active(std::move(active)) {}

void EventSink::success(const EncodableValue& event) {
    // Tested before encoding, so a stopped stream costs no encoding; successEncoded tests again
    // because a cancel may arrive in between.
    if (!*_active) return;
    successEncoded(encodeSuccess(event));
}

QByteArray EventSink::encodeSuccess(const EncodableValue& event) const { return _codec.encodeSuccessEnvelope(event); }

void EventSink::successEncoded(const QByteArray& envelope) {
    if (!*_active) return;
    _messenger->send(_channel, envelope);
}

void EventSink::error(const QString& code, const QString& message, const EncodableValue& details) {
    // The flag stays set after an error: the stream goes on and later events still pass.
    if (!*_active) return;
    _messenger->send(_channel, _codec.encodeErrorEnvelope(code, message, details));
}

void EventSink::endOfStream() {
    // The exchange lets one caller win: whether two threads end the stream or an end races a
    // cancel, the empty message goes out at most once.
    if (!_active->exchange(false)) return;
    _messenger->send(_channel, QByteArray());
}

EventSubscription& EventSubscription::operator=(EventSubscription&& other) noexcept {
    if (this != &other) {
        // The old stream has to be cancelled while its state is still here, or its producer would
        // go on sending. The test above keeps a self-assignment from cancelling the stream.
        cancel();
        _state = std::move(other._state);
    }
    return *this;
}

void EventSubscription::cancel() {
    // Covers a default or moved-from subscription, a second cancel, and a stream whose end message
    // has already arrived; "cancel" is not sent for these.
    if (!_state || !_state->active) return;
    _state->active = false;
    _state->messenger->setMessageHandler(_state->channel, nullptr);
    _state->messenger->send(_state->channel,
                            _state->codec.encodeMethodCall(MethodCall{QStringLiteral("cancel"), EncodableValue()}),
                            [](const QByteArray&) {});
}

EventChannel::EventChannel(BinaryMessenger& messenger, QString name, StandardMethodCodec codec)
    : _messenger(&messenger), _name(std::move(name)), _codec(std::move(codec)) {}

void EventChannel::setStreamHandler(std::shared_ptr<StreamHandler> handler) const {
    if (!handler) {
        _messenger->setMessageHandler(_name, nullptr);
        return;
    }
    // The flag of the current listen; replaced by each new one, so a sink of
    // an earlier listen goes quiet.
    auto listening = std::make_shared<std::shared_ptr<std::atomic<bool>>>();
    MethodChannel(*_messenger, _name, _codec)
        .setMethodCallHandler([messenger = _messenger, name = _name, codec = _codec, handler, listening](
                                  const MethodCall& call, MethodResult result) {
            // The outer pointer lets this non-mutable lambda replace the flag, and copies of the
            // lambda see the same current one.
            auto& active = *listening;
            if (call.method == QLatin1String("listen")) {
                // True only while the earlier listen is live, so a handler that ended its stream
                // itself gets no onCancel. The result of this implied cancel is dropped, as nobody
                // asked for it.
                if (active && active->exchange(false)) handler->onCancel(EncodableValue());
                active = std::make_shared<std::atomic<bool>>(true);
                auto sink = std::make_unique<EventSink>(*messenger, name, codec, active);
                if (auto error = handler->onListen(call.arguments, std::move(sink))) {
                    // Silences a sink the handler may have kept, and stops the next listen from
                    // cancelling a stream that did not begin.
                    active->store(false);
                    result.error(error->code, error->message, error->details);
                } else {
                    result.success();
                }
            } else if (call.method == QLatin1String("cancel")) {
                // Also the answer when the producer has already called endOfStream: the flag is
                // down, and onCancel is not run.
                if (!active || !active->exchange(false)) {
                    result.error(QStringLiteral("error"), QStringLiteral("No active stream to cancel"));
                    return;
                }
                if (auto error = handler->onCancel(call.arguments)) {
                    result.error(error->code, error->message, error->details);
                } else {
                    result.success();
                }
            } else {
                result.notImplemented();
            }
        });
}

EventSubscription EventChannel::listen(const EncodableValue& arguments, EventCallbacks callbacks) const {
    // Shared because the message handler and the refusal handler both need the callbacks.
    auto shared = std::make_shared<EventCallbacks>(std::move(callbacks));
    auto onMessage = [shared, codec = _codec](const QByteArray& message) {
        if (message.isEmpty()) {
            if (shared->onDone) shared->onDone();
            return;
        }
        std::optional<MethodResponse> event = codec.decodeEnvelope(message);
        if (!event) return;
        if (event->isSuccess()) {
            if (shared->onEvent) shared->onEvent(event->value());
        } else if (event->isError()) {
            if (shared->onError) shared->onError(event->error());
        }
    };
    auto onRefused = [shared](const MethodError& error) {
        if (shared->onError) shared->onError(error);
    };
    return listenToMessages(arguments, std::move(onMessage), std::move(onRefused));
}

EventSubscription EventChannel::listenToMessages(const EncodableValue& arguments,
                                                 std::function<void(const QByteArray& message)> onMessage,
                                                 std::function<void(const MethodError& error)> onRefused) const {
    // The subscription owns the state and the handlers below hold it weakly, so a late message or
    // answer finds nothing and is ignored. Dropping the returned subscription cancels the stream
    // at once.
    auto state = std::make_shared<EventSubscription::State>();
    state->messenger = _messenger;
    state->channel = _name;
    state->codec = _codec;
    std::weak_ptr<EventSubscription::State> weak = state;

    // Installed before "listen" is sent, since the producer may send events from within onListen,
    // ahead of its answer.
    _messenger->setMessageHandler(_name, [weak, onMessage = std::move(onMessage)](const QByteArray& message,
                                                                                 ReplyHandle reply) {
        reply.send(QByteArray());
        auto state = weak.lock();
        if (!state || !state->active) return;
        if (message.isEmpty()) {
            // Lowered before onMessage hears of the end, so isActive() is already false there and
            // a later cancel() sends nothing.
            state->active = false;
            state->messenger->setMessageHandler(state->channel, nullptr);
        }
        if (onMessage) onMessage(message);
    });

    MethodChannel(*_messenger, _name, _codec)
        .invokeMethod(QStringLiteral("listen"), arguments,
                      [weak, onRefused = std::move(onRefused)](const MethodResponse& response) {
                          auto state = weak.lock();
                          if (!state || !state->active || response.isSuccess()) return;
                          // An answer that is neither success nor error means no handler took the
                          // call; it is reported as an error too, so the listener hears of it.
                          MethodError error = response.isError() ? response.error()
                                                                 : MethodError{QStringLiteral("error"),
                                                                               QStringLiteral("No stream handler"), {}};
                          if (onRefused) onRefused(error);
                      });
    return EventSubscription(state);
}

}  // namespace engine
