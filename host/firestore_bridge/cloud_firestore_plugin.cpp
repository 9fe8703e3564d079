/*
 * Answers the app's document-database requests by turning each message into cloud SDK calls and
 * the SDK's completion back into a reply. One-off reads and writes reply from the completion, with
 * an error made from the future when it failed. Listening requests put a stream handler on an
 * event channel of their own and reply with the id that names it. Transactions combine both:
 * transactionCreate opens the stream, transactionGet reads inside the running attempt, and
 * transactionStoreResult hands the app's outcome to the handler. Handlers stay in the plugin's
 * maps until a later registration sweeps out ended ones or the plugin goes away.
 */
#include "host/firestore_bridge/cloud_firestore_plugin.h"

#include "host/firestore_bridge/firestore_conversions.h"
#include "host/firestore_bridge/firestore_errors.h"
#include "host/firestore_bridge/firestore_instances.h"
#include "platform/cloud_wire/firestore_channels.h"
#include "platform/cloud_wire/firestore_codec.h"
#include "platform/engine/event_channel.h"
#include "platform/windows/system_info.h"

#include <iostream>

namespace firestore_bridge {

using cloud_sdk::ErrorCode;
using cloud_sdk::Future;
using engine::EncodableList;
using engine::EncodableValue;
using host_api::CallFailure;
namespace wire = cloud_wire;

const QString CloudFirestorePlugin::kLibraryName = QStringLiteral("quorvel-firestore-bridge");
const QString CloudFirestorePlugin::kLibraryVersion = QStringLiteral("1.0.36");

namespace {

// Answers a request without a result once the SDK request completes.
void answerWhenDone(const Future<void>& request, DoneCallback result) {
    // The callback moves into the completion because this function returns before the request is
    // done. Exactly one of the two branches calls it, so the app gets a single answer.
    request.onCompletion([result = std::move(result)](const Future<void>& done) {
        if (done.errorCode() != ErrorCode::Ok)
            result(firestoreErrorFromFuture(done));
        else
            result(std::nullopt);
    });
}

// An element of a list argument that must hold a record of type R.
template <typename R>
const R& recordElement(const EncodableValue& element) {
    // Two different failures are kept apart: an element that is no custom value at all, and a
    // custom value that holds some other record type. The reference returned on success belongs to
    // the argument list, so callers copy what they need or finish with it while that list is
    // alive.
    if (!element.ifCustom()) throw CallFailure(host_api::kBadVariantAccess);
    const R* record = wire::valueAs<R>(element);
    if (!record) throw CallFailure(host_api::kBadAnyCast);
    return *record;
}

void sumNotSupported() { std::cout << "Sum aggregation is not supported by the cloud SDK" << std::endl; }
void averageNotSupported() { std::cout << "Average aggregation is not supported by the cloud SDK" << std::endl; }

}  // namespace

// Keeps only a reference to the messenger, which must outlive the plugin because the destructor
// still takes handlers off it. The task runner is shared with every stream handler made later.
CloudFirestorePlugin::CloudFirestorePlugin(engine::BinaryMessenger& messenger)
    : _messenger(messenger), _tasks(FirestoreTaskRunner::create()) {}

CloudFirestorePlugin::~CloudFirestorePlugin() {
    // The registries' streams would otherwise outlive the engine whose
    // messenger their sinks write to.
    for (const auto& [name, handler] : _eventChannels) {
        // The handler is shared with the event channel it was set on, so the stream is ended
        // explicitly here; dropping the map's pointer alone need not destroy it.
        handler->shutDown();
        _messenger.setMessageHandler(name, nullptr);
    }
    // Undoes the setUp of the registration. That call gave the request channels a bare pointer to
    // this object, which must not be reachable once it is destroyed.
    FirebaseFirestoreHostApi::setUp(_messenger, nullptr);
}

// Sweeps both maps for ended streams. The loop advances by hand because it erases on the way: a
// live entry is stepped over, while an ended one is replaced by the iterator that erase returns.
void CloudFirestorePlugin::releaseEndedChannels() {
    for (auto it = _eventChannels.begin(); it != _eventChannels.end();) {
        if (!it->second->hasEnded()) {
            ++it;
            continue;
        }
        it->second->shutDown();
        // The channel name is the map key, so it has to be used before the entry is erased on the
        // next line.
        _messenger.setMessageHandler(it->first, nullptr);
        it = _eventChannels.erase(it);
    }
    // A transaction's handler is held in both maps and must leave this one too, or it would never
    // be freed. From then on transactionStoreResult answers "not found" for its id.
    std::erase_if(_transactionHandlers, [](const auto& entry) { return entry.second->hasEnded(); });
}

QString CloudFirestorePlugin::registerEventChannel(const QString& kind, const QString& id,
                                                   std::shared_ptr<FirestoreStreamHandler> handler) {
    // Sweeping here keeps the maps from growing with every listener the app has ever opened. It
    // also runs before the lookup below, so an ended stream of the same name is already gone by
    // then.
    releaseEndedChannels();
    const QString name = wire::firestoreEventChannelName(kind, id);
    // An earlier stream under this name is shut down before the new handler takes its channel, so
    // the two never both serve it. The assignment further down then overwrites the old map entry.
    if (auto it = _eventChannels.find(name); it != _eventChannels.end()) it->second->shutDown();
    engine::EventChannel(_messenger, name, wire::firestoreMethodCodec(wire::WireSide::Host)).setStreamHandler(handler);
    // The handler was passed to the channel as a copy above, so moving it into the map last is
    // fine; moving it earlier would hand the channel an empty pointer.
    _eventChannels[name] = std::move(handler);
    return name;
}

QString CloudFirestorePlugin::registerEventChannelWithUuid(const QString& kind,
                                                           std::shared_ptr<FirestoreStreamHandler> handler) {
    // The app gets this bare id, not the full channel name that registerEventChannel returns; the
    // name is built from the kind and the id.
    const QString id = windows_services::uuidText();
    registerEventChannel(kind, id, std::move(handler));
    return id;
}

// ---- bundles ----

void CloudFirestorePlugin::loadBundle(const FirestoreAppMessage& app, const std::vector<std::uint8_t>& bundle,
                                      ResultCallback<QString> result) {
    // The bytes are decoded with their explicit size, so they need no terminating zero. The text
    // goes to the stream handler, and the reply carries the id of that stream, not the outcome of
    // the load.
    const auto firestore = firestoreForApp(app);
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(bundle.data()),
                                           static_cast<qsizetype>(bundle.size()));
    result(registerEventChannelWithUuid(wire::kLoadBundleEvents,
                                        std::make_shared<LoadBundleStreamHandler>(_tasks, firestore, text)));
}

