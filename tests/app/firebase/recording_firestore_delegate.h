/*
 * Sits between a repository and a real or simulated database delegate. Single writes are first
 * turned into a WriteCommand, while batches and successful transactions already carry theirs; all
 * of them go through record(), which stamps a shared commit number and appends to writes. One-time
 * reads only raise a counter, and listeners and connection calls are forwarded without a trace.
 * Noting happens before forwarding, so an entry shows that a write was sent, not that the database
 * accepted it.
 */
#pragma once

// A document database delegate that passes every call on to another one and
// notes the writes and reads that reach the cloud, so tests can tell exactly
// what a save sent.

#include "platform/cloud_client/firestore_delegate.h"

#include <QString>

#include <memory>
#include <vector>

namespace testing_support {

// The route and the operation are separate facts: via names the call that carried the write,
// command.kind what it does to the document. For entries from a batch or transaction, look at
// command.kind to tell a set from an update or delete. Keep the member order, because record()
// fills this aggregate by position.
struct RecordedWrite {
    enum class Via { Set, Update, Delete, Batch, Transaction };
    Via via = Via::Set;
    int commit = 0;  // writes of one batch or transaction share this number
    cloud_client::WriteCommand command;

    // Meaningful for set commands: the update and delete calls below leave setOptions at its
    // default.
    bool isMerge() const { return command.setOptions.isMerge(); }
    // Reads the set payload. A recorded documentReferenceUpdate has its fields in
    // command.updateData instead, so this shows nothing of them.
    const cloud_client::WriteData& data() const { return command.setData; }
};

class RecordingFirestoreDelegate final : public cloud_client::FirestoreDelegate {
public:
    // The inner delegate must not be null, since the forwarding methods use it without a check.
    explicit RecordingFirestoreDelegate(std::shared_ptr<cloud_client::FirestoreDelegate> inner)
        : _inner(std::move(inner)) {}

    std::vector<RecordedWrite> writes;
    int queries = 0;    // one-time query reads
    int documents = 0;  // one-time document reads (transactions excluded)
    int commits = 0;

    void clear() {
        writes.clear();
        queries = 0;
        documents = 0;
    }
    // The writes whose path starts with `prefix`.
    std::vector<RecordedWrite> writesUnder(const QString& prefix) const {
        // The match is on plain text, not on path segments: "businesses/b1" also matches
        // "businesses/b10/sales/x", so end the prefix with a slash to stay inside one document.
        // The result holds copies, which remain valid after clear().
        std::vector<RecordedWrite> out;
        for (const RecordedWrite& write : writes)
            if (write.command.path.startsWith(prefix)) out.push_back(write);
        return out;
    }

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
        return _inner->snapshotsInSync(db, std::move(sink));
    }

    QCoro::Task<QString> transactionCreate(cloud_client::DatabaseRef db, std::chrono::milliseconds timeout,
                                           int maxAttempts) override {
        return _inner->transactionCreate(db, timeout, maxAttempts);
    }
    std::unique_ptr<cloud_client::ListenHandle> transactionListen(cloud_client::DatabaseRef db, QString transactionId,
                                                                  cloud_client::TransactionSink sink) override {
        return _inner->transactionListen(db, std::move(transactionId), std::move(sink));
    }
    QCoro::Task<> transactionStoreResult(QString transactionId, cloud_client::TransactionResult result,
                                         std::vector<cloud_client::WriteCommand> commands) override {
        // A transaction's writes are sent with its result, so a failed one has nothing to note.
        // Recording copies the commands and must come before the next line moves them away.
        if (result == cloud_client::TransactionResult::Success) record(RecordedWrite::Via::Transaction, commands);
        return _inner->transactionStoreResult(std::move(transactionId), result, std::move(commands));
    }
    QCoro::Task<cloud_client::DocumentData> transactionGet(cloud_client::DatabaseRef db, QString transactionId,
                                                           QString path) override {
        return _inner->transactionGet(db, std::move(transactionId), std::move(path));
    }

