/*
 * Lets callers exchange EncodableValues over a messenger that carries plain bytes. Outgoing values
 * are encoded before they reach the messenger, and incoming bytes are decoded before a handler or
 * reply callback sees them. The callbacks given to the messenger hold their own copies of the
 * codec and name, so they do not depend on the channel object's lifetime.
 */
#include "platform/engine/basic_message_channel.h"

#include <iostream>

namespace engine {

void MessageReply::operator()(const EncodableValue& value) const {
    // Spares encoding a late answer. Two threads may both get past this check; the handle's atomic
    // flag then picks the winner.
    if (_reply.answered()) return;
    _reply.send(_codec.encodeMessage(value));
}

BasicMessageChannel::BasicMessageChannel(BinaryMessenger& messenger, QString name, StandardMessageCodec codec)
    : _messenger(&messenger), _name(std::move(name)), _codec(std::move(codec)) {}

void BasicMessageChannel::setMessageHandler(MessageHandler handler) const {
    // Wrapped in the lambda below, an empty handler would look like a real one to the messenger
    // and throw when called.
    if (!handler) {
        _messenger->setMessageHandler(_name, nullptr);
        return;
    }
    _messenger->setMessageHandler(_name, [name = _name, codec = _codec, handler = std::move(handler)](
                                             const QByteArray& message, ReplyHandle reply) {
        std::optional<EncodableValue> value = codec.decodeMessage(message);
        if (!value) {
            std::cerr << "Unable to decode message on channel " << name.toStdString() << std::endl;
            reply.send(QByteArray());
            return;
        }
        handler(*value, MessageReply(std::move(reply), codec));
    });
}

void BasicMessageChannel::send(const EncodableValue& message,
                               std::function<void(const std::optional<EncodableValue>&)> reply) const {
    const QByteArray bytes = _codec.encodeMessage(message);
    if (!reply) {
        _messenger->send(_name, bytes);
        return;
    }
    _messenger->send(_name, bytes, [codec = _codec, reply = std::move(reply)](const QByteArray& answer) {
        reply(answer.isEmpty() ? std::nullopt : codec.decodeMessage(answer));
    });
}

}  // namespace engine