void CloudFirestorePlugin::namedQueryGet(const FirestoreAppMessage& app, const QString& name,
                                         const InternalGetOptions& options, ResultCallback<InternalQuerySnapshot> result) {
    const auto firestore = firestoreForApp(app);
    // Two requests run in a chain: the lookup of the name, then the read of the query it found.
    // The options are captured by value because the caller's message may be gone when the lookup
    // completes.
    firestore->namedQuery(name).onCompletion([result = std::move(result), options](const Future<cloud_sdk::Query>& found) {
        if (found.errorCode() != ErrorCode::Ok) return result(firestoreErrorFromFuture(found));
        const cloud_sdk::Query* query = found.result();
        // The lookup can complete without an error and still have no usable query, so the pointer
        // and its validity are both checked before the read.
        if (!query || !query->isValid()) return result(refusal(kNamedQueryRefusal));
        const auto behavior = behaviorFromMessage(options.serverTimestampBehavior);
        // The inner completion copies the callback instead of moving it, since captures of the
        // outer lambda are const. Only one path through the two completions calls it.
        query->get(sourceFromMessage(options.source))
            .onCompletion([result, behavior](const Future<cloud_sdk::QuerySnapshot>& read) {
                if (read.errorCode() != ErrorCode::Ok) return result(firestoreErrorFromFuture(read));
                result(querySnapshotToMessage(*read.result(), behavior));
            });
    });
}

