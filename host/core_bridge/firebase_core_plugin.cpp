/*
 * Answers the app's requests to start and list cloud apps, and keeps the process-wide registry of
 * plugins that contribute to them. Starting an app gathers the plugins' preparations on the
 * calling thread, creates and prepares the app on a pool worker, then queues the answer to the
 * application object's thread, where the plugins' constants are collected. Listing runs wholly on
 * the calling thread. The registry holds bare pointers, so a plugin must unregister before it is
 * destroyed.
 */
#include "host/core_bridge/firebase_core_plugin.h"

#include "platform/cloud_sdk/cloud_folder.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <map>
#include <mutex>

namespace core_bridge {

namespace {

// Registry key -> plugin, in key order. Entered and read on the platform
// thread; the lock only guards against a bridge registering from elsewhere.
struct CloudPluginRegistry {
    std::mutex mutex;
    std::map<QString, CloudPluginBase*> plugins;

    static CloudPluginRegistry& instance() {
        // Built on first use, so a bridge can register at any point of start-up without depending
        // on the order of static initialisation.
        static CloudPluginRegistry registry;
        return registry;
    }
};

std::optional<QString> nonEmpty(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    return text;
}

}  // namespace

// A second registration under one key replaces the first; the registry does not own either plugin.
void registerCloudPlugin(const QString& key, CloudPluginBase* plugin) {
    auto& registry = CloudPluginRegistry::instance();
    std::lock_guard lock(registry.mutex);
    registry.plugins[key] = plugin;
}

void unregisterCloudPlugin(const QString& key, CloudPluginBase* plugin) {
    auto& registry = CloudPluginRegistry::instance();
    std::lock_guard lock(registry.mutex);
    // The entry goes only if it still belongs to this plugin: when B has replaced A under a key,
    // A's late unregistering leaves B in place.
    if (auto it = registry.plugins.find(key); it != registry.plugins.end() && it->second == plugin)
        registry.plugins.erase(it);
}

engine::EncodableMap collectPluginConstants(cloud_sdk::App* app) {
    std::map<QString, CloudPluginBase*> plugins;
    {
        auto& registry = CloudPluginRegistry::instance();
        std::lock_guard lock(registry.mutex);
        // Works on a copy so that the plugins are called without the lock; a plugin that registers
        // or unregisters from its callback would otherwise block on a mutex its own thread holds.
        plugins = registry.plugins;
    }
    engine::EncodableMap constants;
    for (const auto& [key, plugin] : plugins) constants.insert(key, plugin->pluginConstantsForApp(app));
    return constants;
}

// The returned functions run later on a worker thread and outside the lock, so they must not rely
// on the platform thread.
std::vector<std::function<void(cloud_sdk::App*)>> collectAppPreparations() {
    std::vector<std::function<void(cloud_sdk::App*)>> preparations;
    auto& registry = CloudPluginRegistry::instance();
    std::lock_guard lock(registry.mutex);
    for (const auto& [key, plugin] : registry.plugins) {
        // This call is made under the registry lock, so appPreparation must not register or
        // unregister. An empty function means the plugin has nothing to prepare.
        if (auto prepare = plugin->appPreparation()) preparations.push_back(std::move(prepare));
    }
    return preparations;
}

void notifyCoreReinitialised() {
    std::map<QString, CloudPluginBase*> plugins;
    {
        auto& registry = CloudPluginRegistry::instance();
        std::lock_guard lock(registry.mutex);
        plugins = registry.plugins;
    }
    for (const auto& [key, plugin] : plugins) plugin->onCoreReinitialised();
}

// Optional fields that are unset leave the defaults of AppOptions alone. Fields without an
// assignment here, such as authDomain, do not reach the cloud app.
cloud_sdk::AppOptions optionsFromMessage(const CoreFirebaseOptions& message) {
    cloud_sdk::AppOptions options;
    options.apiKey = message.apiKey;
    options.appId = message.appId;
    options.messagingSenderId = message.messagingSenderId;
    options.projectId = message.projectId;
    if (message.databaseURL) options.databaseUrl = *message.databaseURL;
    if (message.storageBucket) options.storageBucket = *message.storageBucket;
    if (message.trackingId) options.gaTrackingId = *message.trackingId;
    return options;
}

CoreFirebaseOptions optionsToMessage(const cloud_sdk::AppOptions& options) {
    CoreFirebaseOptions message;
    message.apiKey = options.apiKey;
    message.appId = options.appId;
    message.messagingSenderId = options.messagingSenderId;
    message.projectId = options.projectId;
    // AppOptions has plain texts where the message has optional ones, so an empty text travels
    // back as null.
    message.databaseURL = nonEmpty(options.databaseUrl);
    message.storageBucket = nonEmpty(options.storageBucket);
    return message;
}

// The data collection flag is left unset and so reaches the app as null. The constants come from
// calls into the plugins, so this belongs on the platform thread.
CoreInitializeResponse appToInitializeResponse(cloud_sdk::App* app) {
    CoreInitializeResponse response;
    response.name = app->name();
    response.options = optionsToMessage(app->options());
    response.pluginConstants = collectPluginConstants(app);
    return response;
}

const QString FirebaseCorePlugin::kLibraryName = QStringLiteral("quorvel-core-bridge");
const QString FirebaseCorePlugin::kLibraryVersion = QStringLiteral("1.0.36");

namespace {

// The cloud cannot start without a folder for its databases: say which folder
// and why, rather than failing later on the first read.
std::optional<ChannelError> cloudFolderProblem() {
    // Both the worker and initializeCore come through here. A folder error becomes a channel
    // error, so it reaches the app as an answer instead of escaping from the worker.
    try {
        cloud_sdk::prepareCloudFolder(cloud_sdk::cloudFolder());
        return std::nullopt;
    } catch (const cloud_sdk::CloudFolderError& error) {
        return ChannelError{QStringLiteral("unavailable"), error.message(), {}};
    }
}

}  // namespace

void FirebaseCorePlugin::initializeApp(const QString& appName, const CoreFirebaseOptions& initializeAppRequest,
                                       std::function<void(ErrorOr<CoreInitializeResponse>)> result) {
    // Preparing the cloud folder and the new app's databases takes a while:
    // a worker does it while this thread goes on drawing (the splash), and
    // the answer is put together back here.
    std::vector<std::function<void(cloud_sdk::App*)>> preparations = collectAppPreparations();
    // The captures are made before the worker starts, so the options are converted while the
    // request is still valid. The worker gets a weak `alive` mark and no `this`, since the plugin
    // may be destroyed while it runs.
    QThreadPool::globalInstance()->start([appName, options = optionsFromMessage(initializeAppRequest),
                                          preparations = std::move(preparations), result = std::move(result),
                                          alive = std::weak_ptr<bool>(_alive)]() mutable {
        std::optional<ChannelError> problem = cloudFolderProblem();
        // A null app without a folder problem is reported as incomplete options; with one, the
        // folder error is kept.
        cloud_sdk::App* app = problem ? nullptr : cloud_sdk::App::create(options, appName);
        if (app) {
            // Runs before the answer is queued, so the app is prepared by the time its starter
            // hears of it.
            for (const auto& prepare : preparations) prepare(app);
        } else if (!problem) {
            problem = ChannelError{QStringLiteral("invalid-argument"),
                                   QStringLiteral("The cloud app \"%1\" needs an API key, an app id and a project id.")
                                       .arg(appName),
                                   {}};
        }
        // The application object is the receiver, so the answer runs in its thread through the
        // event loop, even if the worker ends first.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [app, problem = std::move(problem), result = std::move(result), alive = std::move(alive)] {
                // A plugin that went meanwhile answers nothing (its channel has closed).
                if (!alive.lock()) return;
                if (problem)
                    result(*problem);
                else
                    result(appToInitializeResponse(app));
            },
            Qt::QueuedConnection);
    });
}

