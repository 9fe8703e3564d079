/*
 * Defines the interface between the request channels and the code that carries out the database
 * work. An implementation derives from the class and overrides its pure virtual methods, and the
 * static setUp connects an instance to a messenger. The methods take arguments that are already
 * unpacked, plus a callback by value that can be stored and called later. One callback shape
 * reports only success or an error, the other delivers a value or an error. Requests can arrive as
 * soon as setUp has run, so the implementation must be ready before that call.
 */
#pragma once

// The document-database operations the app calls over its request channels,
// one channel per operation (cloud_wire::firestoreChannelName), in the shared
// codec of cloud_wire. setUp reads each request's arguments by position and
// calls the operation; the operation answers exactly once through its
// callback, from any thread.

#include "host/host_api/host_api.h"
#include "platform/cloud_wire/firestore_messages.h"
#include "platform/engine/binary_messenger.h"
#include "platform/engine/encodable_value.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace firestore_bridge {

using host_api::ChannelError;
using host_api::ErrorOr;

using cloud_wire::AggregateSource;
using cloud_wire::DocumentReferenceRequest;
using cloud_wire::FirestoreAppMessage;
using cloud_wire::InternalDocumentSnapshot;
using cloud_wire::InternalGetOptions;
using cloud_wire::InternalPipelineSnapshot;
using cloud_wire::InternalQueryParameters;
using cloud_wire::InternalQuerySnapshot;
using cloud_wire::InternalTransactionCommand;
using cloud_wire::InternalTransactionResult;
using cloud_wire::ListenSource;
using cloud_wire::PersistenceCacheIndexManagerRequestEnum;

using DoneCallback = std::function<void(std::optional<ChannelError>)>;
// Carries either a T or a ChannelError, so a failure needs no special value of T. Operations with
// nothing to return use DoneCallback, where an empty optional stands for success.
template <typename T>
using ResultCallback = std::function<void(ErrorOr<T>)>;

// Arguments passed by reference or pointer are only guaranteed to live during the call, so an
// implementation that works asynchronously has to copy them first. The callback is passed by value
// and can be moved into the pending work.
class FirebaseFirestoreHostApi {
public:
    // Lets an implementation be destroyed through a pointer to this interface. Destruction does
    // not remove the installed handlers, which hold a raw pointer, so setUp has to be called with
    // a null api before it.
    virtual ~FirebaseFirestoreHostApi() = default;

    // The handler has already made sure that the bundle is a byte list and not null, but it may be
    // empty.
    virtual void loadBundle(const FirestoreAppMessage& app, const std::vector<std::uint8_t>& bundle,
                            ResultCallback<QString> result) = 0;
    virtual void namedQueryGet(const FirestoreAppMessage& app, const QString& name, const InternalGetOptions& options,
                               ResultCallback<InternalQuerySnapshot> result) = 0;
    // This method and the next four must keep the same signature, because setUp registers them
    // through one table of member pointers.
    virtual void clearPersistence(const FirestoreAppMessage& app, DoneCallback result) = 0;
    virtual void disableNetwork(const FirestoreAppMessage& app, DoneCallback result) = 0;
    virtual void enableNetwork(const FirestoreAppMessage& app, DoneCallback result) = 0;
    virtual void terminate(const FirestoreAppMessage& app, DoneCallback result) = 0;
    virtual void waitForPendingWrites(const FirestoreAppMessage& app, DoneCallback result) = 0;
    virtual void setIndexConfiguration(const FirestoreAppMessage& app, const QString& indexConfiguration,
                                       DoneCallback result) = 0;
    // Takes no app, so the arguments do not tie the setting to one app.
    virtual void setLoggingEnabled(bool loggingEnabled, DoneCallback result) = 0;
    // The callback delivers one string for the setup itself, not the events that follow.
    virtual void snapshotsInSyncSetup(const FirestoreAppMessage& app, ResultCallback<QString> result) = 0;
    // Both numbers arrive unchecked, so an implementation that narrows them to a smaller type has
    // to test the range.
    virtual void transactionCreate(const FirestoreAppMessage& app, std::int64_t timeout, std::int64_t maxAttempts,
                                   ResultCallback<QString> result) = 0;
    // `commands` is null when absent.
    virtual void transactionStoreResult(const QString& transactionId, InternalTransactionResult resultType,
                                        const engine::EncodableList* commands, DoneCallback result) = 0;
    virtual void transactionGet(const FirestoreAppMessage& app, const QString& transactionId, const QString& path,
                                ResultCallback<InternalDocumentSnapshot> result) = 0;
    // Set, update and delete are registered through one table in setUp, so a change to the
    // signature of one has to be made to all three.
    virtual void documentReferenceSet(const FirestoreAppMessage& app, const DocumentReferenceRequest& request,
                                      DoneCallback result) = 0;
    virtual void documentReferenceUpdate(const FirestoreAppMessage& app, const DocumentReferenceRequest& request,
                                         DoneCallback result) = 0;
    virtual void documentReferenceGet(const FirestoreAppMessage& app, const DocumentReferenceRequest& request,
                                      ResultCallback<InternalDocumentSnapshot> result) = 0;
    virtual void documentReferenceDelete(const FirestoreAppMessage& app, const DocumentReferenceRequest& request,
                                         DoneCallback result) = 0;
    // The meaning of the path depends on the flag: queryFromParameters gives it to collectionGroup
    // when the flag is set and to collection otherwise.
    virtual void queryGet(const FirestoreAppMessage& app, const QString& path, bool isCollectionGroup,
                          const InternalQueryParameters& parameters, const InternalGetOptions& options,
                          ResultCallback<InternalQuerySnapshot> result) = 0;
    // The answer is a list of AggregateQueryResponse custom values.
    virtual void aggregateQuery(const FirestoreAppMessage& app, const QString& path,
                                const InternalQueryParameters& parameters, AggregateSource source,
                                const engine::EncodableList& queries, bool isCollectionGroup,
                                ResultCallback<engine::EncodableList> result) = 0;
    // The handler does not check the elements of the list, so the implementation has to test the
    // type of each one.
    virtual void writeBatchCommit(const FirestoreAppMessage& app, const engine::EncodableList& writes,
                                  DoneCallback result) = 0;
    virtual void querySnapshot(const FirestoreAppMessage& app, const QString& path, bool isCollectionGroup,
                               const InternalQueryParameters& parameters, const InternalGetOptions& options,
                               bool includeMetadataChanges, ListenSource source, ResultCallback<QString> result) = 0;
    virtual void documentReferenceSnapshot(const FirestoreAppMessage& app, const DocumentReferenceRequest& parameters,
                                           bool includeMetadataChanges, ListenSource source,
                                           ResultCallback<QString> result) = 0;
    virtual void persistenceCacheIndexManagerRequest(const FirestoreAppMessage& app,
                                                     PersistenceCacheIndexManagerRequestEnum request,
                                                     DoneCallback result) = 0;
    // `options` is null when absent.
    virtual void executePipeline(const FirestoreAppMessage& app, const engine::EncodableList& stages,
                                 const engine::EncodableMap* options,
                                 ResultCallback<InternalPipelineSnapshot> result) = 0;

    // Installs the 24 request channels on `messenger` bound to `api`, or
    // removes their handlers when `api` is null.
    static void setUp(engine::BinaryMessenger& messenger, FirebaseFirestoreHostApi* api, const QString& suffix = {});
};

}  // namespace firestore_bridge
