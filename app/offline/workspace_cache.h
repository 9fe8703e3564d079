#pragma once

#include "app/model/business_workspace.h"
#include "app/model/business_workspace_json.h"
#include "app/offline/workspace_journal.h"
#include "app/offline/workspace_store_native.h"
#include "platform/runtime/async.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/date_time.h"
#include "platform/runtime/json_stream.h"
#include "platform/runtime/value.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <QHash>

#include <functional>
#include <memory>
#include <optional>

namespace quorvel_app::offline {

// The cache file of one user, decoded.
struct CachedWorkspaceSnapshot {
    QList<rt::Map> businesses;  // workspace maps as stored
    bool pendingSync = false;   // local changes have not all reached the cloud
    rt::DateTime updatedAt;     // UTC
    // The generation of the journal of changes that belongs to the file (see
    // workspace_journal); none in a file written without one.
    std::optional<qint64> journalGeneration{};

    friend bool operator==(const CachedWorkspaceSnapshot&, const CachedWorkspaceSnapshot&) = default;
};

// The cache file of one user with its businesses read into records.
struct CachedWorkspaces {
    QList<BusinessWorkspace> businesses;
    bool pendingSync = false;
    rt::DateTime updatedAt;  // UTC
    std::optional<qint64> journalGeneration{};  // as in CachedWorkspaceSnapshot
};

// Every workspace a signed-in user may see, in one local file per user, so the
// app opens and works without the cloud and never loses changes the cloud
// does not have yet. Saves and loads of one cache run one at a time, in the
// order they were asked for.
class WorkspaceCache {
public:
    // Writes the businesses of a save, each as one list item; runs on a
    // worker thread, so it must own (or share, copy-on-write) everything it
    // reads. See snapshotOf.
    using WorkspaceWriter = std::function<void(rt::json::StreamWriter&)>;

    // `clock` must outlive the cache.
    WorkspaceCache(FileWorkspaceStore store, const rt::Clock& clock);
    // A background save still being written finishes on disk by itself, as
    // does one that waited for it; every other operation still waiting fails
    // with rt::StateError instead of touching the cache.
    ~WorkspaceCache();
    WorkspaceCache(const WorkspaceCache&) = delete;
    WorkspaceCache& operator=(const WorkspaceCache&) = delete;

    // Writes the workspace maps (date-times and timestamps become ISO-8601 UTC
    // text) with the pending flag and the current time. Fails, writing
    // nothing, when a value cannot be written as JSON or the write fails.
    QCoro::Task<> save(QString userKey, QList<rt::Map> businesses, bool pendingSync);
    // The same save with the businesses encoded and written on a worker
    // thread, coalesced: while a save runs, later requests for the same user
    // wait as one following save that writes the newest of them. Completes
    // when a save that includes this request is on disk; fails when that save
    // fails (nothing of it written).
    // The file is written whole, with a new, empty journal of changes.
    QCoro::Task<> saveInBackground(QString userKey, WorkspaceWriter businesses, bool pendingSync);
    // A save of the records that changed since the changes were last taken
    // (workspace_journal::takeChanges), appended to the journal beside the
    // file with one write and one sync, on a worker thread and coalesced with
    // saveInBackground as it is. Only when acceptsChanges said so; fails,
    // asking for a whole save next, when the journal no longer fits them.
    // `compacted`, given when compactionDue said so, is the businesses with
    // these changes (snapshotOf, taken with them): once the save is on disk,
    // a compaction writes them as the file on a worker and starts the journal
    // anew with the saves made meanwhile. The save does not wait for it.
    QCoro::Task<> saveChangesInBackground(QString userKey, QList<workspace_journal::BusinessChanges> changes,
                                          bool pendingSync, std::optional<WorkspaceWriter> compacted = std::nullopt);
    // The save of the program's workspaces: the records that changed, taken
    // from their marks (workspace_journal::takeChanges), when the journal
    // accepts them; else the whole file, from a snapshot taken now. The list
    // must share its businesses with the program's own (a copy of that list
    // does), so the marks taken are theirs.
    QCoro::Task<> saveWorkspacesInBackground(QString userKey, QList<BusinessWorkspace> businesses,
                                             bool pendingSync);
    // Whether the user's next save may be one of changes only: the journal
    // the changes would go to is known (a whole save or an open of it came
    // before, and nothing since replaced the file).
    bool acceptsChanges(const QString& userKey) const;
    // Whether the user's journal has passed its limit with no compaction
    // under way: the next save of changes should bring the businesses for one.
    bool compactionDue(const QString& userKey) const;
    // Completes once no compaction of the user's journal is under way.
    QCoro::Task<> compaction(QString userKey);
    // The journal's size past which it is folded into the file in the
    // background, for a cache file of `fileSize` bytes: an eighth of the
    // file, at least 4 MB. It grows with the file, so that a large shop's
    // imports do not rewrite the whole file every few times, while folding
    // the journal in at open stays a small part of reading the file.
    static qint64 journalLimit(qint64 fileSize);
    // The user's cache merged with the older copies the store offers; writes
    // the merge back when it added anything. None when nothing is cached.
    QCoro::Task<std::optional<CachedWorkspaceSnapshot>> load(QString userKey);
    // Keeps a copy of the user's file aside (as a damaged file is kept), so a
    // record that could not be read is not lost when the next save replaces it.
    QCoro::Task<> setAside(QString userKey);
    // The same load with the businesses read into records, as
    // BusinessWorkspace::fromMap reads them with `fallbackAccent` and this
    // cache's clock. A file with nothing to merge goes straight from its text
    // into the records, without the map form of the whole file, read and
    // decoded on worker threads (the listener of setOpenProgress hears how
    // far it has come).
    QCoro::Task<std::optional<CachedWorkspaces>> loadWorkspaces(QString userKey, quint32 fallbackAccent);

