/*
 * Feeds database listeners and bundle loads into event channels. Each onListen wraps its sink in a
 * new EventSinkState, and the SDK callback captures that state by value and not the handler, so a
 * late callback does not depend on the handler's lifetime. Snapshots are converted to messages and
 * then to channel values before they are sent, while failures become one error event that ends the
 * stream. Handlers that hold a listener registration remove it first and only then end or silence
 * the state.
 */
#include "host/firestore_bridge/firestore_stream_handlers.h"

#include "host/firestore_bridge/firestore_conversions.h"
#include "host/firestore_bridge/firestore_errors.h"

#include <iostream>

namespace firestore_bridge {

using engine::EncodableMap;
using engine::EncodableValue;
using engine::MethodError;

void FirestoreStreamHandler::shutDown() {
    // A handler that was never listened to has no state yet, so there is nothing to silence.
    if (_state) _state->silence();
}

bool FirestoreStreamHandler::hasEnded() const {
    // No state means the handler still waits for its first listen, which must not be mistaken for
    // a finished stream, or it could be dropped before the app uses it.
    if (!_state) return false;
    std::lock_guard lock(_state->mutex);
    return !_state->active;
}

const std::shared_ptr<EventSinkState>& FirestoreStreamHandler::startStream(std::unique_ptr<engine::EventSink> sink) {
    _state = std::make_shared<EventSinkState>(_runner, std::move(sink));
    // This is a reference to the member, so a later listen changes what it refers to. The
    // callbacks therefore capture it by value, which copies the pointer and keeps their own
    // stream's state alive.
    return _state;
}

void sendListenerError(const std::shared_ptr<EventSinkState>& state, cloud_sdk::ErrorCode code, const QString& message) {
    // Built by the same function as a failed request's error, so the app sees one error shape for
    // both.
    const host_api::ChannelError error = firestoreError(static_cast<int>(code), message);
    sendError(state, error.code, error.message, error.details, true);
}

namespace {

// A snapshot that cannot be converted ends the stream rather than the SDK thread.
template <typename Convert>
void deliver(const std::shared_ptr<EventSinkState>& state, Convert convert) {
    try {
        // The conversion is called here and not by the caller, so that what it throws is caught
        // below; sendEvent is reached only with a finished value.
        sendEvent(state, convert());
    } catch (const std::exception& error) {
        std::cerr << "Error: " << error.what() << std::endl;
        sendListenerError(state, cloud_sdk::ErrorCode::Internal, QString::fromUtf8(error.what()));
    }
}

cloud_sdk::MetadataChanges metadataChanges(bool include) {
    return include ? cloud_sdk::MetadataChanges::Include : cloud_sdk::MetadataChanges::Exclude;
}

}  // namespace

// ---- documents ----

DocumentSnapshotStreamHandler::DocumentSnapshotStreamHandler(std::shared_ptr<FirestoreTaskRunner> runner,
                                                             cloud_sdk::DocumentReference reference,
                                                             bool includeMetadataChanges,
                                                             cloud_sdk::ServerTimestampBehavior behavior)
    : FirestoreStreamHandler(std::move(runner)),
      _reference(std::move(reference)),
      _includeMetadataChanges(includeMetadataChanges),
      _behavior(behavior) {}

std::optional<MethodError> DocumentSnapshotStreamHandler::onListen(const EncodableValue&,
                                                                   std::unique_ptr<engine::EventSink> events) {
    // The state has to exist before the listener is added, because the callback needs it from its
    // first call.
    const std::shared_ptr<EventSinkState>& state = startStream(std::move(events));
    _registration = _reference.addSnapshotListener(
        metadataChanges(_includeMetadataChanges),
        [state, behavior = _behavior](const cloud_sdk::DocumentSnapshot& snapshot, cloud_sdk::ErrorCode code,
                                      const QString& message) {
            // The snapshot is read only after an Ok code; any other code ends the stream with an
            // error.
            if (code != cloud_sdk::ErrorCode::Ok) return sendListenerError(state, code, message);
            // Capturing by reference is enough here, since deliver runs the lambda before it
            // returns.
            deliver(state, [&] { return cloud_wire::toValue(documentSnapshotToMessage(snapshot, behavior)); });
        });
    return std::nullopt;
}

std::optional<MethodError> DocumentSnapshotStreamHandler::onCancel(const EncodableValue&) {
    // Removing the listener first stops the source; a callback already under way still holds the
    // state and finds the stream ended.
    _registration.remove();
    endStream(_state);
    return std::nullopt;
}

void DocumentSnapshotStreamHandler::shutDown() {
    _registration.remove();
    // The override hides the base version, which is the one that silences the state, so it has to
    // be called explicitly.
    FirestoreStreamHandler::shutDown();
}

// ---- queries ----

QuerySnapshotStreamHandler::QuerySnapshotStreamHandler(std::shared_ptr<FirestoreTaskRunner> runner,
                                                       cloud_sdk::Query query, bool includeMetadataChanges,
                                                       cloud_sdk::ServerTimestampBehavior behavior)
    : FirestoreStreamHandler(std::move(runner)),
      _query(std::move(query)),
      _includeMetadataChanges(includeMetadataChanges),
      _behavior(behavior) {}

std::optional<MethodError> QuerySnapshotStreamHandler::onListen(const EncodableValue&,
                                                                std::unique_ptr<engine::EventSink> events) {
    const std::shared_ptr<EventSinkState>& state = startStream(std::move(events));
    // Kept in a local because the listener and the conversion must use the same choice:
    // querySnapshotToMessage falls back to Exclude when it is not told, even if the listener
    // includes metadata changes.
    const cloud_sdk::MetadataChanges changes = metadataChanges(_includeMetadataChanges);
    _registration = _query.addSnapshotListener(
        changes, [state, behavior = _behavior, changes](const cloud_sdk::QuerySnapshot& snapshot,
                                                        cloud_sdk::ErrorCode code, const QString& message) {
            if (code != cloud_sdk::ErrorCode::Ok) return sendListenerError(state, code, message);
            deliver(state, [&] { return cloud_wire::toValue(querySnapshotToMessage(snapshot, behavior, changes)); });
        });
    return std::nullopt;
}

std::optional<MethodError> QuerySnapshotStreamHandler::onCancel(const EncodableValue&) {
    _registration.remove();
    endStream(_state);
    return std::nullopt;
}

void QuerySnapshotStreamHandler::shutDown() {
    _registration.remove();
    FirestoreStreamHandler::shutDown();
}

// ---- snapshots in sync ----

SnapshotInSyncStreamHandler::SnapshotInSyncStreamHandler(std::shared_ptr<FirestoreTaskRunner> runner,
                                                         std::shared_ptr<cloud_sdk::Firestore> firestore)
    : FirestoreStreamHandler(std::move(runner)), _firestore(std::move(firestore)) {}

std::optional<MethodError> SnapshotInSyncStreamHandler::onListen(const EncodableValue&,
                                                                 std::unique_ptr<engine::EventSink> events) {
    const std::shared_ptr<EventSinkState>& state = startStream(std::move(events));
    // The callback brings neither data nor an error code, so a null value is sent directly, with
    // no conversion to guard and no failure branch.
    _registration = _firestore->addSnapshotsInSyncListener([state] { sendEvent(state, EncodableValue()); });
    return std::nullopt;
}

std::optional<MethodError> SnapshotInSyncStreamHandler::onCancel(const EncodableValue&) {
    _registration.remove();
    endStream(_state);
    return std::nullopt;
}

void SnapshotInSyncStreamHandler::shutDown() {
    _registration.remove();
    FirestoreStreamHandler::shutDown();
}

// ---- bundles ----

LoadBundleStreamHandler::LoadBundleStreamHandler(std::shared_ptr<FirestoreTaskRunner> runner,
                                                 std::shared_ptr<cloud_sdk::Firestore> firestore, QString bundle)
    : FirestoreStreamHandler(std::move(runner)), _firestore(std::move(firestore)), _bundle(std::move(bundle)) {}

std::optional<MethodError> LoadBundleStreamHandler::onListen(const EncodableValue&,
                                                             std::unique_ptr<engine::EventSink> events) {
    const std::shared_ptr<EventSinkState>& state = startStream(std::move(events));
    // No registration is kept for a load, so this handler has nothing to remove and relies on the
    // base shutDown.
    _firestore->loadBundle(_bundle, [state](const cloud_sdk::LoadBundleTaskProgress& progress) {
        using State = cloud_sdk::LoadBundleTaskProgress::State;
        // The casts choose the integer kind the channel carries: byte counts go as 64 bits, so a
        // bundle of 3000000000 bytes still fits, and document counts go as 32 bits.
        EncodableMap event{
            {EncodableValue("bytesLoaded"), EncodableValue(static_cast<std::int64_t>(progress.bytesLoaded))},
            {EncodableValue("documentsLoaded"), EncodableValue(static_cast<std::int32_t>(progress.documentsLoaded))},
            {EncodableValue("totalBytes"), EncodableValue(static_cast<std::int64_t>(progress.totalBytes))},
            {EncodableValue("totalDocuments"), EncodableValue(static_cast<std::int32_t>(progress.totalDocuments))},
        };
        switch (progress.state) {
            case State::InProgress:
                std::cout << "Bytes loaded from bundle: " << progress.bytesLoaded << std::endl;
                event.insert(EncodableValue("taskState"), EncodableValue("running"));
                sendEvent(state, EncodableValue(std::move(event)));
                break;
            case State::Success:
                std::cout << "Bundle load succeeded" << std::endl;
                event.insert(EncodableValue("taskState"), EncodableValue("success"));
                sendEvent(state, EncodableValue(std::move(event)));
                // Ended only after the success event has been sent, since an ended stream delivers
                // nothing more.
                endStream(state);
                break;
            case State::Error: {
                const QString message = QStringLiteral("Error loading the bundle");
                // The counters gathered above are left out of a failure, which carries a fixed
                // text and its own detail code. The final true ends the stream, so no endStream
                // call follows.
                sendError(state, cloud_wire::kFirebaseFirestoreError, message,
                          EncodableMap{{EncodableValue("code"), EncodableValue("load-bundle-error")},
                                       {EncodableValue("message"), EncodableValue(message)}},
                          true);
                break;
            }
        }
    });
    return std::nullopt;
}

std::optional<MethodError> LoadBundleStreamHandler::onCancel(const EncodableValue&) {
    // Later progress reports still run the callback and print their log lines, but what they send
    // goes nowhere.
    endStream(_state);
    return std::nullopt;
}

}  // namespace firestore_bridge