// ---- housekeeping ----

void CloudFirestorePlugin::clearPersistence(const FirestoreAppMessage& app, DoneCallback result) {
    answerWhenDone(firestoreForApp(app)->clearPersistence(), std::move(result));
}

void CloudFirestorePlugin::disableNetwork(const FirestoreAppMessage& app, DoneCallback result) {
    answerWhenDone(firestoreForApp(app)->disableNetwork(), std::move(result));
}

void CloudFirestorePlugin::enableNetwork(const FirestoreAppMessage& app, DoneCallback result) {
    answerWhenDone(firestoreForApp(app)->enableNetwork(), std::move(result));
}

void CloudFirestorePlugin::terminate(const FirestoreAppMessage& app, DoneCallback result) {
    // The key is made now because the completion runs later, when the app message may no longer
    // exist.
    const QString key = FirestoreInstances::key(app.appName, app.databaseId);
    const auto firestore = firestoreForApp(app);
    firestore->terminate().onCompletion([result = std::move(result), key, firestore](const Future<void>& done) {
        if (done.errorCode() != ErrorCode::Ok) return result(firestoreErrorFromFuture(done));
        // The instance leaves the shared registry only after a successful termination; after a
        // failure its entry stays.
        FirestoreInstances::shared().remove(key, firestore);
        result(std::nullopt);
    });
}

void CloudFirestorePlugin::waitForPendingWrites(const FirestoreAppMessage& app, DoneCallback result) {
    answerWhenDone(firestoreForApp(app)->waitForPendingWrites(), std::move(result));
}

void CloudFirestorePlugin::setIndexConfiguration(const FirestoreAppMessage&, const QString&, DoneCallback result) {
    // Answers at once without touching the database, whatever configuration text was sent.
    result(refusal(kIndexConfigurationRefusal));
}

void CloudFirestorePlugin::setLoggingEnabled(bool loggingEnabled, DoneCallback result) {
    // The level is set through a static call, so it is not tied to one app or database. Switching
    // logging off still leaves errors in the log.
    cloud_sdk::Firestore::setLogLevel(loggingEnabled ? cloud_sdk::LogLevel::Debug : cloud_sdk::LogLevel::Error);
    result(std::nullopt);
}

void CloudFirestorePlugin::snapshotsInSyncSetup(const FirestoreAppMessage& app, ResultCallback<QString> result) {
    // Builds the handler before an id exists, so the app's database is resolved first. The reply
    // is the id, as with the other listeners.
    auto handler = std::make_shared<SnapshotInSyncStreamHandler>(_tasks, firestoreForApp(app));
    const QString id = windows_services::uuidText();
    registerEventChannel(wire::kSnapshotsInSyncEvents, id, std::move(handler));
    result(id);
}

// ---- transactions ----

void CloudFirestorePlugin::transactionCreate(const FirestoreAppMessage& app, std::int64_t timeout,
                                             std::int64_t maxAttempts, ResultCallback<QString> result) {
    const auto firestore = firestoreForApp(app);
    const QString id = windows_services::uuidText();
    // The handler gets the id together with the shared table of running transactions;
    // transactionGet later looks up the attempt in that table by the same id.
    auto handler = std::make_shared<TransactionStreamHandler>(_tasks, firestore, timeout, maxAttempts, id,
                                                              _runningTransactions);
    // Stored as a copy before the pointer is moved into the channel registration, and before the
    // app learns the id. A result sent for that id therefore finds its handler here.
    _transactionHandlers[id] = handler;
    registerEventChannel(wire::kTransactionEvents, id, std::move(handler));
    result(id);
}

