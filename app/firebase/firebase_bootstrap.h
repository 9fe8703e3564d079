#pragma once

#include "platform/cloud_client/app_client.h"
#include "platform/runtime/clock.h"

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

namespace quorvel_app::firebase {

// Starts the default cloud app of this app instance, once.
class FirebaseBootstrap {
public:
    using OptionsSource = std::function<std::optional<cloud_client::AppOptions>()>;

    // How long the start-up waits for the cloud.
    static constexpr std::chrono::milliseconds kStartLimit{8000};

    // `options` gives the cloud options in force (FirebaseRuntimeOptions by default).
    explicit FirebaseBootstrap(cloud_client::AppClient& apps, OptionsSource options = {});

    // True when a default cloud app runs afterwards: already running, or
    // started now. Never fails: a missing configuration or a failed start is
    // a debug line and false.
    QCoro::Task<bool> initialize();

    // initialize(), but false once `limit` has passed on `clock`. The start
    // goes on and may still finish later.
    QCoro::Task<bool> initializeWithin(std::chrono::milliseconds limit, rt::Clock& clock);

private:
    cloud_client::AppClient& _apps;
    OptionsSource _options;
};

}  // namespace quorvel_app::firebase
