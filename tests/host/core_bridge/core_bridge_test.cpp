/*
 * Drives the app's cloud client and the host's core bridge against each other in one process,
 * joined by a messenger pipe. A request leaves the client as a message, the bridge answers it from
 * the cloud SDK, and the client turns the answer into an app with its options and plugin
 * constants, or into an exception. Tests that need a plugin put it in the bridge's registry first
 * and take it out again, because the registry is not tied to one bridge. The last two tests hold
 * an app's preparation open with a gate, to see what happens before the answer is given.
 */
#include "host/core_bridge/firebase_core_plugin.h"
#include "platform/cloud_client/app_client.h"
#include "platform/cloud_client/channels/core_channel_delegate.h"
#include "platform/engine/engine.h"
#include "platform/runtime/errors.h"

#include <gtest/gtest.h>

#include <QFile>

#include <QTimer>

#include <atomic>
#include <functional>
#include <future>
#include <thread>

#include "tests/support/run_task.h"
#include "tests/support/temp_environment.h"

using namespace core_bridge;
using cloud_client::AppClient;
using cloud_client::AppOptions;
using cloud_client::CloudApp;
using testing_support::runTask;
using testing_support::waitUntil;

namespace {

// A bridge plugin in the registry: constants per app, and a count of restarts.
class RecordingPlugin final : public CloudPluginBase {
public:
    // Still 0 after the first client has listed and started apps; it becomes 1 when a second
    // client lists them over the same bridge.
    int restarts = 0;
    engine::EncodableMap pluginConstantsForApp(cloud_sdk::App* app) override {
        // The time ends in 456 microseconds on purpose: a path that kept milliseconds would cut
        // 123'456 down to 123'000 and fail the comparison in the test.
        return engine::EncodableMap{{engine::EncodableValue("app"), engine::EncodableValue(app->name())},
                                    {engine::EncodableValue("since"),
                                     engine::CustomEncodableValue(CoreDateTime{1'700'000'000'123'456, true})}};
    }
    void onCoreReinitialised() override { ++restarts; }
};

// A bridge plugin whose preparation of a new app holds until the test lets
// it go, and whose constants tell whether the preparation had finished.
struct PreparationGate {
    // Set after `thread` is written. A test that has seen `entered` as true may therefore read the
    // plain `thread` field without a data race.
    std::atomic<bool> entered{false};
    std::atomic<bool> finished{false};
    std::thread::id thread;
    std::promise<void> release;
    // Initialised from `release`, so it has to stay declared after it. A shared future can be
    // waited on through the gate without being used up by the first wait.
    std::shared_future<void> released = release.get_future().share();
};

class GatedPlugin final : public CloudPluginBase {
public:
    // The plugin shares the gate with the test and with the preparation it hands out, so whichever
    // ends last still finds it alive.
    explicit GatedPlugin(std::shared_ptr<PreparationGate> gate) : _gate(std::move(gate)) {}
    engine::EncodableMap pluginConstantsForApp(cloud_sdk::App*) override {
        // Read at the moment the constants are collected: the value is true if the preparation has
        // run to its end by then, and false if the constants were taken too early.
        return engine::EncodableMap{{engine::EncodableValue("prepared"), engine::EncodableValue(_gate->finished.load())}};
    }
    void onCoreReinitialised() override {}
    std::function<void(cloud_sdk::App*)> appPreparation() override {
        // Captures the gate and not the plugin, so a preparation already under way does not touch
        // the plugin object. The last test unregisters the plugin while this function is still
        // waiting.
        return [gate = _gate](cloud_sdk::App*) {
            gate->thread = std::this_thread::get_id();
            gate->entered = true;
            gate->released.wait();
            gate->finished = true;
        };
    }

private:
    std::shared_ptr<PreparationGate> _gate;
};

// The program's arrangement: the core bridge on the host's end of an engine's
// messenger, the app client with its channel delegate on the app's end.
struct Program {
    // Members are built from the top down and destroyed in reverse, so the temporary environment
    // is in place before the bridge exists and remains until the delegate, registrar and pipe are
    // gone.
    testing_support::TempEnvironment environment;
    engine::MessengerPipe pipe;
    engine::PluginRegistrar registrar{QStringLiteral("FirebaseCorePluginCApi"), pipe.hostEnd(), nullptr};
    std::shared_ptr<cloud_client::CoreChannelDelegate> delegate =
        std::make_shared<cloud_client::CoreChannelDelegate>(pipe.appEnd());

    Program() { firebaseCorePluginCApiRegisterWithRegistrar(registrar); }
};

// The key is the one value that varies, so a test can tell from it which start an app came from.
// The authentication domain and measurement id are filled in to show that the answer drops them;
// the database URL is left unset.
AppOptions appOptions(const QString& apiKey) {
    AppOptions o;
    o.apiKey = apiKey;
    o.appId = QStringLiteral("1:304857216093:web:1");
    o.messagingSenderId = QStringLiteral("304857216093");
    o.projectId = QStringLiteral("core-bridge-test");
    o.authDomain = QStringLiteral("core-bridge-test.example");
    o.measurementId = QStringLiteral("G-1");
    o.storageBucket = QStringLiteral("bucket");
    return o;
}

// Gives a copy of the first app with that name, or no value, so the result can serve directly as a
// condition in a check.
std::optional<CloudApp> find(const std::vector<CloudApp>& apps, const QString& name) {
    for (const CloudApp& app : apps)
        if (app.name == name) return app;
    return std::nullopt;
}

}  // namespace

TEST(CoreBridge, StartsAppsOnTheSdkAndListsThem) {
    // The SDK's apps live as long as the process, so a repeated run names a
    // new one: the checks below are about an app this run started.
    static int runs = 0;
    const QString shop = QStringLiteral("shop-%1").arg(++runs);
    Program program;
    RecordingPlugin plugin;
    // The registry is given the address of a local object; the same name and pointer are used to
    // take it out at the end of the test.
    registerCloudPlugin(QStringLiteral("test-auth"), &plugin);
    EXPECT_TRUE(cloud_sdk::App::registeredLibraries().contains(FirebaseCorePlugin::kLibraryName + QLatin1Char('/') +
                                                               FirebaseCorePlugin::kLibraryVersion));

    AppClient apps(program.delegate);
    EXPECT_FALSE(find(runTask(apps.listApps()), shop));

    const CloudApp started = runTask(apps.initializeApp(appOptions(QStringLiteral("key-first")), shop));
    EXPECT_EQ(started.name, shop);
    ASSERT_NE(cloud_sdk::App::getInstance(shop), nullptr);
    EXPECT_EQ(cloud_sdk::App::getInstance(shop)->options().apiKey, QStringLiteral("key-first"));
    // The answer carries what the SDK keeps: no authentication domain or
    // measurement id, the storage bucket because it is set.
    EXPECT_EQ(started.options.apiKey, QStringLiteral("key-first"));
    EXPECT_TRUE(started.options.authDomain.isEmpty());
    EXPECT_TRUE(started.options.measurementId.isEmpty());
    EXPECT_EQ(started.options.storageBucket, QStringLiteral("bucket"));
    EXPECT_TRUE(started.options.databaseUrl.isEmpty());

    // The plugin's constants, date-times with their microseconds.
    const rt::Map* constants = started.pluginConstants.value(QStringLiteral("test-auth")).ifMap();
    ASSERT_NE(constants, nullptr);
    EXPECT_EQ(constants->value(QStringLiteral("app")), rt::Value(shop));
    EXPECT_EQ(constants->value(QStringLiteral("since")), rt::Value(rt::DateTime::utc(1'700'000'000'123'456)));

    // The same name again, even after a delete, gives the first instance back.
    const CloudApp again = runTask(apps.initializeApp(appOptions(QStringLiteral("key-second")), shop));
    EXPECT_EQ(again.options.apiKey, QStringLiteral("key-first"));
    // The delete removes the app from the client's view but not from the SDK. The start that
    // follows asks for "key-third" and still gets the instance made with "key-first".
    runTask(apps.deleteApp(shop));
    EXPECT_FALSE(apps.app(shop));
    const CloudApp afterDelete =
        runTask(apps.initializeApp(appOptions(QStringLiteral("key-third")), shop));
    EXPECT_EQ(afterDelete.options.apiKey, QStringLiteral("key-first"));

    // A second client in the same process (the app's cloud client started
    // again) sees the running app and tells the registered plugins first.
    AppClient restarted(program.delegate);
    EXPECT_EQ(plugin.restarts, 0);
    const std::vector<CloudApp> listed = runTask(restarted.listApps());
    EXPECT_EQ(plugin.restarts, 1);
    ASSERT_TRUE(find(listed, shop));
    EXPECT_EQ(find(listed, shop)->options.apiKey, QStringLiteral("key-first"));

    unregisterCloudPlugin(QStringLiteral("test-auth"), &plugin);
    // With the one plugin registered here gone, the same running app has no constants left to
    // collect.
    EXPECT_TRUE(collectPluginConstants(cloud_sdk::App::getInstance(shop)).empty());
}

TEST(CoreBridge, OptionsTheSdkRefusesAreAnErrorReply) {
    Program program;
    AppClient apps(program.delegate);
    // An empty key is enough for the SDK to refuse, although the other options are filled in.
    AppOptions incomplete = appOptions(QString());
    try {
        runTask(apps.initializeApp(incomplete, QStringLiteral("no-key")));
        ADD_FAILURE() << "expected the start to fail";
    } catch (const rt::CloudException& error) {
        EXPECT_EQ(error.code(), QStringLiteral("invalid-argument"));
    }
    // The refused start must not leave a half-made app behind under its name.
    EXPECT_EQ(cloud_sdk::App::getInstance(QStringLiteral("no-key")), nullptr);
}

TEST(CoreBridge, TheOtherAppOperationsAnswerSuccess) {
    Program program;
    // No app is called "nobody", yet both switches answer success; reading options from a
    // resource, below, is the operation that fails.
    EXPECT_NO_THROW(runTask(program.delegate->setAutomaticDataCollectionEnabled(QStringLiteral("nobody"), true)));
    EXPECT_NO_THROW(runTask(program.delegate->setAutomaticResourceManagementEnabled(QStringLiteral("nobody"), false)));
    EXPECT_THROW(runTask(program.delegate->optionsFromResource()), rt::CloudException);
}

TEST(CoreBridge, ACloudFolderThatCannotBeUsedFailsTheStartNamingTheFolder) {
    Program program;
    const QString notAFolder = program.environment.root() + QStringLiteral("/cloud-is-a-file");
    QFile file(notAFolder);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // Changed after the bridge was registered, so the expected failure depends on the folder being
    // looked up when a request comes in.
    qputenv("QUORVEL_CLOUD_DIR", QFile::encodeName(notAFolder));

    AppClient apps(program.delegate);
    // Listing and starting are both tried, since either may be the first request to need the
    // folder. Each must report the path, not just the code.
    for (const auto& start : std::vector<std::function<void()>>{
             [&] { runTask(apps.listApps()); },
             [&] { runTask(apps.initializeApp(appOptions(QStringLiteral("key")), QStringLiteral("file-folder"))); }}) {
        try {
            start();
            ADD_FAILURE() << "expected the start to fail";
        } catch (const rt::CloudException& error) {
            EXPECT_EQ(error.code(), QStringLiteral("unavailable"));
            EXPECT_TRUE(error.message().contains(notAFolder)) << error.message().toStdString();
        }
    }
    EXPECT_EQ(cloud_sdk::App::getInstance(QStringLiteral("file-folder")), nullptr);
}

TEST(CoreBridge, AnAppIsPreparedOnAWorkerWhileThisThreadGoesOn) {
    Program program;
    auto gate = std::make_shared<PreparationGate>();
    GatedPlugin plugin(gate);
    registerCloudPlugin(QStringLiteral("test-gate"), &plugin);
    AppClient apps(program.delegate);

    std::optional<CloudApp> started;
    // The closure keeps its name because a coroutine lambda reads its captures from the closure
    // object. A temporary would be destroyed while the coroutine is still suspended.
    auto startingBody = [&]() -> QCoro::Task<> {
        started = co_await apps.initializeApp(appOptions(QStringLiteral("key")), QStringLiteral("shop-gated"));
    };
    auto starting = startingBody();
    ASSERT_TRUE(waitUntil([&] { return gate->entered.load(); }));
    EXPECT_NE(gate->thread, std::this_thread::get_id()) << "prepared off the thread that draws";
    // This thread keeps turning its event loop while the preparation holds.
    bool turned = false;
    // A zero timer fires only when the event loop runs, so `turned` proves that this thread was
    // not blocked by the waiting preparation.
    QTimer::singleShot(0, [&] { turned = true; });
    EXPECT_TRUE(waitUntil([&] { return turned; }));
    EXPECT_FALSE(started) << "no answer before the preparation is done";

    gate->release.set_value();
    ASSERT_TRUE(waitUntil([&] { return started.has_value(); }));
    const rt::Map* constants = started->pluginConstants.value(QStringLiteral("test-gate")).ifMap();
    ASSERT_NE(constants, nullptr);
    EXPECT_EQ(constants->value(QStringLiteral("prepared")), rt::Value(true)) << "constants read after the preparation";
    unregisterCloudPlugin(QStringLiteral("test-gate"), &plugin);
}

TEST(CoreBridge, AStartWhoseBridgeEndsMeanwhileFailsInsteadOfHanging) {
    testing_support::TempEnvironment environment;
    engine::MessengerPipe pipe;
    // Held by a pointer of its own instead of inside `Program`, so the test can end the bridge in
    // the middle of a start.
    auto registrar = std::make_unique<engine::PluginRegistrar>(QStringLiteral("FirebaseCorePluginCApi"), pipe.hostEnd(), nullptr);
    firebaseCorePluginCApiRegisterWithRegistrar(*registrar);
    auto gate = std::make_shared<PreparationGate>();
    GatedPlugin plugin(gate);
    registerCloudPlugin(QStringLiteral("test-gate"), &plugin);
    AppClient apps(std::make_shared<cloud_client::CoreChannelDelegate>(pipe.appEnd()));

    bool failed = false;
    // Set on success and on failure alike. A start that hangs shows up as a wait that runs out,
    // and one that wrongly succeeds as `failed` still being false.
    bool answered = false;
    auto startingBody = [&]() -> QCoro::Task<> {
        try {
            co_await apps.initializeApp(appOptions(QStringLiteral("key")), QStringLiteral("shop-ended"));
        } catch (const rt::CloudException&) {
            failed = true;
        }
        answered = true;
    };
    auto starting = startingBody();
    ASSERT_TRUE(waitUntil([&] { return gate->entered.load(); }));
    // The order matters: the gate is opened after the registrar has gone, so the preparation
    // finishes when its bridge can no longer give the normal answer.
    unregisterCloudPlugin(QStringLiteral("test-gate"), &plugin);
    registrar.reset();  // the engine ends its plugins while the app is prepared
    gate->release.set_value();
    ASSERT_TRUE(waitUntil([&] { return answered; }));
    EXPECT_TRUE(failed);
}
