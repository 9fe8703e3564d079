#pragma once

// The producers behind the document database's event channels. Each listen
// starts a new stream with a state of its own; a cancel (or the end of the
// stream) makes the callbacks still on their way deliver nothing.

#include "host/firestore_bridge/firestore_task_runner.h"
#include "platform/cloud_sdk/firestore.h"
#include "platform/engine/event_channel.h"

#include <memory>
#include <optional>

namespace firestore_bridge {

class FirestoreStreamHandler : public engine::StreamHandler {
public:
    explicit FirestoreStreamHandler(std::shared_ptr<FirestoreTaskRunner> runner) : _runner(std::move(runner)) {}

    // The bridge is going away with its engine: stop, and tell the app nothing.
    virtual void shutDown();
    // A stream was listened to and has ended since (the app cancelled it, or
    // it finished or failed here); its handler may go.
    bool hasEnded() const;

protected:
    // Replaces the current stream's state by a new one around `sink`.
    const std::shared_ptr<EventSinkState>& startStream(std::unique_ptr<engine::EventSink> sink);

    std::shared_ptr<FirestoreTaskRunner> _runner;
    std::shared_ptr<EventSinkState> _state;
};

// A failed listener: one error event with code "firebase_firestore", then the end.
void sendListenerError(const std::shared_ptr<EventSinkState>& state, cloud_sdk::ErrorCode code, const QString& message);

class DocumentSnapshotStreamHandler final : public FirestoreStreamHandler {
public:
    DocumentSnapshotStreamHandler(std::shared_ptr<FirestoreTaskRunner> runner, cloud_sdk::DocumentReference reference,
                                  bool includeMetadataChanges, cloud_sdk::ServerTimestampBehavior behavior);
    std::optional<engine::MethodError> onListen(const engine::EncodableValue& arguments,
                                                std::unique_ptr<engine::EventSink> events) override;
    std::optional<engine::MethodError> onCancel(const engine::EncodableValue& arguments) override;
    void shutDown() override;

private:
    cloud_sdk::ListenerRegistration _registration;
    cloud_sdk::DocumentReference _reference;
    bool _includeMetadataChanges;
    cloud_sdk::ServerTimestampBehavior _behavior;
};

class QuerySnapshotStreamHandler final : public FirestoreStreamHandler {
public:
    QuerySnapshotStreamHandler(std::shared_ptr<FirestoreTaskRunner> runner, cloud_sdk::Query query,
                               bool includeMetadataChanges, cloud_sdk::ServerTimestampBehavior behavior);
    std::optional<engine::MethodError> onListen(const engine::EncodableValue& arguments,
                                                std::unique_ptr<engine::EventSink> events) override;
    std::optional<engine::MethodError> onCancel(const engine::EncodableValue& arguments) override;
    void shutDown() override;

private:
    cloud_sdk::ListenerRegistration _registration;
    cloud_sdk::Query _query;
    bool _includeMetadataChanges;
    cloud_sdk::ServerTimestampBehavior _behavior;
};

// One null event per sync of the database's listeners.
class SnapshotInSyncStreamHandler final : public FirestoreStreamHandler {
public:
    SnapshotInSyncStreamHandler(std::shared_ptr<FirestoreTaskRunner> runner,
                                std::shared_ptr<cloud_sdk::Firestore> firestore);
    std::optional<engine::MethodError> onListen(const engine::EncodableValue& arguments,
                                                std::unique_ptr<engine::EventSink> events) override;
    std::optional<engine::MethodError> onCancel(const engine::EncodableValue& arguments) override;
    void shutDown() override;

private:
    std::shared_ptr<cloud_sdk::Firestore> _firestore;
    cloud_sdk::ListenerRegistration _registration;
};

// The progress of a bundle load: "running" events, then "success" and the
// end, or an error. A cancel ends the stream; the load goes on unheard.
class LoadBundleStreamHandler final : public FirestoreStreamHandler {
public:
    LoadBundleStreamHandler(std::shared_ptr<FirestoreTaskRunner> runner, std::shared_ptr<cloud_sdk::Firestore> firestore,
                            QString bundle);
    std::optional<engine::MethodError> onListen(const engine::EncodableValue& arguments,
                                                std::unique_ptr<engine::EventSink> events) override;
    std::optional<engine::MethodError> onCancel(const engine::EncodableValue& arguments) override;

private:
    std::shared_ptr<cloud_sdk::Firestore> _firestore;
    QString _bundle;
};

}  // namespace firestore_bridge