    QCoro::Task<> documentReferenceSet(cloud_client::DatabaseRef db, QString path, cloud_client::WriteData data,
                                       cloud_client::SetOptions options) override {
        // Rebuilds the separate arguments as the command a batch would carry, so tests can examine
        // both in the same way. The copies are taken before path, data and options are moved into
        // the forwarded call.
        cloud_client::WriteCommand command;
        command.kind = cloud_client::WriteCommand::Kind::Set;
        command.path = path;
        command.setData = data;
        command.setOptions = options;
        record(RecordedWrite::Via::Set, {command});
        return _inner->documentReferenceSet(db, std::move(path), std::move(data), std::move(options));
    }
    QCoro::Task<> documentReferenceUpdate(cloud_client::DatabaseRef db, QString path,
                                          cloud_client::UpdateData data) override {
        cloud_client::WriteCommand command;
        command.kind = cloud_client::WriteCommand::Kind::Update;
        command.path = path;
        command.updateData = data;
        record(RecordedWrite::Via::Update, {command});
        return _inner->documentReferenceUpdate(db, std::move(path), std::move(data));
    }
    QCoro::Task<cloud_client::DocumentData> documentReferenceGet(cloud_client::DatabaseRef db, QString path,
                                                                 cloud_client::GetOptions options) override {
        // Counted at the call, whatever the options say and whether or not the document exists.
        // The method is no coroutine itself, so the count rises at once and not when the task is
        // awaited.
        ++documents;
        return _inner->documentReferenceGet(db, std::move(path), options);
    }
    QCoro::Task<> documentReferenceDelete(cloud_client::DatabaseRef db, QString path) override {
        cloud_client::WriteCommand command;
        command.kind = cloud_client::WriteCommand::Kind::Delete;
        command.path = path;
        record(RecordedWrite::Via::Delete, {command});
        return _inner->documentReferenceDelete(db, std::move(path));
    }
    std::unique_ptr<cloud_client::ListenHandle> documentReferenceSnapshot(
        cloud_client::DatabaseRef db, QString path, cloud_client::GetOptions options, bool includeMetadataChanges,
        cloud_client::ListenSource source, cloud_client::ListenSink<cloud_client::DocumentData> sink) override {
        return _inner->documentReferenceSnapshot(db, std::move(path), options, includeMetadataChanges, source,
                                                 std::move(sink));
    }

    QCoro::Task<cloud_client::QuerySnapshotData> queryGet(cloud_client::DatabaseRef db,
                                                          cloud_client::QueryRequest query,
                                                          cloud_client::GetOptions options) override {
        ++queries;
        return _inner->queryGet(db, std::move(query), options);
    }
    QCoro::Task<std::vector<cloud_client::AggregateResult>> aggregateQuery(
        cloud_client::DatabaseRef db, cloud_client::QueryRequest query, cloud_client::AggregateSource source,
        std::vector<cloud_client::AggregateRequest> aggregates) override {
        // Passed on without raising queries, which counts queryGet calls alone.
        return _inner->aggregateQuery(db, std::move(query), source, std::move(aggregates));
    }
    QCoro::Task<> writeBatchCommit(cloud_client::DatabaseRef db,
                                   std::vector<cloud_client::WriteCommand> writes) override {
        // Here writes is the parameter, which hides the member of the same name; record() appends
        // to the member.
        record(RecordedWrite::Via::Batch, writes);
        return _inner->writeBatchCommit(db, std::move(writes));
    }
    std::unique_ptr<cloud_client::ListenHandle> querySnapshot(
        cloud_client::DatabaseRef db, cloud_client::QueryRequest query, cloud_client::GetOptions options,
        bool includeMetadataChanges, cloud_client::ListenSource source,
        cloud_client::ListenSink<cloud_client::QuerySnapshotData> sink) override {
        return _inner->querySnapshot(db, std::move(query), options, includeMetadataChanges, source, std::move(sink));
    }

private:
    // Raises the number once per call, then stamps it on the whole group. With a new recorder, a
    // batch of three gives three entries with commit 1, and a following single set gets commit 2.
    // An empty batch still uses up a number although it adds no entry.
    void record(RecordedWrite::Via via, const std::vector<cloud_client::WriteCommand>& commands) {
        ++commits;
        for (const cloud_client::WriteCommand& command : commands) writes.push_back({via, commits, command});
    }

    std::shared_ptr<cloud_client::FirestoreDelegate> _inner;
};

}  // namespace testing_support
