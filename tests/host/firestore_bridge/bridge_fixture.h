/*
 * Gives each test a running app, a bridge registered for it and helpers that speak to the bridge
 * as the app would. `call` encodes a list of arguments, sends it and turns the answer into a reply
 * record; `ok`, `get` and `set` build on it for requests that must succeed. Streams take two
 * steps: a request returns an id, and `listen` opens the event channel with that id. `sdk` reaches
 * behind the bridge to the same database, to prepare states or wait for work to settle.
 */
#pragma once

// The document-database bridge on the host's end of a real messenger, with
// requests and listens made from the app's end in the app's codec, against
// the cloud SDK stand-in in a temporary cloud folder.

#include "host/firestore_bridge/cloud_firestore_plugin.h"
#include "platform/cloud_sdk/firestore.h"
#include "platform/cloud_wire/firestore_channels.h"
#include "platform/cloud_wire/firestore_codec.h"
#include "platform/engine/binary_messenger.h"
#include "platform/engine/engine.h"
#include "platform/engine/event_channel.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <memory>
#include <optional>

#include "tests/support/run_task.h"
#include "tests/support/temp_environment.h"
#include "tests/support/qt_printers.h"

namespace bridge_testing {

using namespace cloud_wire;
using engine::CustomEncodableValue;
using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;
using Op = FirestoreOperation;

inline EncodableValue text(const char* s) { return EncodableValue(QString::fromUtf8(s)); }
inline EncodableValue i64(std::int64_t v) { return EncodableValue(v); }
inline EncodableValue fieldPath(QStringList segments) {
    return CustomEncodableValue(FieldPathValue::of(std::move(segments)));
}

inline QString uniqueName(const char* prefix) {
    // One counter serves all prefixes: in the first test the project becomes "bridge-project-1"
    // and the app "bridge-app-2". Fresh names keep a test from meeting the apps of an earlier one.
    static std::atomic<int> counter{0};
    return QStringLiteral("%1-%2").arg(QLatin1String(prefix)).arg(++counter);
}

// Without data the request fits reads, deletes and listens; with data it fits sets and updates.
inline DocumentReferenceRequest document(const char* path, std::optional<EncodableMap> data = std::nullopt) {
    DocumentReferenceRequest request;
    request.path = QString::fromUtf8(path);
    request.data = std::move(data);
    return request;
}

// What a listen received.
struct Events {
    std::vector<EncodableValue> values;
    std::vector<engine::MethodError> errors;
    bool done = false;
    // Starts as true and can only be cleared, so one value or error on another thread is enough to
    // fail the check at the end.
    bool allOnPlatformThread = true;
};

class FirestoreBridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        cloud_sdk::AppOptions options;
        options.apiKey = QStringLiteral("test-api-key");
        options.appId = QStringLiteral("1:test:app");
        options.messagingSenderId = QStringLiteral("123");
        options.projectId = uniqueName("bridge-project");
        app.appName = uniqueName("bridge-app");
        ASSERT_NE(cloud_sdk::App::create(options, app.appName), nullptr);
        // The bridge is the subject here, not the project's access rules.
        sdk()->grantServiceRights();
        registrar = std::make_unique<engine::PluginRegistrar>(QStringLiteral("CloudFirestorePluginCApi"),
                                                              pipe.hostEnd(), nullptr);
        firestore_bridge::cloudFirestorePluginCApiRegisterWithRegistrar(*registrar);
    }

    void TearDown() override {
        // Terminate needs a working bridge, so it is sent before the registrar goes. A test that
        // has already reset the registrar skips this and ends the database itself.
        if (registrar) call(Op::terminate, {toValue(app)});
        registrar.reset();
    }

    // The raw answer to `message` on `channel`; no value for an answer without data.
    std::optional<EncodableValue> sendRaw(const QString& channel, const QByteArray& message) {
        // Shared with the callback, so a reply that arrives after the wait has given up still
        // writes to living memory.
        auto answer = std::make_shared<std::optional<QByteArray>>();
        pipe.appEnd().send(channel, message, [answer](const QByteArray& reply) { *answer = reply; });
        EXPECT_TRUE(testing_support::waitUntil([answer] { return answer->has_value(); })) << channel.toStdString();
        if (!answer->has_value() || (*answer)->isEmpty()) return std::nullopt;
        return firestoreMessageCodec(WireSide::App).decodeMessage(**answer);
    }

    HostApiReply call(Op operation, EncodableList arguments) {
        const QString channel = firestoreChannelName(operation);
        // A missing answer is passed on as no value, which the reader reports as a "channel-error"
        // reply; tests can check it like any other code.
        return readHostApiReply(sendRaw(channel, firestoreMessageCodec(WireSide::App).encodeMessage(arguments)),
                                channel);
    }

    // The result of a call that must succeed.
    EncodableValue ok(Op operation, EncodableList arguments) {
        const HostApiReply reply = call(operation, std::move(arguments));
        EXPECT_FALSE(reply.isError) << operationName(operation) << ": " << reply.code.toStdString() << " "
                                    << reply.message.toStdString();
        return reply.result;
    }

    InternalDocumentSnapshot get(const char* path) {
        const EncodableValue result = ok(Op::documentReferenceGet, {toValue(app), toValue(document(path))});
        const auto* snapshot = valueAs<InternalDocumentSnapshot>(result);
        EXPECT_NE(snapshot, nullptr);
        // After a wrong result the test goes on with an empty snapshot, so the failed check above
        // is reported without a null pointer being followed.
        return snapshot ? *snapshot : InternalDocumentSnapshot{};
    }

    void set(const char* path, EncodableMap data) {
        // Carries no option, which makes it a plain set: the document's earlier fields are
        // replaced.
        ok(Op::documentReferenceSet, {toValue(app), toValue(document(path, std::move(data)))});
    }

    // Listens on the event channel `kind` + `id` from the app's end.
    engine::EventSubscription listen(const QString& kind, const QString& id, const std::shared_ptr<Events>& events) {
        // The channel object ends with this method, while the listen continues through the
        // returned subscription. The callbacks share ownership of the events, so these stay valid
        // for as long as a callback is kept.
        engine::EventChannel channel(pipe.appEnd(), firestoreEventChannelName(kind, id),
                                     firestoreMethodCodec(WireSide::App));
        auto onPlatform = [events] {
            if (QThread::currentThread() != QCoreApplication::instance()->thread()) events->allOnPlatformThread = false;
        };
        return channel.listen(EncodableValue(),
                              engine::EventCallbacks{
                                  [events, onPlatform](const EncodableValue& value) {
                                      onPlatform();
                                      events->values.push_back(value);
                                  },
                                  [events, onPlatform](const engine::MethodError& error) {
                                      onPlatform();
                                      events->errors.push_back(error);
                                  },
                                  [events] { events->done = true; }});
    }

    std::shared_ptr<cloud_sdk::Firestore> sdk() {
        // Looked up anew on each call. After a terminate this yields the fresh instance, so a test
        // that needs the old one must hold on to the pointer.
        return cloud_sdk::Firestore::getInstance(cloud_sdk::App::getInstance(app.appName));
    }

    testing_support::TempEnvironment environment;
    engine::MessengerPipe pipe;
    // Declared after the pipe whose host end it uses, so it is destroyed before the pipe.
    std::unique_ptr<engine::PluginRegistrar> registrar;
    FirestoreAppMessage app;
};

inline EncodableValue failure(const char* text) {
    return EncodableList{EncodableValue(text), EncodableValue("Error"), EncodableValue()};
}

// The error code of the cloud in the details of a "firebase_firestore" error.
inline QString cloudCode(const HostApiReply& reply) {
    const EncodableMap* details = reply.details.ifMap();
    // Gives an empty text when the details are not a map or hold no text code, so a failure of
    // another kind does not match an expected cloud code.
    const EncodableValue* code = details ? details->find(QStringLiteral("code")) : nullptr;
    return code && code->ifText() ? *code->ifText() : QString();
}

}  // namespace bridge_testing


namespace engine {
// Readable failures: the kind and, for plain values, the value.
inline void PrintTo(const EncodableValue& value, std::ostream* out) {
    *out << value.kindName();
    if (const auto number = value.integer()) *out << " " << *number;
    if (const double* real = value.getIf<double>()) *out << " " << *real;
    if (const QString* t = value.ifText()) *out << " \"" << t->toStdString() << '"';
    if (const bool* flag = value.getIf<bool>()) *out << (*flag ? " true" : " false");
}
}  // namespace engine
