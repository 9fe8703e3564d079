/*
 * Notes writes and counts one-time reads on their way to the wrapped delegate. The overrides are
 * plain functions, not coroutines, so a call is noted when it is made, before its task is awaited,
 * and stays noted even if it later fails. The five write routes meet in record(), which gives one
 * number to everything sent together. Calls without an override here, such as transactionGet(),
 * aggregateQuery() and the listeners, pass through the base class unnoted.
 */
#pragma once

// A document database delegate that passes every call on to another one and
// notes the writes and reads that reach the cloud, so tests can tell exactly
// what a save sent.

#include "tests/support/forwarding_firestore_delegate.h"

#include <QString>

#include <memory>
#include <vector>

namespace testing_support {

struct RecordedWrite {
    enum class Via { Set, Update, Delete, Batch, Transaction };
    Via via = Via::Set;
    int commit = 0;  // writes of one batch or transaction share this number
    cloud_client::WriteCommand command;

    bool isMerge() const { return command.setOptions.isMerge(); }
    // Holds the fields of a set; a direct update keeps its fields in command.updateData instead.
    // The reference is good only as long as this record lives.
    const cloud_client::WriteData& data() const { return command.setData; }
};

class RecordingFirestoreDelegate final : public ForwardingFirestoreDelegate {
public:
    using ForwardingFirestoreDelegate::ForwardingFirestoreDelegate;

    std::vector<RecordedWrite> writes;
    int queries = 0;    // one-time query reads
    int documents = 0;  // one-time document reads (transactions excluded)
    // Goes up once per record() call, so an empty batch counts although it adds nothing to writes.
    int commits = 0;

    void clear() {
        writes.clear();
        queries = 0;
        documents = 0;
    }
    // The writes whose path starts with `prefix`.
    std::vector<RecordedWrite> writesUnder(const QString& prefix) const {
        // The match is on plain text, so "orders/1" also finds "orders/10"; a prefix that ends
        // with a slash avoids this. The result holds copies, in the order the writes were made.
        std::vector<RecordedWrite> out;
        for (const RecordedWrite& write : writes)
            if (write.command.path.startsWith(prefix)) out.push_back(write);
        return out;
    }

    QCoro::Task<> transactionStoreResult(QString transactionId, cloud_client::TransactionResult result,
                                         std::vector<cloud_client::WriteCommand> commands) override {
        // Commands are noted only with Success; with another result the call is still passed on,
        // but adds neither writes nor a commit.
        if (result == cloud_client::TransactionResult::Success) record(RecordedWrite::Via::Transaction, commands);
        return _inner->transactionStoreResult(std::move(transactionId), result, std::move(commands));
    }
    QCoro::Task<> documentReferenceSet(cloud_client::DatabaseRef db, QString path, cloud_client::WriteData data,
                                       cloud_client::SetOptions options) override {
        cloud_client::WriteCommand command;
        command.kind = cloud_client::WriteCommand::Kind::Set;
        // Copied, because path and data are moved into the forwarded call below.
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
    QCoro::Task<cloud_client::QuerySnapshotData> queryGet(cloud_client::DatabaseRef db,
                                                          cloud_client::QueryRequest query,
                                                          cloud_client::GetOptions options) override {
        ++queries;
        return _inner->queryGet(db, std::move(query), options);
    }
    QCoro::Task<> writeBatchCommit(cloud_client::DatabaseRef db,
                                   std::vector<cloud_client::WriteCommand> writes) override {
        // The parameter hides the member of the same name here; record() appends to the member.
        record(RecordedWrite::Via::Batch, writes);
        return _inner->writeBatchCommit(db, std::move(writes));
    }

private:
    void record(RecordedWrite::Via via, const std::vector<cloud_client::WriteCommand>& commands) {
        // Raised before the loop, so numbers start at 1: a first batch of three gives three
        // entries with commit 1, and a single set after it gets 2.
        ++commits;
        for (const cloud_client::WriteCommand& command : commands) writes.push_back({via, commits, command});
    }
};

}  // namespace testing_support
