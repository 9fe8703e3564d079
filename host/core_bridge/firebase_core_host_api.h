#pragma once

#include "host/core_bridge/core_messages.h"
#include "host/host_api/host_api.h"

#include <functional>
#include <optional>

namespace core_bridge {

using host_api::ChannelError;
using host_api::ErrorOr;

// The channel-name prefixes of the core interfaces; the app's core channel
// delegate uses the same.
inline const QString kCoreHostApiPrefix = QStringLiteral("quorvel.cloud_core.FirebaseCoreHostApi");
inline const QString kAppHostApiPrefix = QStringLiteral("quorvel.cloud_core.FirebaseAppHostApi");

// Starting and listing cloud apps.
class FirebaseCoreHostApi {
public:
    virtual ~FirebaseCoreHostApi() = default;

    virtual void initializeApp(const QString& appName, const CoreFirebaseOptions& initializeAppRequest,
                               std::function<void(ErrorOr<CoreInitializeResponse>)> result) = 0;
    // A list of CoreInitializeResponse custom values.
    virtual void initializeCore(std::function<void(ErrorOr<engine::EncodableList>)> result) = 0;
    virtual void optionsFromResource(std::function<void(ErrorOr<CoreFirebaseOptions>)> result) = 0;

    // Installs (or, with nullptr, removes) the handlers of the interface's
    // channels on `messenger`.
    static void setUp(engine::BinaryMessenger& messenger, FirebaseCoreHostApi* api, const QString& suffix = {});
};

// Per-app settings and deletion.
class FirebaseAppHostApi {
public:
    virtual ~FirebaseAppHostApi() = default;

    virtual void setAutomaticDataCollectionEnabled(const QString& appName, bool enabled,
                                                   std::function<void(std::optional<ChannelError>)> result) = 0;
    virtual void setAutomaticResourceManagementEnabled(const QString& appName, bool enabled,
                                                       std::function<void(std::optional<ChannelError>)> result) = 0;
    // The operation "delete".
    virtual void deleteApp(const QString& appName, std::function<void(std::optional<ChannelError>)> result) = 0;

    static void setUp(engine::BinaryMessenger& messenger, FirebaseAppHostApi* api, const QString& suffix = {});
};

}  // namespace core_bridge
