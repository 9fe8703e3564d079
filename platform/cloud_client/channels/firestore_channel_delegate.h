#pragma once

// The document database client's delegate in the program: every operation is
// one request on the host's document-database channels, and every live
// listen (documents, queries, snapshots in sync, transactions) is an event
// channel that the request opens on the host.
//
//   auto delegate = std::make_shared<FirestoreChannelDelegate>(engine::messengerOf(*context));
//   FirestoreClient firestore(delegate);
//
// Answers are read as the host's bridges write them (cloud_wire::readHostApiReply):
// [result], [code, message, details], or no data ("channel-error"). Errors of
// the cloud come back as rt::CloudException with the cloud's code (see
// firestore_channel_values::errorFromChannel).
//
// Threads: call the delegate on the thread of its messenger end (the app's
// thread); answers and events arrive there too. An event is read (decoded and
// converted) on a worker, one at a time per listen, and its sink is called
// back on the messenger's thread, in the order the host sent. A listen handle
// may be dropped on any thread: the listen then ends on the messenger's thread.

#include "platform/cloud_client/firestore_delegate.h"
#include "platform/cloud_wire/firestore_channels.h"
#include "platform/engine/binary_messenger.h"
#include "platform/engine/encodable_value.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace cloud_client {

class FirestoreChannelDelegate final : public FirestoreDelegate {
public:
    // `messenger` is the app's end of its engine's channels; it outlives the
    // delegate and every listen the delegate starts.
    explicit FirestoreChannelDelegate(engine::BinaryMessenger& messenger);
    ~FirestoreChannelDelegate() override;

    QCoro::Task<> clearPersistence(DatabaseRef db) override;
    QCoro::Task<> disableNetwork(DatabaseRef db) override;
    QCoro::Task<> enableNetwork(DatabaseRef db) override;
    QCoro::Task<> terminate(DatabaseRef db) override;
    QCoro::Task<> waitForPendingWrites(DatabaseRef db) override;
    QCoro::Task<> setLoggingEnabled(bool enabled) override;
    std::unique_ptr<ListenHandle> snapshotsInSync(DatabaseRef db, SyncSink sink) override;

    QCoro::Task<QString> transactionCreate(DatabaseRef db, std::chrono::milliseconds timeout, int maxAttempts) override;
    std::unique_ptr<ListenHandle> transactionListen(DatabaseRef db, QString transactionId,
                                                    TransactionSink sink) override;
    QCoro::Task<> transactionStoreResult(QString transactionId, TransactionResult result,
                                         std::vector<WriteCommand> commands) override;
    QCoro::Task<DocumentData> transactionGet(DatabaseRef db, QString transactionId, QString path) override;

    QCoro::Task<> documentReferenceSet(DatabaseRef db, QString path, WriteData data, SetOptions options) override;
    QCoro::Task<> documentReferenceUpdate(DatabaseRef db, QString path, UpdateData data) override;
    QCoro::Task<DocumentData> documentReferenceGet(DatabaseRef db, QString path, GetOptions options) override;
    QCoro::Task<> documentReferenceDelete(DatabaseRef db, QString path) override;
    std::unique_ptr<ListenHandle> documentReferenceSnapshot(DatabaseRef db, QString path, GetOptions options,
                                                            bool includeMetadataChanges, ListenSource source,
                                                            ListenSink<DocumentData> sink) override;

    QCoro::Task<QuerySnapshotData> queryGet(DatabaseRef db, QueryRequest query, GetOptions options) override;
    QCoro::Task<std::vector<AggregateResult>> aggregateQuery(DatabaseRef db, QueryRequest query,
                                                             AggregateSource source,
                                                             std::vector<AggregateRequest> aggregates) override;
    QCoro::Task<> writeBatchCommit(DatabaseRef db, std::vector<WriteCommand> writes) override;
    std::unique_ptr<ListenHandle> querySnapshot(DatabaseRef db, QueryRequest query, GetOptions options,
                                                bool includeMetadataChanges, ListenSource source,
                                                ListenSink<QuerySnapshotData> sink) override;

    // Sends one request and reads its answer: the result, or rt::CloudException.
    // A null result fails with "null-error" when `resultRequired`.
    QCoro::Task<engine::EncodableValue> request(cloud_wire::FirestoreOperation operation,
                                                engine::EncodableList arguments, bool resultRequired);
    // Sends one request; its answer as it came, for readReply.
    QCoro::Task<QByteArray> send(cloud_wire::FirestoreOperation operation, engine::EncodableList arguments);

    // The answer to a request sent on `channel`, as the app reads it: the
    // result, or rt::CloudException (empty `reply`: no data).
    static engine::EncodableValue readReply(const QString& channel, const QByteArray& reply, bool resultRequired);

    struct Stream;
    struct TransactionRegistry;

private:
    // What a live listen does with the events of its channel. `read` runs on
    // a worker: it turns one event into the call that hands it to the sink
    // (on the messenger's thread), so it must own or share all it uses. That
    // call returns false once the stream is complete (a committed transaction).
    // A failure of either ends the listen through `onError`.
    struct StreamEvents {
        using Delivery = std::function<bool()>;
        using Read = std::function<Delivery(const engine::EncodableValue& event)>;
        Read read;
        std::function<void(const rt::CloudException& error)> onError;
    };
    // A live listen on the event channel `kind` + id. With an operation, the
    // id is that request's answer; without one, `id` is given. A failure to
    // build the request's arguments or of the request goes to
    // `events.onError`. `onEnd` runs once when the listen is over.
    std::unique_ptr<ListenHandle> openStream(std::optional<cloud_wire::FirestoreOperation> operation,
                                             std::function<engine::EncodableList()> arguments, QString kind,
                                             QString id, StreamEvents events, std::function<void()> onEnd = {});

    engine::BinaryMessenger* _messenger;
    // Lives on the messenger's thread; listen handles dropped elsewhere end
    // their listens through it.
    std::shared_ptr<QObject> _home;
    std::shared_ptr<TransactionRegistry> _transactions;
};

}  // namespace cloud_client