void CloudFirestorePlugin::transactionStoreResult(const QString& transactionId, InternalTransactionResult resultType,
                                                  const EncodableList* commands, DoneCallback result) {
    // The id is unknown if it was never created or if its ended handler has since been swept out
    // by a new registration. The reply carries the id back as the error's detail.
    auto it = _transactionHandlers.find(transactionId);
    if (it == _transactionHandlers.end())
        return result(ChannelError{wire::kTransactionNotFound, QStringLiteral("Transaction not found"),
                                   EncodableValue(transactionId)});
    std::vector<InternalTransactionCommand> stored;
    if (commands) {
        stored.reserve(commands->size());
        // Each command is copied out of the argument list into `stored`. A wrong element throws
        // before storeResult is reached, so the handler never receives part of a list; without a
        // list it receives an empty one.
        for (const EncodableValue& command : *commands) stored.push_back(recordElement<InternalTransactionCommand>(command));
    }
    it->second->storeResult(resultType, std::move(stored));
    result(std::nullopt);
}

void CloudFirestorePlugin::transactionGet(const FirestoreAppMessage& app, const QString& transactionId,
                                          const QString& path, ResultCallback<InternalDocumentSnapshot> result) {
    const cloud_sdk::DocumentReference document = firestoreForApp(app)->document(path);
    // The attempt has to be running at this moment: an id that transactionCreate returned but
    // whose attempt is not in the table is answered as not found.
    std::optional<cloud_sdk::Transaction> transaction = _runningTransactions->find(transactionId);
    if (!transaction)
        return result(ChannelError{wire::kTransactionNotFound, QStringLiteral("Transaction not found"),
                                   EncodableValue(transactionId)});
    // The attempt waits for the app meanwhile, so this one read may block here.
    ErrorCode error = ErrorCode::Ok;
    QString message;
    const cloud_sdk::DocumentSnapshot snapshot = transaction->get(document, &error, &message);
    // This read reports through the two out parameters and not through a future, so the error is
    // built from the message text. The snapshot is used only after this check.
    if (error != ErrorCode::Ok) return result(refusal(message));
    result(documentSnapshotToMessage(snapshot, cloud_sdk::ServerTimestampBehavior::None));
}

// ---- documents ----

void CloudFirestorePlugin::documentReferenceSet(const FirestoreAppMessage& app, const DocumentReferenceRequest& request,
                                                DoneCallback result) {
    const cloud_sdk::DocumentReference document = firestoreForApp(app)->document(request.path);
    // A request without data writes an empty map. The data and options are converted before the
    // request is made, so a conversion that throws sends nothing.
    const cloud_sdk::MapFieldValue data = dataMapFromValue(request.data.value_or(engine::EncodableMap()));
    const cloud_sdk::SetOptions options = setOptionsFromMessage(request.option);
    answerWhenDone(document.set(data, options), std::move(result));
}

void CloudFirestorePlugin::documentReferenceUpdate(const FirestoreAppMessage& app,
                                                   const DocumentReferenceRequest& request, DoneCallback result) {
    const cloud_sdk::DocumentReference document = firestoreForApp(app)->document(request.path);
    // Unlike a set, an update is keyed by field paths, which is why it has its own conversion and
    // map type.
    const cloud_sdk::MapFieldPathValue data = updateMapFromValue(request.data.value_or(engine::EncodableMap()));
    answerWhenDone(document.update(data), std::move(result));
}

void CloudFirestorePlugin::documentReferenceGet(const FirestoreAppMessage& app, const DocumentReferenceRequest& request,
                                                ResultCallback<InternalDocumentSnapshot> result) {
    const cloud_sdk::DocumentReference document = firestoreForApp(app)->document(request.path);
    // Converted up front and captured by value, since the completion runs after `request` may have
    // gone.
    const auto behavior = behaviorFromMessage(request.serverTimestampBehavior);
    document.get(sourceFromMessage(request.source))
        .onCompletion([result = std::move(result), behavior](const Future<cloud_sdk::DocumentSnapshot>& read) {
            if (read.errorCode() != ErrorCode::Ok) return result(firestoreErrorFromFuture(read));
            result(documentSnapshotToMessage(*read.result(), behavior));
        });
}

