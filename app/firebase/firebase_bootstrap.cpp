#include "app/firebase/firebase_bootstrap.h"

#include "app/firebase/firebase_runtime_options.h"
#include "platform/runtime/async.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/logger.h"

namespace quorvel_app::firebase {

FirebaseBootstrap::FirebaseBootstrap(cloud_client::AppClient& apps, OptionsSource options)
    : _apps(apps), _options(options ? std::move(options) : OptionsSource(&FirebaseRuntimeOptions::currentPlatform)) {}

QCoro::Task<bool> FirebaseBootstrap::initialize() {
    const std::optional<cloud_client::AppOptions> options = _options();
    if (!options) {
        rt::logDebug(QStringLiteral(
            "Firebase is not configured yet. Add platform options before enabling cloud features."));
        co_return false;
    }
    cloud_client::AppClient& apps = _apps;
    try {
        const std::vector<cloud_client::CloudApp> running = co_await apps.listApps();
        if (!running.empty()) co_return true;
        co_await apps.initializeApp(*options);
        co_return true;
    } catch (const rt::CloudException& error) {
        rt::logDebug(QStringLiteral("Firebase initialization failed: ") + error.message());
    } catch (const std::exception& error) {
        rt::logDebug(QStringLiteral("Firebase initialization failed: ") + QString::fromUtf8(error.what()));
    } catch (...) {
        rt::logDebug(QStringLiteral("Firebase initialization failed: unknown error"));
    }
    co_return false;
}

QCoro::Task<bool> FirebaseBootstrap::initializeWithin(std::chrono::milliseconds limit, rt::Clock& clock) {
    try {
        auto start = rt::withTimeout(initialize(), limit, clock, QStringLiteral("the cloud start"));
        co_return co_await std::move(start);
    } catch (const rt::TimeoutException&) {
        rt::logDebug(QStringLiteral("Firebase initialization did not finish within %1 ms; starting without cloud")
                         .arg(limit.count()));
    }
    co_return false;
}

}  // namespace quorvel_app::firebase
