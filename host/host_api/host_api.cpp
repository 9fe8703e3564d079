/*
 * Turns channel messages into typed arguments and results or failures into reply lists. A request
 * handler wraps its message in Arguments, whose readers throw CallFailure when a value is absent,
 * null or of the wrong kind. The wrapper installed by serve catches that and answers with its
 * text, so handlers need no error replies of their own for bad arguments. Failures that arise
 * after the handler has returned must go through the reply callback instead.
 */
#include "host/host_api/host_api.h"

namespace host_api {

using engine::EncodableList;
using engine::EncodableValue;

EncodableValue makeErrorRecordReply(const ChannelError& error) {
    return EncodableValue(EncodableList{EncodableValue(error.code), EncodableValue(error.message), error.details});
}

EncodableValue makeErrorReply(const QString& text) {
    return EncodableValue(EncodableList{EncodableValue(text), EncodableValue(QStringLiteral("Error")), EncodableValue()});
}

QString nullArgumentText(const char* name) {
    // The name "app" gives "app_arg unexpectedly null."
    return QString::fromLatin1(name) + QStringLiteral("_arg unexpectedly null.");
}

// Keeps a pointer to the message's list, not a copy, so the message must outlive this object.
Arguments::Arguments(const EncodableValue& message) : _list(message.ifList()) {
    if (!_list) throw CallFailure(kBadVariantAccess);
}

const EncodableValue& Arguments::at(std::size_t index) const {
    // Indexes count from zero: with two arguments, index 2 already fails.
    if (index >= _list->size()) throw CallFailure(kInvalidSubscript);
    return (*_list)[index];
}

const EncodableValue& Arguments::required(std::size_t index, const char* name) const {
    const EncodableValue& value = at(index);
    // Tested before the kind, so a null argument is reported by name and not as a bad variant
    // access.
    if (value.isNull()) throw CallFailure(nullArgumentText(name));
    return value;
}

QString Arguments::text(std::size_t index, const char* name) const {
    const QString* value = required(index, name).ifText();
    if (!value) throw CallFailure(kBadVariantAccess);
    return *value;
}

bool Arguments::boolean(std::size_t index, const char* name) const {
    const bool* value = required(index, name).getIf<bool>();
    if (!value) throw CallFailure(kBadVariantAccess);
    return *value;
}

std::int64_t Arguments::integer(std::size_t index, const char* name) const {
    const std::optional<std::int64_t> value = required(index, name).integer();
    if (!value) throw CallFailure(kBadVariantAccess);
    return *value;
}

const engine::EncodableMap& Arguments::map(std::size_t index, const char* name) const {
    const engine::EncodableMap* value = required(index, name).ifMap();
    if (!value) throw CallFailure(kBadVariantAccess);
    return *value;
}

const EncodableList& Arguments::list(std::size_t index, const char* name) const {
    const EncodableList* value = required(index, name).ifList();
    if (!value) throw CallFailure(kBadVariantAccess);
    return *value;
}

std::optional<QString> Arguments::optionalText(std::size_t index) const {
    // Only null or another kind gives an absent value; an index past the end still throws in at().
    const QString* value = at(index).ifText();
    if (!value) return std::nullopt;
    return *value;
}

std::function<void(std::optional<ChannelError>)> doneReply(engine::MessageReply reply) {
    return [reply = std::move(reply)](std::optional<ChannelError> error) {
        if (error)
            reply(makeErrorRecordReply(*error));
        else
            reply(EncodableValue(EncodableList{EncodableValue()}));
    };
}

void serve(engine::BinaryMessenger& messenger, const QString& channel, const engine::StandardMessageCodec& codec,
           RequestHandler handler) {
    engine::BasicMessageChannel requests(messenger, channel, codec);
    if (!handler) {
        requests.setMessageHandler(nullptr);
        return;
    }
    requests.setMessageHandler([handler = std::move(handler)](const EncodableValue& message,
                                                              engine::MessageReply reply) {
        try {
            // The handler gets a copy of the reply, so the catch below can still answer if reading
            // an argument throws.
            handler(message, reply);
        } catch (const std::exception& failure) {
            // Only answers when the operation has not answered already.
            reply(makeErrorReply(QString::fromUtf8(failure.what())));
        }
    });
}

QString channelName(const QString& prefix, const QString& operation, const QString& suffix) {
    QString name = prefix + QLatin1Char('.') + operation;
    // The prefix "a", operation "b" and suffix "c" give "a.b.c"; without a suffix the name is
    // "a.b", with no trailing dot.
    if (!suffix.isEmpty()) name += QLatin1Char('.') + suffix;
    return name;
}

}  // namespace host_api
