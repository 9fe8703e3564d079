/*
 * Writes processing results onto the documents of one collection under a business. processWaiting
 * asks the server for the pending ones, looks up each id among the scripted outcomes and passes
 * the choice to setOutcome, which also serves direct calls; document reads one back. An outcome
 * has to be scripted before processWaiting reaches its document, as a status other than pending
 * keeps it out of later rounds.
 */
#include "tests/support/cloud_processing_script.h"

namespace testing_support {

CloudProcessingScript::CloudProcessingScript(cloud_client::Firestore db, QString collection)
    : _db(std::move(db)), _collection(std::move(collection)) {}

void CloudProcessingScript::script(const QString& id, CloudOutcome outcome) { _scripted.insert(id, std::move(outcome)); }

cloud_client::CollectionReference CloudProcessingScript::collectionOf(const QString& businessId) const {
    return _db.collection(QStringLiteral("businesses")).document(businessId).collection(_collection);
}

QCoro::Task<> CloudProcessingScript::setOutcome(QString businessId, QString id, CloudOutcome outcome) {
    cloud_client::WriteData data{{QStringLiteral("status"), outcome.status},
                                 {QStringLiteral("processedAt"), cloud_client::FieldValue::serverTimestamp()}};
    // Without an error the key is left out, and the merge then keeps an error stored earlier:
    // failed with a text, then confirmed, leaves that text beside the new status.
    if (outcome.error) data.insert(QStringLiteral("error"), *outcome.error);
    const cloud_client::DocumentReference document = collectionOf(businessId).document(id);
    const cloud_client::SetOptions merge = cloud_client::SetOptions::mergeAll();
    co_await document.set(std::move(data), merge);
}

QCoro::Task<int> CloudProcessingScript::processWaiting(QString businessId) {
    const cloud_client::Query waiting =
        collectionOf(businessId).where(QStringLiteral("status"), cloud_client::Operator::Equal, QStringLiteral("pending"));
    const cloud_client::QuerySnapshot snapshot = co_await waiting.get(cloud_client::Source::Server);
    int handled = 0;
    for (const cloud_client::DocumentSnapshot& document : snapshot.documents()) {
        // The lookup copies the entry and leaves it in place, so an id that turns pending again
        // gets the same outcome.
        const CloudOutcome outcome = _scripted.value(document.id(), CloudOutcome::confirmed());
        co_await setOutcome(businessId, document.id(), outcome);
        ++handled;
    }
    co_return handled;
}

QCoro::Task<std::optional<rt::Map>> CloudProcessingScript::document(QString businessId, QString id) {
    const cloud_client::DocumentReference reference = collectionOf(businessId).document(id);
    const cloud_client::DocumentSnapshot snapshot = co_await reference.get(cloud_client::Source::Server);
    if (!snapshot.exists()) co_return std::nullopt;
    co_return std::optional<rt::Map>(snapshot.data());
}

}  // namespace testing_support
