#pragma once

#include "platform/engine/binary_messenger.h"
#include "platform/engine/standard_codec.h"

#include <functional>
#include <optional>

namespace engine {

// The answer handle of one message on a basic channel. Cheap to copy; the
// first answer wins, from any thread.
class MessageReply {
public:
    MessageReply(ReplyHandle reply, StandardMessageCodec codec) : _reply(std::move(reply)), _codec(std::move(codec)) {}
    void operator()(const EncodableValue& value) const;
    // A reply without data (zero bytes).
    void sendEmpty() const { _reply.send(QByteArray()); }
    bool answered() const { return _reply.answered(); }

private:
    ReplyHandle _reply;
    StandardMessageCodec _codec;
};

using MessageHandler = std::function<void(const EncodableValue& message, MessageReply reply)>;

// Single values over a messenger, each answered by one value.
class BasicMessageChannel {
public:
    BasicMessageChannel(BinaryMessenger& messenger, QString name, StandardMessageCodec codec = StandardMessageCodec());

    const QString& name() const { return _name; }

    // A message that cannot be decoded never reaches the handler: the channel
    // writes "Unable to decode message on channel <name>" to the error stream
    // and answers without data.
    void setMessageHandler(MessageHandler handler) const;

    // `reply`, when given, gets the answer on this thread; no value when the
    // answer was empty or unreadable.
    void send(const EncodableValue& message,
              std::function<void(const std::optional<EncodableValue>& reply)> reply = {}) const;

private:
    BinaryMessenger* _messenger;
    QString _name;
    StandardMessageCodec _codec;
};

}  // namespace engine
