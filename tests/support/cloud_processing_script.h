#pragma once

// Plays the cloud's processing of submitted sales and stock commands in the
// stand-in's database: it sets the "status" (and "error") that the app's
// queues follow, on one document or on every document still waiting.
//
//   testing_support::CloudProcessingScript processing(db, "saleSubmissions");
//   processing.script("TW-2", CloudOutcome::failed("Out of stock"));
//   int handled = runTask(processing.processWaiting("b1"));  // others confirmed
//   runTask(processing.setOutcome("b1", "TW-3", CloudOutcome::needsReview()));

#include "platform/cloud_client/firestore.h"

#include <QCoroTask>
#include <QHash>
#include <QString>

#include <optional>

namespace testing_support {

// What the processing makes of one submission.
struct CloudOutcome {
    QString status;               // "confirmed", "needsReview", "failed", or anything else
    std::optional<QString> error; // written to "error" when given

    static CloudOutcome confirmed() { return {QStringLiteral("confirmed"), std::nullopt}; }
    static CloudOutcome needsReview(std::optional<QString> error = std::nullopt) {
        return {QStringLiteral("needsReview"), std::move(error)};
    }
    static CloudOutcome failed(std::optional<QString> error = std::nullopt) {
        return {QStringLiteral("failed"), std::move(error)};
    }
};

class CloudProcessingScript {
public:
    // `collection`: "saleSubmissions" or "inventoryCommands".
    CloudProcessingScript(cloud_client::Firestore db, QString collection);

    // The outcome the next processWaiting gives the document `id` (confirmed
    // when none is scripted).
    void script(const QString& id, CloudOutcome outcome);

    // Gives every document of the business whose status is "pending" its
    // scripted outcome; returns how many it handled.
    QCoro::Task<int> processWaiting(QString businessId);
    // Sets one document's outcome now (merged into the document).
    QCoro::Task<> setOutcome(QString businessId, QString id, CloudOutcome outcome);
    // The document as the cloud holds it; nullopt when it does not exist.
    QCoro::Task<std::optional<rt::Map>> document(QString businessId, QString id);

private:
    cloud_client::CollectionReference collectionOf(const QString& businessId) const;

    cloud_client::Firestore _db;
    QString _collection;
    QHash<QString, CloudOutcome> _scripted;
};

}  // namespace testing_support
