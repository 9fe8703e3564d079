/*
 * Turns binary messages on per-operation channels into calls on an api object, each with a
 * callback that carries the answer back. setUp builds one registering function, and four helpers
 * feed it a handler for each operation they cover. A handler unpacks its arguments by position and
 * passes them to the api together with a callback made from the reply. The handlers share no state
 * but the raw api pointer they capture. The api object must therefore outlive them, or be unbound
 * first by a setUp call with a null api and the same suffix.
 */
#include "host/firestore_bridge/firebase_firestore_host_api.h"

#include "platform/cloud_wire/firestore_channels.h"
#include "platform/cloud_wire/firestore_codec.h"

namespace firestore_bridge {

using cloud_wire::FirestoreOperation;
using engine::EncodableValue;
using engine::MessageReply;
using host_api::Arguments;
using host_api::CallFailure;
using host_api::doneReply;
using host_api::resultReply;

namespace {

// A required byte list.
std::vector<std::uint8_t> bytesArgument(const Arguments& args, std::size_t index, const char* name) {
    // Two failures are told apart: a null throws a CallFailure that names the argument, while a
    // value of another kind, such as a text, throws the bad-variant one. Null has to be tested
    // first, because getIf finds no byte list in it either and the two cases would merge.
    const EncodableValue& value = args.at(index);
    if (value.isNull()) throw CallFailure(host_api::nullArgumentText(name));
    const auto* bytes = value.getIf<std::vector<std::uint8_t>>();
    if (!bytes) throw CallFailure(host_api::kBadVariantAccess);
    return *bytes;
}

// The position must exist; a value of another kind counts as absent.
template <typename T>
const T* lenientOptional(const Arguments& args, std::size_t index) {
    // The pointer refers to the value inside the arguments, not to a copy, so it must not be used
    // after they are gone. A null value also gives a null pointer, and no error is raised in
    // either case.
    return args.at(index).getIf<T>();
}

// Registers a channel's handler (none without an api, which answers nothing).
using Serve = std::function<void(FirestoreOperation, host_api::RequestHandler)>;
using Op = FirestoreOperation;

// Bundles, named queries, housekeeping, logging and the in-sync listener.
void serveAppOperations(const Serve& serve, FirebaseFirestoreHostApi* api) {
    // The arguments are read into locals before the reply is moved, so a read that throws leaves
    // the reply unused in this handler. The api gets a reference to the local bundle, which is
    // destroyed when the handler ends; work that goes on after the call needs its own copy.
    serve(Op::loadBundle, [api](const EncodableValue& message, MessageReply reply) {
        const Arguments args(message);
        const auto& app = args.record<FirestoreAppMessage>(0, "app");
        const auto bundle = bytesArgument(args, 1, "bundle");
        api->loadBundle(app, bundle, resultReply<QString>(std::move(reply)));
    });
    serve(Op::namedQueryGet, [api](const EncodableValue& message, MessageReply reply) {
        const Arguments args(message);
        const auto& app = args.record<FirestoreAppMessage>(0, "app");
        const QString name = args.text(1, "name");
        const auto& options = args.record<InternalGetOptions>(2, "options");
        // The template argument must fit the ResultCallback type in the method's declaration, as
        // it fixes the type of value the api can answer with.
        api->namedQueryGet(app, name, options, resultReply<InternalQuerySnapshot>(std::move(reply)));
    });

    // The housekeeping operations that take only the app.
    using AppOnly = void (FirebaseFirestoreHostApi::*)(const FirestoreAppMessage&, DoneCallback);
    // Pairs each channel with a member function pointer, so that operations of the same shape
    // share one handler body. An entry must have the exact AppOnly signature; an operation with
    // further arguments needs its own handler.
    const std::pair<Op, AppOnly> appOnly[] = {
        {Op::clearPersistence, &FirebaseFirestoreHostApi::clearPersistence},
        {Op::disableNetwork, &FirebaseFirestoreHostApi::disableNetwork},
        {Op::enableNetwork, &FirebaseFirestoreHostApi::enableNetwork},
        {Op::terminate, &FirebaseFirestoreHostApi::terminate},
        {Op::waitForPendingWrites, &FirebaseFirestoreHostApi::waitForPendingWrites},
    };
    for (const auto& [operation, method] : appOnly) {
        // The method pointer is captured by value because the handler runs after this loop and its
        // local table are gone; a reference would dangle.
        serve(operation, [api, method](const EncodableValue& message, MessageReply reply) {
            const Arguments args(message);
            const auto& app = args.record<FirestoreAppMessage>(0, "app");
            (api->*method)(app, doneReply(std::move(reply)));
        });
    }

    serve(Op::setIndexConfiguration, [api](const EncodableValue& message, MessageReply reply) {
        const Arguments args(message);
        const auto& app = args.record<FirestoreAppMessage>(0, "app");
        // The configuration is handed on as plain text and is not parsed here.
        const QString configuration = args.text(1, "index_configuration");
        api->setIndexConfiguration(app, configuration, doneReply(std::move(reply)));
    });
    // This request carries no app, so the flag itself stands at position 0.
    serve(Op::setLoggingEnabled, [api](const EncodableValue& message, MessageReply reply) {
        const Arguments args(message);
        api->setLoggingEnabled(args.boolean(0, "logging_enabled"), doneReply(std::move(reply)));
    });
    // A request is answered once, so the string is the whole answer here; later in-sync events
    // cannot come back through this reply.
    serve(Op::snapshotsInSyncSetup, [api](const EncodableValue& message, MessageReply reply) {
        const Arguments args(message);
        const auto& app = args.record<FirestoreAppMessage>(0, "app");
        api->snapshotsInSyncSetup(app, resultReply<QString>(std::move(reply)));
    });
}

// Transactions: create, store the result, read a document within.
void serveTransactions(const Serve& serve, FirebaseFirestoreHostApi* api) {
    serve(Op::transactionCreate, [api](const EncodableValue& message, MessageReply reply) {
        const Arguments args(message);
        const auto& app = args.record<FirestoreAppMessage>(0, "app");
        // Both numbers are passed on as 64-bit integers without a range check, so any limit on
        // them is up to the api.
        const std::int64_t timeout = args.integer(1, "timeout");
        const std::int64_t maxAttempts = args.integer(2, "max_attempts");
        api->transactionCreate(app, timeout, maxAttempts, resultReply<QString>(std::move(reply)));
    });
    // The request starts with the transaction's id instead of an app, which shifts the positions
    // compared with the other two transaction handlers.
    serve(Op::transactionStoreResult, [api](const EncodableValue& message, MessageReply reply) {
        const Arguments args(message);
        const QString transactionId = args.text(0, "transaction_id");
        const auto resultType = args.record<InternalTransactionResult>(1, "result_type");
        // A missing list reaches the api as a null pointer, while an empty one reaches it as a
        // pointer to a list without elements, so the two cases stay distinct.
        const engine::EncodableList* commands = lenientOptional<engine::EncodableList>(args, 2);
        api->transactionStoreResult(transactionId, resultType, commands, doneReply(std::move(reply)));
    });
    serve(Op::transactionGet, [api](const EncodableValue& message, MessageReply reply) {
        const Arguments args(message);
        const auto& app = args.record<FirestoreAppMessage>(0, "app");
        // The id and the path are both texts at neighbouring positions, so swapping the two
        // indexes would compile and read without an error.
        const QString transactionId = args.text(1, "transaction_id");
        const QString path = args.text(2, "path");
        api->transactionGet(app, transactionId, path, resultReply<InternalDocumentSnapshot>(std::move(reply)));
    });
}

// One document: set, update, delete and read.
void serveDocuments(const Serve& serve, FirebaseFirestoreHostApi* api) {
    using DocumentDone = void (FirebaseFirestoreHostApi::*)(const FirestoreAppMessage&,
                                                             const DocumentReferenceRequest&, DoneCallback);
    // These three take the same arguments and answer without a value, so one handler body serves
    // them. Reading a document stays apart because its callback carries an
    // InternalDocumentSnapshot, which does not fit the DocumentDone signature.
    const std::pair<Op, DocumentDone> documentWrites[] = {
        {Op::documentReferenceSet, &FirebaseFirestoreHostApi::documentReferenceSet},
        {Op::documentReferenceUpdate, &FirebaseFirestoreHostApi::documentReferenceUpdate},
        {Op::documentReferenceDelete, &FirebaseFirestoreHostApi::documentReferenceDelete},
    };
    for (const auto& [operation, method] : documentWrites) {
        serve(operation, [api, method](const EncodableValue& message, MessageReply reply) {
            const Arguments args(message);
            const auto& app = args.record<FirestoreAppMessage>(0, "app");
            const auto& request = args.record<DocumentReferenceRequest>(1, "request");
            (api->*method)(app, request, doneReply(std::move(reply)));
        });
    }
    serve(Op::documentReferenceGet, [api](const EncodableValue& message, MessageReply reply) {
        const Arguments args(message);
        const auto& app = args.record<FirestoreAppMessage>(0, "app");
        const auto& request = args.record<DocumentReferenceRequest>(1, "request");
        api->documentReferenceGet(app, request, resultReply<InternalDocumentSnapshot>(std::move(reply)));
    });
}

// Queries, aggregates, batch writes, the query and document listeners, the
// index manager and pipelines.
void serveQueries(const Serve& serve, FirebaseFirestoreHostApi* api) {
    serve(Op::queryGet, [api](const EncodableValue& message, MessageReply reply) {
        const Arguments args(message);
        const auto& app = args.record<FirestoreAppMessage>(0, "app");
        const QString path = args.text(1, "path");
        const bool isCollectionGroup = args.boolean(2, "is_collection_group");
        const auto& parameters = args.record<InternalQueryParameters>(3, "parameters");
        const auto& options = args.record<InternalGetOptions>(4, "options");
        api->queryGet(app, path, isCollectionGroup, parameters, options,
                      resultReply<InternalQuerySnapshot>(std::move(reply)));
    });
    // The collection-group flag comes last here, at position 5, whereas queryGet and querySnapshot
    // read it at position 2. Positions cannot be copied from one handler to another.
    serve(Op::aggregateQuery, [api](const EncodableValue& message, MessageReply reply) {
        const Arguments args(message);
        const auto& app = args.record<FirestoreAppMessage>(0, "app");
        const QString path = args.text(1, "path");
        const auto& parameters = args.record<InternalQueryParameters>(2, "parameters");
        const auto source = args.record<AggregateSource>(3, "source");
        // Only the list itself is read here; its elements are handed on without a look at their
        // types.
        const auto& queries = args.list(4, "queries");
        const bool isCollectionGroup = args.boolean(5, "is_collection_group");
        api->aggregateQuery(app, path, parameters, source, queries, isCollectionGroup,
                            resultReply<engine::EncodableList>(std::move(reply)));
    });
    // A batch travels as one list in one request, so a single answer covers all of its writes.
    serve(Op::writeBatchCommit, [api](const EncodableValue& message, MessageReply reply) {
        const Arguments args(message);
        const auto& app = args.record<FirestoreAppMessage>(0, "app");
        const auto& writes = args.list(1, "writes");
        api->writeBatchCommit(app, writes, doneReply(std::move(reply)));
    });
    // Positions 0 to 4 are the same as in queryGet, and the two listener settings follow at 5 and
    // 6.
    serve(Op::querySnapshot, [api](const EncodableValue& message, MessageReply reply) {
        const Arguments args(message);
        const auto& app = args.record<FirestoreAppMessage>(0, "app");
        const QString path = args.text(1, "path");
        const bool isCollectionGroup = args.boolean(2, "is_collection_group");
        const auto& parameters = args.record<InternalQueryParameters>(3, "parameters");
        const auto& options = args.record<InternalGetOptions>(4, "options");
        const bool includeMetadataChanges = args.boolean(5, "include_metadata_changes");
        const auto source = args.record<ListenSource>(6, "source");
        api->querySnapshot(app, path, isCollectionGroup, parameters, options, includeMetadataChanges, source,
                           resultReply<QString>(std::move(reply)));
    });
    serve(Op::documentReferenceSnapshot, [api](const EncodableValue& message, MessageReply reply) {
        const Arguments args(message);
        const auto& app = args.record<FirestoreAppMessage>(0, "app");
        // The record is called "parameters" here, but it is the same DocumentReferenceRequest that
        // the one-document operations read as "request".
        const auto& parameters = args.record<DocumentReferenceRequest>(1, "parameters");
        const bool includeMetadataChanges = args.boolean(2, "include_metadata_changes");
        const auto source = args.record<ListenSource>(3, "source");
        api->documentReferenceSnapshot(app, parameters, includeMetadataChanges, source,
                                       resultReply<QString>(std::move(reply)));
    });
    serve(Op::persistenceCacheIndexManagerRequest, [api](const EncodableValue& message, MessageReply reply) {
        const Arguments args(message);
        const auto& app = args.record<FirestoreAppMessage>(0, "app");
        const auto request = args.record<PersistenceCacheIndexManagerRequestEnum>(1, "request");
        api->persistenceCacheIndexManagerRequest(app, request, doneReply(std::move(reply)));
    });
    serve(Op::executePipeline, [api](const EncodableValue& message, MessageReply reply) {
        const Arguments args(message);
        const auto& app = args.record<FirestoreAppMessage>(0, "app");
        const auto& stages = args.list(1, "stages");
        // The stages are required but the options are not: a null or a value that is not a map at
        // position 2 runs the pipeline with a null options pointer instead of failing.
        const engine::EncodableMap* options = lenientOptional<engine::EncodableMap>(args, 2);
        api->executePipeline(app, stages, options, resultReply<InternalPipelineSnapshot>(std::move(reply)));
    });
}

}  // namespace

// Goes through the same operations with or without an api, so a null api clears exactly the
// channels that an earlier call filled. The suffix is part of the channel names, so clearing needs
// the suffix that was used for installing.
void FirebaseFirestoreHostApi::setUp(engine::BinaryMessenger& messenger, FirebaseFirestoreHostApi* api,
                                     const QString& suffix) {
    const auto& codec = cloud_wire::firestoreMessageCodec(cloud_wire::WireSide::Host);
    // Capturing by reference works because the helpers call this function only while setUp is
    // running. They build their handlers even around a null api, but such a handler is replaced by
    // an empty one here, so the null pointer is never called through.
    const Serve serve = [&](FirestoreOperation operation, host_api::RequestHandler handler) {
        host_api::serve(messenger, cloud_wire::firestoreChannelName(operation, suffix), codec,
                        api ? std::move(handler) : host_api::RequestHandler());
    };
    // The order of these four calls does not matter, as no two of them register the same
    // operation.
    serveAppOperations(serve, api);
    serveTransactions(serve, api);
    serveDocuments(serve, api);
    serveQueries(serve, api);
}

}  // namespace firestore_bridge
