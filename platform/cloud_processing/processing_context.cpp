/*
 * The frame in which submitted work runs. runInTransaction hands its body a TransactionReader,
 * whose failed reads throw ReadFailed; the exception is turned back into an error code there, so
 * bodies need no error handling of their own. accessRefusal reads through the same reader, so it
 * belongs before the body's first write.
 */
#include "platform/cloud_processing/processing_context.h"

#include "platform/cloud_sdk/access_rules.h"

namespace cloud_processing {

using cloud_sdk::ErrorCode;

rt::Timestamp ProcessingContext::now() const {
    // The system clock serves only when no clock was given.
    const qint64 micros = clock ? clock->epochMicros()
                                : std::chrono::duration_cast<std::chrono::microseconds>(
                                      std::chrono::system_clock::now().time_since_epoch())
                                      .count();
    return rt::Timestamp::fromDateTime(rt::DateTime::utc(micros));
}

cloud_sdk::DocumentSnapshot TransactionReader::get(const cloud_sdk::DocumentReference& document) {
    ErrorCode code = ErrorCode::Ok;
    QString message;
    cloud_sdk::DocumentSnapshot snapshot = _transaction.get(document, &code, &message);
    // An invalid snapshot without an error becomes Unknown: a ReadFailed carrying Ok would make
    // the transaction commit a half-done body.
    if (code != ErrorCode::Ok || !snapshot.isValid())
        throw ReadFailed(code == ErrorCode::Ok ? ErrorCode::Unknown : code, message);
    return snapshot;
}

Outcome runInTransaction(const ProcessingContext& context,
                         std::function<Outcome(cloud_sdk::Transaction&, TransactionReader&)> body) {
    // Shared with the body and overwritten by each attempt, so after a commit it holds the outcome
    // of the attempt that committed.
    auto last = std::make_shared<Outcome>();
    // Processors of other terminals may commit first; each retry sees their work.
    cloud_sdk::TransactionOptions options;
    options.maxAttempts = 10;
    cloud_sdk::Future<void> done = context.db->runTransaction(
        options, [last, body = std::move(body)](cloud_sdk::Transaction& transaction, QString& message) -> ErrorCode {
            TransactionReader reader(transaction);
            try {
                *last = body(transaction, reader);
                return ErrorCode::Ok;
            } catch (const ReadFailed& failure) {
                message = failure.message;
                return failure.code;
            }
        });
    done.wait();
    // Whatever outcome a failed attempt left behind is dropped, as its writes were not applied.
    if (done.errorCode() != ErrorCode::Ok) return {Outcome::Result::Retry, done.errorMessage()};
    return *last;
}

QString accessRefusal(TransactionReader& reader, cloud_sdk::Firestore& db, const QString& businessId,
                      const MapFieldValue& core, const QString& uid,
                      const std::function<bool(const cloud_sdk::detail::StaffRights&)>& allowed) {
    if (uid.trimmed().isEmpty()) return QStringLiteral("The submission was not written by a signed-in user.");
    const QString ownerId = textOf(core, QStringLiteral("ownerId"));
    std::optional<MapFieldValue> membership;
    // The owner needs no membership, which saves a read. The uid is not blank here, so a business
    // without an "ownerId" matches nobody as owner.
    if (ownerId != uid) {
        const cloud_sdk::DocumentSnapshot member =
            reader.get(db.collection(QStringLiteral("business_members")).document(uid));
        if (member.exists()) membership = member.data();
    }
    // Read as the access rules read it, so the processing never confirms work
    // that the rules would not let its writer do.
    const cloud_sdk::detail::StaffRights rights = cloud_sdk::detail::staffRights(uid, ownerId, businessId, membership);
    if (!rights.inBusiness()) return QStringLiteral("The user %1 may not work in business %2.").arg(uid, businessId);
    if (allowed && !allowed(rights))
        return QStringLiteral("The user %1 may not do this work in business %2.").arg(uid, businessId);
    return {};
}

}  // namespace cloud_processing