    // Hears, on the thread of the application object, how far an open by
    // loadWorkspaces has come: 0 to 100, then -1 when it is done.
    using OpenProgress = std::function<void(int percent)>;
    void setOpenProgress(OpenProgress progress);

    // The pending flag of the user's file as this cache last wrote or read
    // it; none before the first save or load of that user.
    std::optional<bool> knownPendingSync(const QString& userKey) const;
    // The pending flag of the user's file once the saves asked for before
    // have run: the known flag, else that of a load (false with no file).
    QCoro::Task<bool> pendingSync(QString userKey);

    // `businesses` as they are now, for saveInBackground. Costs a shallow copy
    // per business here; the lists themselves are shared until either side
    // changes them.
    static WorkspaceWriter snapshotOf(const QList<BusinessWorkspace>& businesses);

    // None for no text or for text that is not a cache file.
    static std::optional<CachedWorkspaceSnapshot> decode(const std::optional<QString>& text);
    static std::optional<CachedWorkspaceSnapshot> decodeUtf8(const std::optional<QByteArray>& utf8);
    // The file read straight into records, businesses matched by id as a
    // load merges them; none for text that is not a cache file or holds a
    // record that cannot be read (the map path then decides).
    static std::optional<CachedWorkspaces> decodeRecords(const QByteArray& utf8, quint32 fallbackAccent,
                                                         const rt::Clock& clock,
                                                         const business_workspace_json::Progress& parsed = {});
    // Businesses matched by id, later snapshots replacing earlier ones in place;
    // pending when any snapshot is. `snapshots` must not be empty.
    static CachedWorkspaceSnapshot reconcile(const QList<CachedWorkspaceSnapshot>& snapshots);

    // Where a cache file that cannot be decoded is set aside before it is replaced.
    static QString unreadableKey(const QString& userKey) { return userKey + QStringLiteral(".unreadable"); }
    // Where the journal of changes beside the user's file is kept.
    static QString journalKey(const QString& userKey) { return userKey + QStringLiteral(".journal"); }

    // One background save and the callers waiting for it (opaque).
    struct Round;
    // One compaction under way and the callers waiting for it (opaque).
    struct Compaction;
    // What the cache and its running work share (opaque).
    struct Shared;

private:
    QCoro::Task<> saveUnlocked(QString userKey, QList<rt::Map> businesses, bool pendingSync);
    QCoro::Task<std::optional<CachedWorkspaceSnapshot>> loadUnlocked(QString userKey);
    QCoro::Task<std::optional<CachedWorkspaces>> loadWorkspacesUnlocked(QString userKey, quint32 fallbackAccent);
    QCoro::Task<bool> pendingSyncUnlocked(QString userKey);
    QCoro::Task<> runRound(std::shared_ptr<Round> round);
    // The waiting round of the user's saves (made when there is none), with
    // this request added to it by `add`.
    std::shared_ptr<Round> roundFor(const QString& userKey, bool pendingSync, const std::function<void(Round&)>& add);
    QCoro::Task<> awaitRound(std::shared_ptr<Round> round);

    FileWorkspaceStore _store;
    const rt::Clock& _clock;
    // Held apart so that a save still running on a worker when the cache goes
    // finds what it reports to.
    std::shared_ptr<Shared> _shared;
};

}  // namespace quorvel_app::offline
