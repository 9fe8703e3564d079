/*
 * Hands out shared database instances from a process-wide map keyed by app name and database id. A
 * request's settings are first reduced to InstanceSettings; instance() then looks up the key and,
 * on a miss, gets the database from the SDK, applies the settings and inserts it. The map and the
 * creation callback share one mutex, which is not held during the SDK calls or while the callback
 * runs.
 */
#include "host/firestore_bridge/firestore_instances.h"

#include "platform/runtime/errors.h"

namespace firestore_bridge {

InstanceSettings InstanceSettings::from(const cloud_wire::InternalFirebaseSettings& s) {
    return InstanceSettings{s.persistenceEnabled, s.host, s.sslEnabled, s.cacheSizeBytes};
}

InstanceSettings InstanceSettings::from(const cloud_wire::SettingsValue& s) {
    return InstanceSettings{s.persistenceEnabled, s.host, s.sslEnabled, s.cacheSizeBytes};
}

cloud_sdk::Settings InstanceSettings::applyTo(cloud_sdk::Settings base) const {
    if (persistenceEnabled.value_or(false)) {
        // Also guards the dereference below, since it is true only when the optional holds a
        // value. With persistence on, a size of 5000000 is passed on as it is; with persistence
        // off or unset, that same size is ignored.
        const bool sizeGiven = cacheSizeBytes && *cacheSizeBytes != cloud_sdk::Settings::kCacheSizeUnlimited;
        base.setCacheSizeBytes(sizeGiven ? *cacheSizeBytes : cloud_sdk::Settings::kDefaultCacheSizeBytes);
    }
    if (host) {
        base.setHost(*host);
        if (sslEnabled && !*sslEnabled) base.setSslEnabled(false);
    }
    return base;
}

FirestoreInstances& FirestoreInstances::shared() {
    // Never destroyed: SDK threads may still use instances while the process exits.
    static auto* instances = new FirestoreInstances;
    return *instances;
}

QString FirestoreInstances::key(const QString& appName, const QString& databaseId) {
    return appName + QLatin1Char('-') + databaseId;
}

std::shared_ptr<cloud_sdk::Firestore> FirestoreInstances::instance(const QString& appName, const QString& databaseId,
                                                                   const InstanceSettings& settings) {
    const QString k = key(appName, databaseId);
    {
        std::lock_guard lock(_mutex);
        if (auto it = _instances.find(k); it != _instances.end()) return it->second;
    }
    cloud_sdk::App* app = cloud_sdk::App::getInstance(appName);
    // Thrown before anything is inserted, so the same key can be asked for again once the app has
    // been started.
    if (!app) throw rt::StateError(QStringLiteral("No cloud app named \"%1\" has been started.").arg(appName));
    std::shared_ptr<cloud_sdk::Firestore> firestore = cloud_sdk::Firestore::getInstance(app, databaseId);
    // Starting from the instance's own settings: on a new instance those are
    // the SDK's defaults.
    firestore->setSettings(settings.applyTo(firestore->settings()));
    CreatedCallback onCreated;
    std::shared_ptr<cloud_sdk::Firestore> result;
    {
        std::lock_guard lock(_mutex);
        // Another thread may have created it meanwhile: the first one stays.
        auto [it, inserted] = _instances.emplace(k, firestore);
        result = it->second;
        // Only the thread whose insertion succeeded copies the callback, so it runs once per
        // cached entry. It is called after the lock is released because the mutex is not
        // recursive, and a callback that used this cache would otherwise deadlock.
        if (inserted) onCreated = _onCreated;
    }
    if (onCreated) onCreated(result);
    return result;
}

void FirestoreInstances::setOnCreated(CreatedCallback callback) {
    std::lock_guard lock(_mutex);
    _onCreated = std::move(callback);
}

void FirestoreInstances::remove(const QString& key, const std::shared_ptr<cloud_sdk::Firestore>& firestore) {
    std::lock_guard lock(_mutex);
    // Only the map's reference is dropped; other holders of the pointer keep the instance alive.
    if (auto it = _instances.find(key); it != _instances.end() && it->second == firestore) _instances.erase(it);
}

bool FirestoreInstances::contains(const QString& key) const {
    std::lock_guard lock(_mutex);
    return _instances.contains(key);
}

std::shared_ptr<cloud_sdk::Firestore> firestoreForApp(const cloud_wire::FirestoreAppMessage& app) {
    return FirestoreInstances::shared().instance(app.appName, app.databaseId, InstanceSettings::from(app.settings));
}

std::shared_ptr<cloud_sdk::Firestore> firestoreForInstance(const cloud_wire::DatabaseInstanceValue& database) {
    return FirestoreInstances::shared().instance(database.appName, database.databaseId,
                                                 InstanceSettings::from(database.settings));
}

}  // namespace firestore_bridge
