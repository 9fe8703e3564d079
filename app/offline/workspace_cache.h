#pragma once

#include "app/offline/workspace_store_native.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/date_time.h"
#include "platform/runtime/value.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

// The cache file of one user, decoded.
struct CachedWorkspaceSnapshot {
    QList<rt::Map> businesses;  // workspace maps as stored
    bool pendingSync = false;   // local changes have not all reached the cloud
    rt::DateTime updatedAt;     // UTC

    friend bool operator==(const CachedWorkspaceSnapshot&, const CachedWorkspaceSnapshot&) = default;
};

// Every workspace a signed-in user may see, in one local file per user, so the
// app opens and works without the cloud and never loses changes the cloud
// does not have yet. Callers order saves and loads; the cache takes no lock.
class WorkspaceCache {
public:
    // `clock` must outlive the cache.
    WorkspaceCache(FileWorkspaceStore store, const rt::Clock& clock);

    // Writes the workspace maps (date-times and timestamps become ISO-8601 UTC
    // text) with the pending flag and the current time. Fails, writing
    // nothing, when a value cannot be written as JSON or the write fails.
    QCoro::Task<> save(QString userKey, QList<rt::Map> businesses, bool pendingSync);
    // The user's cache merged with the older copies the store offers; writes
    // the merge back when it added anything. None when nothing is cached.
    QCoro::Task<std::optional<CachedWorkspaceSnapshot>> load(QString userKey);

    // None for no text or for text that is not a cache file.
    static std::optional<CachedWorkspaceSnapshot> _decode(const std::optional<QString>& text);
    static std::optional<CachedWorkspaceSnapshot> _decodeUtf8(const std::optional<QByteArray>& utf8);
    // Businesses matched by id, later snapshots replacing earlier ones in place;
    // pending when any snapshot is. `snapshots` must not be empty.
    static CachedWorkspaceSnapshot _reconcile(const QList<CachedWorkspaceSnapshot>& snapshots);

    // Where a cache file that cannot be decoded is set aside before it is replaced.
    static QString _unreadableKey(const QString& userKey) { return userKey + QStringLiteral(".unreadable"); }

private:
    FileWorkspaceStore _store;
    const rt::Clock& _clock;
};

namespace workspace_cache {

// The value with every date-time and cloud timestamp turned into ISO-8601 UTC
// text, inside maps and lists too; everything else unchanged.
rt::Value _jsonSafeWorkspaceValue(const rt::Value& value);

}  // namespace workspace_cache
