#pragma once

// The document database client's delegate over the cloud SDK stand-in (tests).

#include "platform/cloud_client/firestore_delegate.h"
#include "platform/cloud_sdk/firestore.h"
#include "tests/support/direct_app_delegate.h"

#include <QHash>
#include <QString>

#include <memory>
#include <mutex>

namespace testing_support {

// The document database delegate over the SDK's Firestore. Futures are awaited
// on the calling thread; listener and transaction events are passed on from the
// SDK's threads as they come (the client moves them to the app's thread).
class DirectFirestoreDelegate final : public cloud_client::FirestoreDelegate {
public:
    explicit DirectFirestoreDelegate(DirectScope scope) : _scope(std::move(scope)) {}
    ~DirectFirestoreDelegate() override;

    QCoro::Task<> clearPersistence(cloud_client::DatabaseRef db) override;
    QCoro::Task<> disableNetwork(cloud_client::DatabaseRef db) override;
    QCoro::Task<> enableNetwork(cloud_client::DatabaseRef db) override;
    QCoro::Task<> terminate(cloud_client::DatabaseRef db) override;
    QCoro::Task<> waitForPendingWrites(cloud_client::DatabaseRef db) override;
    QCoro::Task<> setLoggingEnabled(bool enabled) override;
    std::unique_ptr<cloud_client::ListenHandle> snapshotsInSync(cloud_client::DatabaseRef db,
                                                                cloud_client::SyncSink sink) override;

    QCoro::Task<QString> transactionCreate(cloud_client::DatabaseRef db, std::chrono::milliseconds timeout,
                                           int maxAttempts) override;
    std::unique_ptr<cloud_client::ListenHandle> transactionListen(cloud_client::DatabaseRef db, QString transactionId,
                                                                  cloud_client::TransactionSink sink) override;
    QCoro::Task<> transactionStoreResult(QString transactionId, cloud_client::TransactionResult result,
                                         std::vector<cloud_client::WriteCommand> commands) override;
    QCoro::Task<cloud_client::DocumentData> transactionGet(cloud_client::DatabaseRef db, QString transactionId,
                                                           QString path) override;

    QCoro::Task<> documentReferenceSet(cloud_client::DatabaseRef db, QString path, cloud_client::WriteData data,
                                       cloud_client::SetOptions options) override;
    QCoro::Task<> documentReferenceUpdate(cloud_client::DatabaseRef db, QString path,
                                          cloud_client::UpdateData data) override;
    QCoro::Task<cloud_client::DocumentData> documentReferenceGet(cloud_client::DatabaseRef db, QString path,
                                                                 cloud_client::GetOptions options) override;
    QCoro::Task<> documentReferenceDelete(cloud_client::DatabaseRef db, QString path) override;
    std::unique_ptr<cloud_client::ListenHandle> documentReferenceSnapshot(
        cloud_client::DatabaseRef db, QString path, cloud_client::GetOptions options, bool includeMetadataChanges,
        cloud_client::ListenSource source, cloud_client::ListenSink<cloud_client::DocumentData> sink) override;

    QCoro::Task<cloud_client::QuerySnapshotData> queryGet(cloud_client::DatabaseRef db,
                                                          cloud_client::QueryRequest query,
                                                          cloud_client::GetOptions options) override;
    QCoro::Task<std::vector<cloud_client::AggregateResult>> aggregateQuery(
        cloud_client::DatabaseRef db, cloud_client::QueryRequest query, cloud_client::AggregateSource source,
        std::vector<cloud_client::AggregateRequest> aggregates) override;
    QCoro::Task<> writeBatchCommit(cloud_client::DatabaseRef db,
                                   std::vector<cloud_client::WriteCommand> writes) override;
    std::unique_ptr<cloud_client::ListenHandle> querySnapshot(
        cloud_client::DatabaseRef db, cloud_client::QueryRequest query, cloud_client::GetOptions options,
        bool includeMetadataChanges, cloud_client::ListenSource source,
        cloud_client::ListenSink<cloud_client::QuerySnapshotData> sink) override;

    // The SDK instance of `db` (created with its settings on first use).
    // Throws rt::CloudException "no-app" when the app was not started.
    std::shared_ptr<cloud_sdk::Firestore> sdkFirestore(const cloud_client::DatabaseRef& db);
    // Waits until every SDK instance this delegate used has nothing left to
    // do; false when one is still busy after `timeout`.
    bool waitForIdleAll(std::chrono::milliseconds timeout);
    // Terminates every SDK instance this delegate used, and waits. Requests
    // after it fail ("failed-precondition") rather than start a new instance
    // that nothing ends.
    void terminateAll();

    struct TransactionEntry;

private:
    std::shared_ptr<TransactionEntry> transaction(const QString& id);
    static void addWrites(cloud_sdk::WriteBatch& batch, const std::shared_ptr<cloud_sdk::Firestore>& firestore,
                          const std::vector<cloud_client::WriteCommand>& writes);

    DirectScope _scope;
    std::mutex _mutex;
    QHash<QString, std::shared_ptr<cloud_sdk::Firestore>> _instances;
    QHash<QString, std::shared_ptr<TransactionEntry>> _transactions;
    bool _terminated = false;
};

}  // namespace testing_support
