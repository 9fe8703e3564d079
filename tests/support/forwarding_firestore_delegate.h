/*
 * Hands each call to the delegate given at construction and returns that delegate's own task or
 * listen handle. The methods are not coroutines: the inner call is made at once, and the caller
 * awaits the inner task itself. Ids, paths, data and sinks are moved along, while the database
 * reference and the options are passed as they are. Nothing is kept between calls, so a derived
 * class can replace one method without upsetting the others.
 */
#pragma once

// A document database delegate that passes every call on to another one.
// Test delegates derive from it and override only the calls they watch or hold.

#include "platform/cloud_client/firestore_delegate.h"

#include <memory>
#include <utility>
#include <vector>

namespace testing_support {

class ForwardingFirestoreDelegate : public cloud_client::FirestoreDelegate {
public:
    // inner must not be null, as the methods use it unchecked. It is shared, so a test can keep
    // its own pointer to it.
    explicit ForwardingFirestoreDelegate(std::shared_ptr<cloud_client::FirestoreDelegate> inner)
        : _inner(std::move(inner)) {}

    QCoro::Task<> clearPersistence(cloud_client::DatabaseRef db) override { return _inner->clearPersistence(db); }
    QCoro::Task<> disableNetwork(cloud_client::DatabaseRef db) override { return _inner->disableNetwork(db); }
    QCoro::Task<> enableNetwork(cloud_client::DatabaseRef db) override { return _inner->enableNetwork(db); }
    QCoro::Task<> terminate(cloud_client::DatabaseRef db) override { return _inner->terminate(db); }
    QCoro::Task<> waitForPendingWrites(cloud_client::DatabaseRef db) override {
        return _inner->waitForPendingWrites(db);
    }
    QCoro::Task<> setLoggingEnabled(bool enabled) override { return _inner->setLoggingEnabled(enabled); }
    std::unique_ptr<cloud_client::ListenHandle> snapshotsInSync(cloud_client::DatabaseRef db,
                                                                cloud_client::SyncSink sink) override {
        // The sink goes to the inner delegate, so later events reach the client without passing
        // through here; an override that wants to see or hold them must wrap the sink before
        // passing it on.
        return _inner->snapshotsInSync(db, std::move(sink));
    }

    QCoro::Task<QString> transactionCreate(cloud_client::DatabaseRef db, std::chrono::milliseconds timeout,
                                           int maxAttempts) override {
        // The id in the returned task is the inner delegate's own and is not translated, so later
        // transaction calls can carry it straight back.
        return _inner->transactionCreate(db, timeout, maxAttempts);
    }
    std::unique_ptr<cloud_client::ListenHandle> transactionListen(cloud_client::DatabaseRef db, QString transactionId,
                                                                  cloud_client::TransactionSink sink) override {
        return _inner->transactionListen(db, std::move(transactionId), std::move(sink));
    }
    QCoro::Task<> transactionStoreResult(QString transactionId, cloud_client::TransactionResult result,
                                         std::vector<cloud_client::WriteCommand> commands) override {
        // This call names the transaction by id alone; an override that needs the database has to
        // remember it from an earlier call with the same id.
        return _inner->transactionStoreResult(std::move(transactionId), result, std::move(commands));
    }
    QCoro::Task<cloud_client::DocumentData> transactionGet(cloud_client::DatabaseRef db, QString transactionId,
                                                           QString path) override {
        return _inner->transactionGet(db, std::move(transactionId), std::move(path));
    }

    // Document writes take five routes: set, update, delete, writeBatchCommit() and
    // transactionStoreResult(). A delegate that watches or holds every write has to override all
    // five.
    QCoro::Task<> documentReferenceSet(cloud_client::DatabaseRef db, QString path, cloud_client::WriteData data,
                                       cloud_client::SetOptions options) override {
        return _inner->documentReferenceSet(db, std::move(path), std::move(data), options);
    }
    QCoro::Task<> documentReferenceUpdate(cloud_client::DatabaseRef db, QString path,
                                          cloud_client::UpdateData data) override {
        return _inner->documentReferenceUpdate(db, std::move(path), std::move(data));
    }
    QCoro::Task<cloud_client::DocumentData> documentReferenceGet(cloud_client::DatabaseRef db, QString path,
                                                                 cloud_client::GetOptions options) override {
        // Serves reads outside transactions; those inside one come through transactionGet().
        return _inner->documentReferenceGet(db, std::move(path), options);
    }
    QCoro::Task<> documentReferenceDelete(cloud_client::DatabaseRef db, QString path) override {
        return _inner->documentReferenceDelete(db, std::move(path));
    }
    std::unique_ptr<cloud_client::ListenHandle> documentReferenceSnapshot(
        cloud_client::DatabaseRef db, QString path, cloud_client::GetOptions options, bool includeMetadataChanges,
        cloud_client::ListenSource source, cloud_client::ListenSink<cloud_client::DocumentData> sink) override {
        // The returned handle is the inner delegate's and belongs to the caller; no note of it
        // stays here.
        return _inner->documentReferenceSnapshot(db, std::move(path), options, includeMetadataChanges, source,
                                                 std::move(sink));
    }

    QCoro::Task<cloud_client::QuerySnapshotData> queryGet(cloud_client::DatabaseRef db,
                                                          cloud_client::QueryRequest query,
                                                          cloud_client::GetOptions options) override {
        // The query is moved out here, so an override that inspects it has to do so before
        // forwarding.
        return _inner->queryGet(db, std::move(query), options);
    }
    QCoro::Task<std::vector<cloud_client::AggregateResult>> aggregateQuery(
        cloud_client::DatabaseRef db, cloud_client::QueryRequest query, cloud_client::AggregateSource source,
        std::vector<cloud_client::AggregateRequest> aggregates) override {
        return _inner->aggregateQuery(db, std::move(query), source, std::move(aggregates));
    }
    QCoro::Task<> writeBatchCommit(cloud_client::DatabaseRef db,
                                   std::vector<cloud_client::WriteCommand> writes) override {
        return _inner->writeBatchCommit(db, std::move(writes));
    }
    std::unique_ptr<cloud_client::ListenHandle> querySnapshot(
        cloud_client::DatabaseRef db, cloud_client::QueryRequest query, cloud_client::GetOptions options,
        bool includeMetadataChanges, cloud_client::ListenSource source,
        cloud_client::ListenSink<cloud_client::QuerySnapshotData> sink) override {
        return _inner->querySnapshot(db, std::move(query), options, includeMetadataChanges, source, std::move(sink));
    }

protected:
    // Protected so that an override can forward straight to it after its own work.
    std::shared_ptr<cloud_client::FirestoreDelegate> _inner;
};

}  // namespace testing_support
