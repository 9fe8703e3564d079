/*
 * Turns one host reply into its result value or a thrown rt::CloudException, testing in turn for
 * missing data, an unreadable answer, an error record and an unexpected null, so that a later step
 * can rely on what the earlier ones ruled out.
 */
#include "platform/cloud_client/channels/host_api_reply.h"

#include "platform/runtime/errors.h"

namespace cloud_client {

namespace {

// Gives an empty string for a value that is not text, so an error record with a null message still
// ends in an exception.
QString textOf(const engine::EncodableValue& value) {
    if (const QString* text = value.ifText()) return *text;
    return {};
}

}  // namespace

engine::EncodableValue readHostApiResult(const QString& channel, const QByteArray& reply,
                                         const std::optional<engine::EncodableValue>& decoded, bool nullable,
                                         const QString& plugin) {
    if (reply.isEmpty())
        throw rt::CloudException(QStringLiteral("channel-error"),
                                 QStringLiteral("Unable to establish connection on channel: \"%1\".").arg(channel),
                                 plugin);
    const engine::EncodableList* list = decoded ? decoded->ifList() : nullptr;
    if (!list || list->empty())
        throw rt::CloudException(QStringLiteral("channel-error"),
                                 QStringLiteral("Unable to read the answer on channel: \"%1\".").arg(channel), plugin);
    // An error record, or a failure text in the code's place.
    if (list->size() > 1) throw rt::CloudException(textOf((*list)[0]), textOf((*list)[1]), plugin);
    // Exactly one element is left here: [null] throws when `nullable` is false and otherwise comes
    // back as the null value.
    const engine::EncodableValue& result = list->front();
    if (result.isNull() && !nullable)
        throw rt::CloudException(QStringLiteral("null-error"),
                                 QStringLiteral("Host platform returned null value for non-null return value."),
                                 plugin);
    return result;
}

}  // namespace cloud_client