void CloudFirestorePlugin::documentReferenceDelete(const FirestoreAppMessage& app,
                                                   const DocumentReferenceRequest& request, DoneCallback result) {
    answerWhenDone(firestoreForApp(app)->document(request.path).deleteDocument(), std::move(result));
}

// ---- queries and batches ----

void CloudFirestorePlugin::queryGet(const FirestoreAppMessage& app, const QString& path, bool isCollectionGroup,
                                    const InternalQueryParameters& parameters, const InternalGetOptions& options,
                                    ResultCallback<InternalQuerySnapshot> result) {
    // The query is built from the path and parameters before anything is sent. The snapshot is
    // read out of the future only when its error code is Ok, because a failed read need not have a
    // result.
    const cloud_sdk::Query query = queryFromParameters(firestoreForApp(app), path, isCollectionGroup, parameters);
    const auto behavior = behaviorFromMessage(options.serverTimestampBehavior);
    query.get(sourceFromMessage(options.source))
        .onCompletion([result = std::move(result), behavior](const Future<cloud_sdk::QuerySnapshot>& read) {
            if (read.errorCode() != ErrorCode::Ok) return result(firestoreErrorFromFuture(read));
            result(querySnapshotToMessage(*read.result(), behavior));
        });
}

void CloudFirestorePlugin::aggregateQuery(const FirestoreAppMessage& app, const QString& path,
                                          const InternalQueryParameters& parameters, AggregateSource,
                                          const EncodableList& queries, bool isCollectionGroup,
                                          ResultCallback<EncodableList> result) {
    const cloud_sdk::Query query = queryFromParameters(firestoreForApp(app), path, isCollectionGroup, parameters);
    // Remembers the requested types in order for the completion, which cannot rely on the caller's
    // `queries` list still being there.
    std::vector<wire::AggregateType> requested;
    cloud_sdk::AggregateQuery aggregate;
    for (const EncodableValue& entry : queries) {
        const wire::AggregateType type = recordElement<wire::AggregateQuery>(entry).type;
        requested.push_back(type);
        if (type == wire::AggregateType::count)
            aggregate = query.count();
        else if (type == wire::AggregateType::sum)
            sumNotSupported();
        else
            averageNotSupported();
    }
    // The count always comes from the server.
    aggregate.get(cloud_sdk::AggregateSource::Server)
        .onCompletion([result = std::move(result), requested](const Future<cloud_sdk::AggregateQuerySnapshot>& read) {
            if (read.errorCode() != ErrorCode::Ok) return result(firestoreErrorFromFuture(read));
            EncodableList responses;
            for (wire::AggregateType type : requested) {
                if (type == wire::AggregateType::count) {
                    // The response carries its value as a double, which holds whole numbers
                    // exactly up to 2^53.
                    responses.push_back(wire::toValue(wire::AggregateQueryResponse{
                        wire::AggregateType::count, std::nullopt, static_cast<double>(read.result()->count())}));
                } else if (type == wire::AggregateType::sum) {
                    sumNotSupported();
                } else {
                    averageNotSupported();
                }
            }
            result(std::move(responses));
        });
}

void CloudFirestorePlugin::writeBatchCommit(const FirestoreAppMessage& app, const EncodableList& writes,
                                            DoneCallback result) {
    const auto firestore = firestoreForApp(app);
    // The batch only collects writes locally until commit, so leaving through the catch block
    // below discards everything gathered so far. On commit the writes apply together or not at
    // all: a set of one document and a delete of another never take effect singly.
    cloud_sdk::WriteBatch batch = firestore->batch();
    try {
        for (const EncodableValue& write : writes) {
            const InternalTransactionCommand& command = recordElement<InternalTransactionCommand>(write);
            const cloud_sdk::DocumentReference document = firestore->document(command.path);
            // Commands without data, such as deletes, get an empty map here, so the cases below
            // need no check of their own.
            const engine::EncodableMap data = command.data.value_or(engine::EncodableMap());
            switch (command.type) {
                case wire::InternalTransactionType::update: batch.update(document, updateMapFromValue(data)); break;
                case wire::InternalTransactionType::set:
                    batch.set(document, dataMapFromValue(data), setOptionsFromMessage(command.option));
                    break;
                case wire::InternalTransactionType::deleteType: batch.deleteDocument(document); break;
                // A read command adds nothing to the batch and is passed over; the other commands
                // around it are still committed.
                case wire::InternalTransactionType::get: break;
            }
        }
    } catch (const std::exception& error) {
        // Nothing of the batch is written.
        return result(refusal(QString::fromUtf8(error.what())));
    }
    answerWhenDone(batch.commit(), std::move(result));
}

