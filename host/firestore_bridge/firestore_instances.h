#pragma once

// One database instance of the cloud SDK per cloud app name and database id,
// for the whole process. The request that first names an instance decides its
// settings; later requests get the same instance whatever settings they carry,
// until the app terminates it.

#include "platform/cloud_sdk/firestore.h"
#include "platform/cloud_wire/firestore_messages.h"
#include "platform/cloud_wire/firestore_values.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace firestore_bridge {

// The settings a request may give a new instance; unset entries keep the
// SDK's. Both forms of the app (its message record and the database instance
// of a reference) carry them.
struct InstanceSettings {
    std::optional<bool> persistenceEnabled;
    std::optional<QString> host;
    std::optional<bool> sslEnabled;
    std::optional<std::int64_t> cacheSizeBytes;

    static InstanceSettings from(const cloud_wire::InternalFirebaseSettings& settings);
    static InstanceSettings from(const cloud_wire::SettingsValue& settings);

    // `base` changed by these settings: the cache size is applied only when
    // persistence is asked for (the given size, or the default for none or
    // -1); the persistence switch itself stays; a host replaces the endpoint,
    // and TLS goes off only for an explicit false next to a host.
    cloud_sdk::Settings applyTo(cloud_sdk::Settings base) const;
};

class FirestoreInstances {
public:
    // The process's cache.
    static FirestoreInstances& shared();

    // app name + "-" + database id
    static QString key(const QString& appName, const QString& databaseId);

    // The cached instance, or a new one with `settings` applied. Throws
    // rt::StateError when no cloud app of that name has been started.
    std::shared_ptr<cloud_sdk::Firestore> instance(const QString& appName, const QString& databaseId,
                                                   const InstanceSettings& settings);
    // Forgets `firestore` under `key` (after it was terminated); a newer
    // instance under the same key stays.
    void remove(const QString& key, const std::shared_ptr<cloud_sdk::Firestore>& firestore);
    bool contains(const QString& key) const;

    // Called (on the creating thread) with each instance this cache creates.
    using CreatedCallback = std::function<void(const std::shared_ptr<cloud_sdk::Firestore>&)>;
    void setOnCreated(CreatedCallback callback);

private:
    mutable std::mutex _mutex;  // held only for a lookup, an insertion or a removal
    std::map<QString, std::shared_ptr<cloud_sdk::Firestore>> _instances;
    CreatedCallback _onCreated;
};

// The instance of the app and database a request names.
std::shared_ptr<cloud_sdk::Firestore> firestoreForApp(const cloud_wire::FirestoreAppMessage& app);
// The instance a document reference or a database value names.
std::shared_ptr<cloud_sdk::Firestore> firestoreForInstance(const cloud_wire::DatabaseInstanceValue& database);

}  // namespace firestore_bridge
