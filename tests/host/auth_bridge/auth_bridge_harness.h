#pragma once

// The program's arrangement for authentication tests: the host's
// authentication bridge on the host end of a real engine messenger, over the
// cloud SDK stand-in, with a cloud app of the test's own and the trace log in
// a temporary folder of the test's own.
//
//   AuthBridgeHarness program;
//   cloud_client::AuthClient auth(program.delegate, program.appName);   // app side
//   program.send(channel, message);                                       // raw request
//   program.sdkAuth()->disableNetwork();                                  // SDK test hooks

#include "host/auth_bridge/firebase_auth_plugin.h"
#include "host/auth_bridge/trace_log.h"
#include "platform/cloud_client/channels/auth_channel_delegate.h"
#include "platform/cloud_sdk/app.h"
#include "platform/cloud_sdk/auth/auth.h"
#include "platform/cloud_wire/auth_codec.h"
#include "platform/engine/engine.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "tests/support/run_task.h"
#include "tests/support/temp_environment.h"

namespace auth_bridge_testing {

// Points the temporary folder (TMPDIR) at a folder of the test's own.
class TempFolder {
public:
    explicit TempFolder(const QString& path)
        : _path(path), _previous(qgetenv("TMPDIR")), _had(qEnvironmentVariableIsSet("TMPDIR")) {
        QDir().mkpath(path);
        qputenv("TMPDIR", path.toUtf8());
    }
    ~TempFolder() {
        if (_had)
            qputenv("TMPDIR", _previous);
        else
            qunsetenv("TMPDIR");
    }
    const QString& path() const { return _path; }

private:
    QString _path;
    QByteArray _previous;
    bool _had;
};

struct AuthBridgeHarness {
    testing_support::TempEnvironment env;
    TempFolder temp{env.root() + QStringLiteral("/tmp")};
    // An SDK app of this test only (apps live until the process ends).
    QString appName = QStringLiteral("auth-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The authentication objects the bridge finds, quick to hash passwords;
    // they outlive the messenger and the bridge. The bridge also looks them up
    // from the cloud start's worker (its app preparation), hence the lock.
    std::mutex authsMutex;
    std::map<cloud_sdk::App*, std::unique_ptr<cloud_sdk::auth::Auth>> auths;
    engine::MessengerPipe pipe;
    // The engine's home of the bridge; reset() is the engine ending its plugins.
    std::unique_ptr<engine::PluginRegistrar> registrar =
        std::make_unique<engine::PluginRegistrar>(QStringLiteral("FirebaseAuthPluginCApi"), pipe.hostEnd(), nullptr);
    auth_bridge::FirebaseAuthPlugin* bridge = nullptr;
    std::shared_ptr<cloud_client::AuthChannelDelegate> delegate =
        std::make_shared<cloud_client::AuthChannelDelegate>(pipe.appEnd());

    AuthBridgeHarness() {
        startApp(appName);
        bridge = &auth_bridge::registerFirebaseAuthPlugin(*registrar, [this](cloud_sdk::App* app) { return authOf(app); });
    }
    // The engine ends its plugins: the bridge goes, the channels stay.
    void endBridge() {
        registrar.reset();
        bridge = nullptr;
    }

    ~AuthBridgeHarness() {
        // Nothing of the SDK may still call into the bridge's objects.
        std::vector<cloud_sdk::auth::Auth*> all;
        {
            std::lock_guard lock(authsMutex);
            for (auto& [app, auth] : auths) all.push_back(auth.get());
        }
        for (cloud_sdk::auth::Auth* auth : all) auth->waitForIdle();
    }

    static cloud_sdk::App* startApp(const QString& name) {
        cloud_sdk::AppOptions options;
        options.apiKey = QStringLiteral("AIzaSyTestKeyForTheAuthBridge0000000000");
        options.appId = QStringLiteral("1:1234:web:auth");
        options.messagingSenderId = QStringLiteral("1234");
        options.projectId = QStringLiteral("auth-bridge-test");
        return cloud_sdk::App::create(options, name);
    }

    // The authentication object of an app, the same the bridge finds.
    cloud_sdk::auth::Auth* authOf(cloud_sdk::App* app) {
        if (!app) return nullptr;
        std::lock_guard lock(authsMutex);
        auto& auth = auths[app];
        if (!auth) {
            cloud_sdk::auth::AuthSettings settings;
            settings.passwordIterations = 1000;
            auth = cloud_sdk::auth::Auth::create(app, settings);
        }
        return auth.get();
    }
    cloud_sdk::auth::Auth* sdkAuth(const QString& name = {}) {
        return authOf(cloud_sdk::App::getInstance(name.isEmpty() ? appName : name));
    }

    engine::EncodableValue appMessage(const QString& name = {}) const {
        return engine::EncodableValue(engine::CustomEncodableValue(
            cloud_wire::AuthAppMessage{name.isEmpty() ? appName : name, std::nullopt, std::nullopt}));
    }

    // The raw answer to `message`, encoded as the app encodes it.
    QByteArray sendRaw(const QString& channel, const QByteArray& message) {
        std::optional<QByteArray> answer;
        pipe.appEnd().send(channel, message, [&](const QByteArray& reply) { answer = reply; });
        EXPECT_TRUE(testing_support::waitUntil([&] { return answer.has_value(); })) << channel.toStdString();
        return answer.value_or(QByteArray());
    }
    // The decoded answer; the text "<no data>" for an answer without data.
    engine::EncodableValue send(const QString& channel, const engine::EncodableValue& message) {
        const auto& codec = cloud_wire::authMessageCodec(cloud_wire::AuthWireSide::App);
        const QByteArray reply = sendRaw(channel, codec.encodeMessage(message));
        if (reply.isEmpty()) return engine::EncodableValue(QStringLiteral("<no data>"));
        return codec.decodeMessage(reply).value_or(engine::EncodableValue(QStringLiteral("<undecodable>")));
    }

    // The trace file's messages, without their time column.
    QStringList traceLines() const {
        QFile file(auth_bridge::traceLogPath());
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
        QStringList lines;
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (line.isEmpty()) continue;
            const qsizetype blank = line.indexOf(' ');
            lines.append(QString::fromUtf8(line.mid(blank + 1)));
        }
        return lines;
    }
    QByteArray traceText() const {
        QFile file(auth_bridge::traceLogPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

// Whether `steps` occur in `lines` in this order (other lines may come between).
inline bool inOrder(const QStringList& lines, const QStringList& steps) {
    qsizetype at = 0;
    for (const QString& line : lines)
        if (at < steps.size() && line == steps[at]) ++at;
    return at == steps.size();
}

inline engine::EncodableValue failure(const QString& text) {
    return engine::EncodableList{engine::EncodableValue(text), engine::EncodableValue("Error"), engine::EncodableValue()};
}

}  // namespace auth_bridge_testing
