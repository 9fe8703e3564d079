#pragma once

// The document-database bridge: the native side of the app's document
// database client. It answers the 24 request channels of
// FirebaseFirestoreHostApi through the cloud SDK and streams documents,
// queries, syncs, bundle loads and transactions to the app on the platform
// thread (through its task window).
//
// Requests arrive on the platform thread. An operation that waits for the SDK
// answers from the SDK's completion, on that thread; refusals, listener ids
// and argument failures answer at once.

#include "host/firestore_bridge/firebase_firestore_host_api.h"
#include "host/firestore_bridge/firestore_stream_handlers.h"
#include "host/firestore_bridge/firestore_task_runner.h"
#include "host/firestore_bridge/firestore_transactions.h"
#include "platform/engine/engine.h"

#include <QString>

#include <map>
#include <memory>

namespace firestore_bridge {

// The refusals of what the SDK does not offer on this platform.
inline const QString kListenFromCacheRefusal = QStringLiteral("Listening from cache isn't supported on Windows");
inline const QString kIndexConfigurationRefusal =
    QStringLiteral("Index configuration is not available in the cloud SDK for desktop programs");
inline const QString kNotImplementedRefusal = QStringLiteral("Not implemented on Windows");
inline const QString kNamedQueryRefusal =
    QStringLiteral("Named query has not been found. Please check it has been loaded properly via loadBundle().");

class CloudFirestorePlugin final : public engine::Plugin, public FirebaseFirestoreHostApi {
public:
    static const QString kLibraryName;
    static const QString kLibraryVersion;

    // create on the platform thread: it makes the task window there.
    explicit CloudFirestorePlugin(engine::BinaryMessenger& messenger);
    // Goes with its engine: the streams end without further events, waiting
    // transactions stop waiting, and the channels lose their handlers.
    ~CloudFirestorePlugin() override;

    void loadBundle(const FirestoreAppMessage& app, const std::vector<std::uint8_t>& bundle,
                    ResultCallback<QString> result) override;
    void namedQueryGet(const FirestoreAppMessage& app, const QString& name, const InternalGetOptions& options,
                       ResultCallback<InternalQuerySnapshot> result) override;
    void clearPersistence(const FirestoreAppMessage& app, DoneCallback result) override;
    void disableNetwork(const FirestoreAppMessage& app, DoneCallback result) override;
    void enableNetwork(const FirestoreAppMessage& app, DoneCallback result) override;
    void terminate(const FirestoreAppMessage& app, DoneCallback result) override;
    void waitForPendingWrites(const FirestoreAppMessage& app, DoneCallback result) override;
    void setIndexConfiguration(const FirestoreAppMessage& app, const QString& indexConfiguration,
                               DoneCallback result) override;
    void setLoggingEnabled(bool loggingEnabled, DoneCallback result) override;
    void snapshotsInSyncSetup(const FirestoreAppMessage& app, ResultCallback<QString> result) override;
    void transactionCreate(const FirestoreAppMessage& app, std::int64_t timeout, std::int64_t maxAttempts,
                           ResultCallback<QString> result) override;
    void transactionStoreResult(const QString& transactionId, InternalTransactionResult resultType,
                                const engine::EncodableList* commands, DoneCallback result) override;
    void transactionGet(const FirestoreAppMessage& app, const QString& transactionId, const QString& path,
                        ResultCallback<InternalDocumentSnapshot> result) override;
    void documentReferenceSet(const FirestoreAppMessage& app, const DocumentReferenceRequest& request,
                              DoneCallback result) override;
    void documentReferenceUpdate(const FirestoreAppMessage& app, const DocumentReferenceRequest& request,
                                 DoneCallback result) override;
    void documentReferenceGet(const FirestoreAppMessage& app, const DocumentReferenceRequest& request,
                              ResultCallback<InternalDocumentSnapshot> result) override;
    void documentReferenceDelete(const FirestoreAppMessage& app, const DocumentReferenceRequest& request,
                                 DoneCallback result) override;
    void queryGet(const FirestoreAppMessage& app, const QString& path, bool isCollectionGroup,
                  const InternalQueryParameters& parameters, const InternalGetOptions& options,
                  ResultCallback<InternalQuerySnapshot> result) override;
    void aggregateQuery(const FirestoreAppMessage& app, const QString& path, const InternalQueryParameters& parameters,
                        AggregateSource source, const engine::EncodableList& queries, bool isCollectionGroup,
                        ResultCallback<engine::EncodableList> result) override;
    void writeBatchCommit(const FirestoreAppMessage& app, const engine::EncodableList& writes,
                          DoneCallback result) override;
    void querySnapshot(const FirestoreAppMessage& app, const QString& path, bool isCollectionGroup,
                       const InternalQueryParameters& parameters, const InternalGetOptions& options,
                       bool includeMetadataChanges, ListenSource source, ResultCallback<QString> result) override;
    void documentReferenceSnapshot(const FirestoreAppMessage& app, const DocumentReferenceRequest& parameters,
                                   bool includeMetadataChanges, ListenSource source,
                                   ResultCallback<QString> result) override;
    void persistenceCacheIndexManagerRequest(const FirestoreAppMessage& app,
                                             PersistenceCacheIndexManagerRequestEnum request,
                                             DoneCallback result) override;
    void executePipeline(const FirestoreAppMessage& app, const engine::EncodableList& stages,
                         const engine::EncodableMap* options, ResultCallback<InternalPipelineSnapshot> result) override;

    // Opens the event channel prefix + `kind` + `id` with `handler` behind it
    // and returns its name; a channel of the same name before it is replaced.
    QString registerEventChannel(const QString& kind, const QString& id, std::shared_ptr<FirestoreStreamHandler> handler);
    // The same with a new UUID text as the id, which it returns.
    QString registerEventChannelWithUuid(const QString& kind, std::shared_ptr<FirestoreStreamHandler> handler);

    const std::shared_ptr<FirestoreTaskRunner>& taskRunner() const { return _tasks; }
    // The event channels with a handler behind them (open, or not yet listened to).
    std::size_t eventChannelCount() const { return _eventChannels.size(); }
    std::size_t transactionHandlerCount() const { return _transactionHandlers.size(); }

private:
    // Frees the handlers of streams that have ended (cancelled by the app, or
    // finished here) and takes their channels off the messenger. Runs with
    // every new registration, outside the ending channel's own call.
    void releaseEndedChannels();

    engine::BinaryMessenger& _messenger;
    std::shared_ptr<FirestoreTaskRunner> _tasks;
    // Platform thread only.
    std::map<QString, std::shared_ptr<FirestoreStreamHandler>> _eventChannels;
    std::map<QString, std::shared_ptr<TransactionStreamHandler>> _transactionHandlers;
    // Filled by SDK threads, read by transactionGet.
    std::shared_ptr<RunningTransactions> _runningTransactions = std::make_shared<RunningTransactions>();
};

// The bridge's registration entry, called once by the program with the
// registrar of the main window's engine: the task window, the request
// channels on the engine's messenger, the plugin object with the registrar,
// and the bridge's library entry with the cloud SDK.
void cloudFirestorePluginCApiRegisterWithRegistrar(engine::PluginRegistrar& registrar);

}  // namespace firestore_bridge
