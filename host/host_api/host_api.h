#pragma once

// The call convention of the host's cloud bridges. Every operation of a
// host-API interface has a request channel of its own; the app sends the list
// of the operation's arguments and the bridge answers exactly once:
//   [result]                      success (null for an operation without result)
//   [code, message, details]      an error record
//   [failure text, "Error", null] a failure without an error record
//   (zero bytes)                  a message that could not be decoded

#include "platform/engine/basic_message_channel.h"
#include "platform/engine/binary_messenger.h"
#include "platform/engine/encodable_value.h"
#include "platform/engine/standard_codec.h"

#include <QString>

#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace host_api {

struct ChannelError {
    QString code;
    QString message;
    engine::EncodableValue details;
};

// A result of type T or a ChannelError.
template <typename T>
class ErrorOr {
public:
    ErrorOr(T value) : _v(std::in_place_index<0>, std::move(value)) {}
    ErrorOr(ChannelError error) : _v(std::in_place_index<1>, std::move(error)) {}

    bool hasError() const { return _v.index() == 1; }
    const T& value() const { return std::get<0>(_v); }
    T& value() { return std::get<0>(_v); }
    const ChannelError& error() const { return std::get<1>(_v); }

private:
    std::variant<T, ChannelError> _v;
};

// [code, message, details]
engine::EncodableValue makeErrorRecordReply(const ChannelError& error);
// [text, "Error", null]
engine::EncodableValue makeErrorReply(const QString& text);

// A failure while reading the arguments or starting the operation; answered
// with makeErrorReply of its text.
class CallFailure : public std::exception {
public:
    explicit CallFailure(QString text) : _text(std::move(text)), _utf8(_text.toStdString()) {}
    const QString& text() const { return _text; }
    const char* what() const noexcept override { return _utf8.c_str(); }

private:
    QString _text;
    std::string _utf8;
};

// The texts of the argument failures.
inline const QString kInvalidSubscript = QStringLiteral("invalid vector subscript");
inline const QString kBadVariantAccess = QStringLiteral("bad variant access");
inline const QString kBadAnyCast = QStringLiteral("Bad any_cast");
// "<name>_arg unexpectedly null."
QString nullArgumentText(const char* name);

// The arguments of one request, read by position in the operation's order.
// Names are the parameters' names in lower case joined by underscores.
class Arguments {
public:
    // The message must be a list.
    explicit Arguments(const engine::EncodableValue& message);

    const engine::EncodableValue& at(std::size_t index) const;

    QString text(std::size_t index, const char* name) const;
    bool boolean(std::size_t index, const char* name) const;
    // A 32-bit or a 64-bit integer.
    std::int64_t integer(std::size_t index, const char* name) const;
    const engine::EncodableMap& map(std::size_t index, const char* name) const;
    const engine::EncodableList& list(std::size_t index, const char* name) const;
    // Absent when null or of another kind.
    std::optional<QString> optionalText(std::size_t index) const;

    // A record of the bridge's codec.
    template <typename R>
    const R& record(std::size_t index, const char* name) const {
        return castRecord<R>(required(index, name));
    }
    // Absent when null; another kind is a failure.
    template <typename R>
    std::optional<R> optionalRecord(std::size_t index) const {
        const engine::EncodableValue& value = at(index);
        if (value.isNull()) return std::nullopt;
        return castRecord<R>(value);
    }

private:
    const engine::EncodableValue& required(std::size_t index, const char* name) const;
    template <typename R>
    static const R& castRecord(const engine::EncodableValue& value) {
        const auto* custom = value.ifCustom();
        if (!custom) throw CallFailure(kBadVariantAccess);
        const R* record = custom->get<R>();
        if (!record) throw CallFailure(kBadAnyCast);
        return *record;
    }

    const engine::EncodableList* _list;
};

// The result as a channel value: a record becomes a custom value.
template <typename T>
engine::EncodableValue toChannelValue(const T& value) {
    if constexpr (std::is_constructible_v<engine::EncodableValue, const T&>)
        return engine::EncodableValue(value);
    else
        return engine::EncodableValue(engine::CustomEncodableValue(value));
}
template <typename T>
engine::EncodableValue toChannelValue(const std::optional<T>& value) {
    return value ? toChannelValue(*value) : engine::EncodableValue();
}

// The reply callback of an operation with a result: callable once from any
// thread; later calls are ignored.
template <typename T>
std::function<void(ErrorOr<T>)> resultReply(engine::MessageReply reply) {
    return [reply = std::move(reply)](ErrorOr<T> outcome) {
        if (outcome.hasError())
            reply(makeErrorRecordReply(outcome.error()));
        else
            reply(engine::EncodableValue(engine::EncodableList{toChannelValue(outcome.value())}));
    };
}

// The reply callback of an operation without a result.
std::function<void(std::optional<ChannelError>)> doneReply(engine::MessageReply reply);

using RequestHandler = std::function<void(const engine::EncodableValue& message, engine::MessageReply reply)>;

// The request channel `channel` with the bridge's `codec`: a message that
// does not decode is answered without data (after a line on the standard
// error stream); a failure while `handler` reads the arguments or starts the
// operation is answered with makeErrorReply of its text. An empty handler
// removes the channel's handler.
void serve(engine::BinaryMessenger& messenger, const QString& channel, const engine::StandardMessageCodec& codec,
           RequestHandler handler);

// "<prefix>.<operation>", with ".<suffix>" when the suffix is not empty.
QString channelName(const QString& prefix, const QString& operation, const QString& suffix = {});

}  // namespace host_api