void CloudFirestorePlugin::querySnapshot(const FirestoreAppMessage& app, const QString& path, bool isCollectionGroup,
                                         const InternalQueryParameters& parameters, const InternalGetOptions& options,
                                         bool includeMetadataChanges, ListenSource source,
                                         ResultCallback<QString> result) {
    // Checked before the query and handler are made, so a refused listen leaves no channel behind.
    if (source == ListenSource::cache) return result(refusal(kListenFromCacheRefusal));
    cloud_sdk::Query query = queryFromParameters(firestoreForApp(app), path, isCollectionGroup, parameters);
    // The handler takes over the query and keeps it for the life of the stream. Of the get options
    // only the server timestamp behavior matters to a listener.
    auto handler = std::make_shared<QuerySnapshotStreamHandler>(_tasks, std::move(query), includeMetadataChanges,
                                                                behaviorFromMessage(options.serverTimestampBehavior));
    result(registerEventChannelWithUuid(wire::kQueryEvents, std::move(handler)));
}

void CloudFirestorePlugin::documentReferenceSnapshot(const FirestoreAppMessage& app,
                                                     const DocumentReferenceRequest& parameters,
                                                     bool includeMetadataChanges, ListenSource source,
                                                     ResultCallback<QString> result) {
    // The same early refusal as in querySnapshot; here the timestamp behavior comes from the
    // document request itself, as there are no separate get options.
    if (source == ListenSource::cache) return result(refusal(kListenFromCacheRefusal));
    cloud_sdk::DocumentReference document = firestoreForApp(app)->document(parameters.path);
    auto handler = std::make_shared<DocumentSnapshotStreamHandler>(
        _tasks, std::move(document), includeMetadataChanges, behaviorFromMessage(parameters.serverTimestampBehavior));
    result(registerEventChannelWithUuid(wire::kDocumentEvents, std::move(handler)));
}

void CloudFirestorePlugin::persistenceCacheIndexManagerRequest(const FirestoreAppMessage&,
                                                               PersistenceCacheIndexManagerRequestEnum,
                                                               DoneCallback result) {
    // The request is still answered, with a refusal, so that the app's call completes instead of
    // waiting.
    result(refusal(kNotImplementedRefusal));
}

void CloudFirestorePlugin::executePipeline(const FirestoreAppMessage&, const EncodableList&,
                                           const engine::EncodableMap*, ResultCallback<InternalPipelineSnapshot> result) {
    // Refused in the same way through the result callback; neither the stages nor the options are
    // looked at.
    result(refusal(kNotImplementedRefusal));
}

// ---- registration ----

void cloudFirestorePluginCApiRegisterWithRegistrar(engine::PluginRegistrar& registrar) {
    auto plugin = std::make_unique<CloudFirestorePlugin>(registrar.messenger());
    // The request channels get a bare pointer, so this comes before the unique_ptr is moved away.
    // The move changes the owner but not the object's address, so the pointer stays good until the
    // destructor clears the channels.
    FirebaseFirestoreHostApi::setUp(registrar.messenger(), plugin.get());
    registrar.addPlugin(std::move(plugin));
    cloud_sdk::App::registerLibrary(CloudFirestorePlugin::kLibraryName, CloudFirestorePlugin::kLibraryVersion);
}

}  // namespace firestore_bridge