void FirebaseCorePlugin::initializeCore(std::function<void(ErrorOr<engine::EncodableList>)> result) {
    // Returning before the flag is set means a failed attempt does not count as the first start.
    if (auto problem = cloudFolderProblem()) {
        result(std::move(*problem));
        return;
    }
    // The first successful call skips this; from the second on, the plugins are told before the
    // running apps are listed.
    if (_coreInitialised) notifyCoreReinitialised();
    _coreInitialised = true;
    engine::EncodableList apps;
    for (cloud_sdk::App* app : cloud_sdk::App::getApps())
        apps.push_back(engine::CustomEncodableValue(appToInitializeResponse(app)));
    result(std::move(apps));
}

void FirebaseCorePlugin::optionsFromResource(std::function<void(ErrorOr<CoreFirebaseOptions>)> result) {
    // The program keeps no cloud options among its resources.
    result(ChannelError{QStringLiteral("not-found"), QStringLiteral("The program has no built-in cloud options."), {}});
}

// The setting is accepted without effect; the result is still called so that the app's request
// completes.
void FirebaseCorePlugin::setAutomaticDataCollectionEnabled(const QString&, bool,
                                                           std::function<void(std::optional<ChannelError>)> result) {
    result(std::nullopt);
}

void FirebaseCorePlugin::setAutomaticResourceManagementEnabled(
    const QString&, bool, std::function<void(std::optional<ChannelError>)> result) {
    result(std::nullopt);
}

void FirebaseCorePlugin::deleteApp(const QString&, std::function<void(std::optional<ChannelError>)> result) {
    // Cloud app instances live until the process ends; starting the same
    // name again gives the instance back.
    result(std::nullopt);
}

void firebaseCorePluginCApiRegisterWithRegistrar(engine::PluginRegistrar& registrar) {
    auto plugin = std::make_unique<FirebaseCorePlugin>();
    // Both interfaces are served by the one plugin object. The handlers take its address before
    // ownership passes to the registrar; moving the unique_ptr does not move the object, so the
    // address stays valid for as long as the registrar keeps it.
    FirebaseCoreHostApi::setUp(registrar.messenger(), plugin.get());
    FirebaseAppHostApi::setUp(registrar.messenger(), plugin.get());
    registrar.addPlugin(std::move(plugin));
    cloud_sdk::App::registerLibrary(FirebaseCorePlugin::kLibraryName, FirebaseCorePlugin::kLibraryVersion);
}

}  // namespace core_bridge
