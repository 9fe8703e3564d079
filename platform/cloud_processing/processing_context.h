#pragma once

// What every kind of processing shares: its outcome, the database it works
// on, reads inside a transaction, and the access check of a business.

#include "platform/cloud_processing/processing_values.h"
#include "platform/cloud_sdk/access_rules.h"
#include "platform/runtime/clock.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>

namespace cloud_processing {

struct Outcome {
    enum class Result {
        Confirmed,    // the work is applied
        NeedsReview,  // refused for a reason a person must look at ("reason")
        Failed,       // cannot be processed at all ("reason")
        Waiting,      // left pending until something it needs exists
        Progress,     // a part is done; more remains (import chunks)
        Done,         // nothing to do: already processed, or gone
        Retry,        // the transaction itself failed ("reason"); try again later
    };
    Result result = Result::Done;
    QString reason;
};

struct ProcessingContext {
    std::shared_ptr<cloud_sdk::Firestore> db;
    const rt::Clock* clock = nullptr;
    // The user whose signed-in write created the document at `path`, as the
    // cloud recorded it; empty when nobody was signed in (or it is unknown).
    // Submitted work acts for this user, never for what the document claims.
    // Throws ReadFailed when the cloud cannot say.
    std::function<QString(const QString& path)> creatorOf;
    // How long an import job may wait for its chunks to arrive.
    std::chrono::seconds uploadGrace{600};

    rt::Timestamp now() const;
};

// A read inside a transaction failed: the transaction ends with this error.
class ReadFailed : public std::runtime_error {
public:
    ReadFailed(cloud_sdk::ErrorCode code, QString message)
        : std::runtime_error(message.toStdString()), code(code), message(std::move(message)) {}
    cloud_sdk::ErrorCode code;
    QString message;
};

// Reads of one transaction attempt; failures throw ReadFailed.
class TransactionReader {
public:
    explicit TransactionReader(cloud_sdk::Transaction& transaction) : _transaction(transaction) {}
    cloud_sdk::DocumentSnapshot get(const cloud_sdk::DocumentReference& document);

private:
    cloud_sdk::Transaction& _transaction;
};

// Runs `body` as one transaction (retried while another processor commits
// first) and gives the outcome of the attempt that committed.
Outcome runInTransaction(const ProcessingContext& context,
                         std::function<Outcome(cloud_sdk::Transaction&, TransactionReader&)> body);

// Why `uid` may not do a piece of work in the business (whose core data is
// `core`); empty when it may: its owner, or an active member whose businesses
// include it and whose rights `allowed` accepts (when given). Work of nobody
// (an empty `uid`) is refused. Every kind of submitted work is checked by it.
QString accessRefusal(TransactionReader& reader, cloud_sdk::Firestore& db, const QString& businessId,
                      const MapFieldValue& core, const QString& uid,
                      const std::function<bool(const cloud_sdk::detail::StaffRights&)>& allowed = {});

}  // namespace cloud_processing
