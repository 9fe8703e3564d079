/*
 * Keeps the process-wide table of apps, along with the registered libraries and the log level. The
 * static methods of App go through a single AppRegistry, whose mutex guards the map and the list,
 * while each App guards its signed-in user with a mutex of its own. Ordinary and service apps
 * share one set of names, and the lookups here filter the service ones out.
 */
#include "platform/cloud_sdk/app.h"

#include <QHash>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>

namespace cloud_sdk {

const QString App::kDefaultName = QStringLiteral("__DEFAULT_APP__");

// Apps live until the process ends, so the registry is never torn down.
struct AppRegistry {
    std::mutex mutex;
    std::map<QString, std::unique_ptr<App>> apps;
    std::vector<std::pair<QString, QString>> libraries;
    std::atomic<LogLevel> logLevel{LogLevel::Info};

    static AppRegistry& instance() {
        static AppRegistry* registry = new AppRegistry;
        return *registry;
    }

    App* create(const AppOptions& options, const QString& name, bool service) {
        std::lock_guard lock(mutex);
        // The name is looked up before the options are checked, so a known name succeeds even with
        // empty options. Asking for the other kind of app under that name gives nullptr.
        if (auto it = apps.find(name); it != apps.end())
            return it->second->hasServiceRights() == service ? it->second.get() : nullptr;
        if (options.apiKey.isEmpty() || options.appId.isEmpty() || options.projectId.isEmpty()) return nullptr;
        // make_unique cannot reach the private constructor; AppRegistry can, as a friend.
        auto app = std::unique_ptr<App>(new App(name, options, service));
        App* result = app.get();
        apps.emplace(name, std::move(app));
        return result;
    }
};

App* App::create(const AppOptions& options, const QString& name) {
    return AppRegistry::instance().create(options, name, false);
}

App* App::createService(const AppOptions& options, const QString& name) {
    return AppRegistry::instance().create(options, name, true);
}

App* App::getInstance(const QString& name) {
    auto& registry = AppRegistry::instance();
    std::lock_guard lock(registry.mutex);
    auto it = registry.apps.find(name);
    return it == registry.apps.end() || it->second->hasServiceRights() ? nullptr : it->second.get();
}

std::vector<App*> App::getApps() {
    auto& registry = AppRegistry::instance();
    std::lock_guard lock(registry.mutex);
    std::vector<App*> result;
    App* defaultApp = nullptr;
    // The map runs in code unit order, where "Zeta" < "__DEFAULT_APP__" < "alpha"; holding the
    // default back yields Zeta, alpha, default.
    for (const auto& [name, app] : registry.apps) {
        if (app->hasServiceRights()) continue;
        if (name == kDefaultName)
            defaultApp = app.get();
        else
            result.push_back(app.get());
    }
    if (defaultApp) result.push_back(defaultApp);
    return result;
}

void App::registerLibrary(const QString& name, const QString& version) {
    auto& registry = AppRegistry::instance();
    std::lock_guard lock(registry.mutex);
    auto it = std::find_if(registry.libraries.begin(), registry.libraries.end(),
                           [&](const auto& entry) { return entry.first == name; });
    if (it != registry.libraries.end())
        it->second = version;
    else
        registry.libraries.emplace_back(name, version);
}

QStringList App::registeredLibraries() {
    auto& registry = AppRegistry::instance();
    std::lock_guard lock(registry.mutex);
    QStringList result;
    for (const auto& [name, version] : registry.libraries) result.append(name + QLatin1Char('/') + version);
    return result;
}

App::SignedInUser App::signedInUser() const {
    std::lock_guard lock(_userMutex);
    // Hands out copies, so the caller runs idToken after _userMutex is released. That source locks
    // AuthCore's _mutex, while publishUserLocked() takes the two locks in the opposite order;
    // running it under this lock could deadlock.
    return {_signedInUid, _idToken};
}

void App::setSignedInUser(const QString& uid, IdTokenSource idToken) {
    std::lock_guard lock(_userMutex);
    _signedInUid = uid;
    _idToken = uid.isEmpty() ? IdTokenSource() : std::move(idToken);
}

void App::setLogLevel(LogLevel level) { AppRegistry::instance().logLevel = level; }
LogLevel App::logLevel() { return AppRegistry::instance().logLevel; }

}  // namespace cloud_sdk
