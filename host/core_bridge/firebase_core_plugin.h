#pragma once

#include "host/core_bridge/firebase_core_host_api.h"
#include "platform/cloud_sdk/app.h"
#include "platform/engine/engine.h"

#include <functional>
#include <memory>
#include <vector>

namespace core_bridge {

// A bridge plugin that takes part in the core registry: it adds its
// constants to every app the core bridge reports and hears when the app's
// cloud client starts again.
class CloudPluginBase {
public:
    virtual ~CloudPluginBase() = default;
    virtual engine::EncodableMap pluginConstantsForApp(cloud_sdk::App* app) = 0;
    virtual void onCoreReinitialised() = 0;
    // Slow work for a newly started app (opening its databases, restoring a
    // saved sign-in), run on a worker thread before the constants are asked
    // for, so that the window keeps drawing meanwhile. It must not refer to
    // the plugin: the plugin may be gone by the time it runs.
    virtual std::function<void(cloud_sdk::App* app)> appPreparation() { return {}; }
};

// Enters `plugin` (not owned) under `key`, replacing an earlier entry of the
// key. A plugin leaves with unregisterCloudPlugin before it goes away.
void registerCloudPlugin(const QString& key, CloudPluginBase* plugin);
void unregisterCloudPlugin(const QString& key, CloudPluginBase* plugin);
// Key -> that plugin's constants for `app`, for every registered plugin.
engine::EncodableMap collectPluginConstants(cloud_sdk::App* app);
// The app preparations of every registered plugin, in key order.
std::vector<std::function<void(cloud_sdk::App*)>> collectAppPreparations();
void notifyCoreReinitialised();

// The native side of the app's cloud app client.
class FirebaseCorePlugin final : public engine::Plugin, public FirebaseCoreHostApi, public FirebaseAppHostApi {
public:
    // The library entry the bridge registers with the cloud SDK.
    static const QString kLibraryName;
    static const QString kLibraryVersion;

    FirebaseCorePlugin() = default;

    void initializeApp(const QString& appName, const CoreFirebaseOptions& initializeAppRequest,
                       std::function<void(ErrorOr<CoreInitializeResponse>)> result) override;
    void initializeCore(std::function<void(ErrorOr<engine::EncodableList>)> result) override;
    void optionsFromResource(std::function<void(ErrorOr<CoreFirebaseOptions>)> result) override;

    void setAutomaticDataCollectionEnabled(const QString& appName, bool enabled,
                                           std::function<void(std::optional<ChannelError>)> result) override;
    void setAutomaticResourceManagementEnabled(const QString& appName, bool enabled,
                                               std::function<void(std::optional<ChannelError>)> result) override;
    void deleteApp(const QString& appName, std::function<void(std::optional<ChannelError>)> result) override;

    bool coreInitialised() const { return _coreInitialised; }

private:
    bool _coreInitialised = false;
    // Lives as long as the plugin; an app started on a worker answers only
    // while it does (checked on this thread).
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

cloud_sdk::AppOptions optionsFromMessage(const CoreFirebaseOptions& message);
CoreFirebaseOptions optionsToMessage(const cloud_sdk::AppOptions& options);
CoreInitializeResponse appToInitializeResponse(cloud_sdk::App* app);

// The registration entry of the core bridge: its channels on the registrar's
// messenger, the plugin object with the registrar.
void firebaseCorePluginCApiRegisterWithRegistrar(engine::PluginRegistrar& registrar);

}  // namespace core_bridge
