#pragma once

// The channels of the document database between the app and the host.
//
// Requests: one channel per operation, named kFirestoreHostApiPrefix + "." +
// the operation, carrying the list of the operation's arguments (in the order
// of FirestoreOperation's comment) in firestoreMessageCodec. The answer is
//   [result]                      success (null for an operation without result)
//   [code, message, details]      an error
//   (no data)                     the request could not be decoded
// readHostApiReply turns an answer into one of these.
//
// Events: a live stream's operation answers an id; the app then listens on
// kFirestoreEventChannelPrefix + the stream's kind + the id with the standard
// event-channel calls, in firestoreMethodCodec.
//   document/        an InternalDocumentSnapshot per snapshot
//   query/           an InternalQuerySnapshot per snapshot
//   snapshotsInSync/ null per sync
//   loadBundle/      {"bytesLoaded", "documentsLoaded", "totalBytes", "totalDocuments", "taskState"}
//   transaction/     {"appName": app} at the start of every attempt, then
//                    {"complete": true} or an error ("transaction_error",
//                    "Timeout") and the end of the stream
// Errors of the cloud arrive with the code kFirebaseFirestoreError and the
// details {"code": the cloud's text code, "message": its message}.

#include "platform/engine/encodable_value.h"

#include <QString>

#include <array>
#include <optional>

namespace cloud_wire {

inline const QString kFirestoreHostApiPrefix = QStringLiteral("quorvel.cloud_firestore.FirebaseFirestoreHostApi");
inline const QString kFirestoreEventChannelPrefix = QStringLiteral("quorvel.cloud_firestore/");

// The kinds of event channel, each ending in "/".
inline const QString kDocumentEvents = QStringLiteral("document/");
inline const QString kQueryEvents = QStringLiteral("query/");
inline const QString kLoadBundleEvents = QStringLiteral("loadBundle/");
inline const QString kSnapshotsInSyncEvents = QStringLiteral("snapshotsInSync/");
inline const QString kTransactionEvents = QStringLiteral("transaction/");

// Error codes of the bridge.
inline const QString kFirebaseFirestoreError = QStringLiteral("firebase_firestore");
inline const QString kTransactionError = QStringLiteral("transaction_error");
inline const QString kTransactionTimeout = QStringLiteral("Timeout");
inline const QString kTransactionNotFound = QStringLiteral("transaction_not_found");

// The operations of FirebaseFirestoreHostApi, in interface order, with their
// arguments (app = FirestoreAppMessage; optional ones marked ?):
enum class FirestoreOperation {
    loadBundle,                           // app, bundle (bytes)                                  -> id
    namedQueryGet,                        // app, name, options (InternalGetOptions)              -> InternalQuerySnapshot
    clearPersistence,                     // app
    disableNetwork,                       // app
    enableNetwork,                        // app
    terminate,                            // app
    waitForPendingWrites,                 // app
    setIndexConfiguration,                // app, index configuration (string)
    setLoggingEnabled,                    // enabled (bool)
    snapshotsInSyncSetup,                 // app                                                  -> id
    transactionCreate,                    // app, timeout ms (int), max attempts (int)            -> transaction id
    transactionStoreResult,               // transaction id, InternalTransactionResult, commands? (list of InternalTransactionCommand)
    transactionGet,                       // app, transaction id, path                            -> InternalDocumentSnapshot
    documentReferenceSet,                 // app, DocumentReferenceRequest
    documentReferenceUpdate,              // app, DocumentReferenceRequest
    documentReferenceGet,                 // app, DocumentReferenceRequest                        -> InternalDocumentSnapshot
    documentReferenceDelete,              // app, DocumentReferenceRequest
    queryGet,                             // app, path, is collection group, InternalQueryParameters, InternalGetOptions -> InternalQuerySnapshot
    aggregateQuery,                       // app, path, InternalQueryParameters, AggregateSource, queries (list of AggregateQuery), is collection group -> list of AggregateQueryResponse
    writeBatchCommit,                     // app, writes (list of InternalTransactionCommand)
    querySnapshot,                        // app, path, is collection group, InternalQueryParameters, InternalGetOptions, include metadata changes, ListenSource -> id
    documentReferenceSnapshot,            // app, DocumentReferenceRequest, include metadata changes, ListenSource -> id
    persistenceCacheIndexManagerRequest,  // app, PersistenceCacheIndexManagerRequestEnum
    executePipeline,                      // app, stages (list), options? (map)                   -> InternalPipelineSnapshot
};
inline constexpr std::size_t kFirestoreOperationCount = 24;

// "loadBundle", "namedQueryGet", ...
const char* operationName(FirestoreOperation operation);
// The request channel of an operation ("<prefix>.<operation>", with
// ".<suffix>" when a suffix is given).
QString firestoreChannelName(FirestoreOperation operation, const QString& suffix = {});
// The event channel of a stream: the prefix, the kind and the id.
QString firestoreEventChannelName(const QString& kind, const QString& id);

// An answer of a request channel as the app reads it.
struct HostApiReply {
    bool isError = false;
    engine::EncodableValue result;  // when not an error
    QString code;                   // when an error
    QString message;
    engine::EncodableValue details;
};

// The answer `reply` of a request sent on `channel` (no value: the answer had
// no data). A list of one element is the result; a longer list is an error
// (code, message, details); no data is the error "channel-error"; anything
// else is the error "invalid-response". With `resultRequired`, a null result
// is the error "null-error".
HostApiReply readHostApiReply(const std::optional<engine::EncodableValue>& reply, const QString& channel,
                              bool resultRequired = false);

}  // namespace cloud_wire
