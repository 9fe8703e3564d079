/*
 * Builds the channel names of the document database and interprets the answers that come back on
 * its request channels. An operation is turned into its text name, which firestoreChannelName
 * places behind the shared host prefix, while a live stream gets a name made from its kind and id.
 * A raw answer passes through a fixed series of checks that ends in either a result or an error.
 * Nothing is kept between calls.
 */
#include "platform/cloud_wire/firestore_channels.h"

namespace cloud_wire {

using engine::EncodableList;
using engine::EncodableValue;

const char* operationName(FirestoreOperation operation) {
    // Indexed by the enumerator's value, so the order must follow FirestoreOperation exactly:
    // transactionCreate is 10 and must stay the eleventh text. One text too few would still
    // compile and leave a null pointer in the last slot.
    static constexpr std::array<const char*, kFirestoreOperationCount> names = {
        "loadBundle",
        "namedQueryGet",
        "clearPersistence",
        "disableNetwork",
        "enableNetwork",
        "terminate",
        "waitForPendingWrites",
        "setIndexConfiguration",
        "setLoggingEnabled",
        "snapshotsInSyncSetup",
        "transactionCreate",
        "transactionStoreResult",
        "transactionGet",
        "documentReferenceSet",
        "documentReferenceUpdate",
        "documentReferenceGet",
        "documentReferenceDelete",
        "queryGet",
        "aggregateQuery",
        "writeBatchCommit",
        "querySnapshot",
        "documentReferenceSnapshot",
        "persistenceCacheIndexManagerRequest",
        "executePipeline",
    };
    return names.at(static_cast<std::size_t>(operation));
}

QString firestoreChannelName(FirestoreOperation operation, const QString& suffix) {
    QString name = kFirestoreHostApiPrefix + QLatin1Char('.') + QLatin1String(operationName(operation));
    if (!suffix.isEmpty()) name += QLatin1Char('.') + suffix;
    return name;
}

QString firestoreEventChannelName(const QString& kind, const QString& id) {
    // No separator is added, because the kind already ends in one: document/ and 7 end the name in
    // document/7.
    return kFirestoreEventChannelPrefix + kind + id;
}

HostApiReply readHostApiReply(const std::optional<EncodableValue>& reply, const QString& channel,
                              bool resultRequired) {
    HostApiReply answer;
    auto error = [&answer](QString code, QString message, EncodableValue details = {}) {
        answer.isError = true;
        answer.code = std::move(code);
        answer.message = std::move(message);
        answer.details = std::move(details);
        return answer;
    };
    if (!reply)
        return error(QStringLiteral("channel-error"),
                     QStringLiteral("Unable to establish connection on channel: \"%1\".").arg(channel));
    const EncodableList* list = reply->ifList();
    if (!list || list->empty())
        return error(QStringLiteral("invalid-response"), QStringLiteral("The host's answer is not a reply list."));
    // Length decides before content, so even [null, null] is an error. Parts that are missing or
    // not text become empty text.
    if (list->size() > 1) {
        auto text = [&](std::size_t i) {
            const QString* t = i < list->size() ? (*list)[i].ifText() : nullptr;
            return t ? *t : QString();
        };
        return error(text(0), text(1), list->size() > 2 ? (*list)[2] : EncodableValue());
    }
    if (resultRequired && list->front().isNull())
        return error(QStringLiteral("null-error"),
                     QStringLiteral("Host platform returned null value for non-null return value."));
    answer.result = list->front();
    return answer;
}

}  // namespace cloud_wire
