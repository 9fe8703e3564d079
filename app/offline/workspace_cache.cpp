#include "app/offline/workspace_cache.h"

#include "platform/runtime/off_thread.h"

#include <QCoreApplication>

#include <atomic>

#include "app/model/parallel_copy.h"
#include "app/offline/queue_decoding.h"

#include "app/model/business_workspace_json.h"

#include "platform/runtime/iso_date.h"
#include "platform/runtime/json.h"
#include "platform/runtime/logger.h"
#include "platform/runtime/work_pool.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <coroutine>
#include <vector>

namespace quorvel_app::offline {

namespace {

const QString kBusinesses = QStringLiteral("businesses");
const QString kPendingSync = QStringLiteral("pendingSync");
const QString kUpdatedAt = QStringLiteral("updatedAt");
const QString kJournal = QStringLiteral("journal");

// The business key a workspace map is matched by: its id as text, trimmed.
QString idText(const rt::Value& id) {
    if (id.isNull()) return {};
    if (const QString* text = id.ifText()) return text->trimmed();
    try {
        return rt::json::encodeText(id).trimmed();
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace

// The journal of changes beside one user's file.
struct JournalState {
    // Saves asked for now may be changes only (a whole save is asked for or
    // was made, and nothing since replaced the file or failed).
    bool appendable = false;
    // What is on disk, as the last save or open left it.
    bool known = false;
    qint64 generation = 0;
    qint64 size = 0;
    qint64 fileSize = 0;  // of the cache file the journal belongs to
    // Grows whenever the journal stops being what changes were taken against.
    quint64 epoch = 0;
};

namespace {

// The text of a cache file. Fails for a value JSON cannot hold.
QByteArray encodeFile(QList<rt::Map> businesses, bool pendingSync, const rt::DateTime& updatedAt) {
    rt::List list;
    list.reserve(businesses.size());
    for (rt::Map& business : businesses) list.append(std::move(business));
    const rt::Map file{
        {kBusinesses, std::move(list)},
        {kPendingSync, pendingSync},
        {kUpdatedAt, updatedAt},
    };
    return rt::json::encodeWithDatesAsUtcText(file);
}

// The same text with the businesses written one after another by `businesses`,
// handed to `sink` piece by piece as it is written.
void encodeFile(const WorkspaceCache::WorkspaceWriter& businesses, bool pendingSync, const rt::DateTime& updatedAt,
                qint64 journalGeneration, const workspace_store_native::ByteSink& sink) {
    rt::json::StreamWriter out(sink);
    out.beginMap();
    out.key(kBusinesses);
    out.beginList();
    businesses(out);
    out.endList();
    out.key(kPendingSync);
    out.value(pendingSync);
    out.key(kUpdatedAt);
    out.value(updatedAt);
    out.key(kJournal);
    out.value(journalGeneration);
    out.endMap();
    out.flush();
}

// The stored updatedAt as a load reads it: none for a value that is neither text nor null.
std::optional<rt::DateTime> updatedAtOf(const rt::Value& updatedAt) {
    if (!updatedAt.isNull() && !updatedAt.isText()) return std::nullopt;
    const std::optional<rt::DateTime> parsed = rt::iso_date::tryParse(updatedAt.isText() ? updatedAt.asText() : QString());
    return parsed ? parsed->toUtc() : rt::DateTime::utc(0);
}

// The journal of `generation` beside the user's file, or none. A compaction
// stopped between the journal's new start and the file's replacement leaves
// the file's own journal as the backup: it is read then, and `fromBackup`
// says so (appends must not go on from it: the main journal is another).
std::optional<workspace_journal::Contents> journalOf(FileWorkspaceStore& store, const QString& userKey,
                                                    qint64 generation, bool& fromBackup) {
    const QString key = WorkspaceCache::journalKey(userKey);
    std::optional<QByteArray> bytes;
    try {
        bytes = store.readBytesNow(key);
    } catch (const std::exception& error) {
        rt::logFailure(QStringLiteral("read the saved changes of the workspace cache"), error);
    }
    std::optional<workspace_journal::Contents> contents = bytes ? workspace_journal::read(*bytes) : std::nullopt;
    fromBackup = false;
    if (contents && contents->generation == generation) return contents;
    bytes = store.readBackupBytesNow(key);
    contents = bytes ? workspace_journal::read(*bytes) : std::nullopt;
    if (!contents || contents->generation != generation) return std::nullopt;
    fromBackup = true;
    return contents;
}

// The journal beside the user's file folded into `records` when the file
// names its generation; what the journal is now, for the saves that follow.
// A journal that does not fold whole is left for a whole save to replace.
JournalState foldJournal(FileWorkspaceStore& store, const QString& userKey, CachedWorkspaces& records,
                         quint32 fallbackAccent, const rt::Clock& clock) {
    JournalState state;
    if (!records.journalGeneration) return state;
    bool fromBackup = false;
    const std::optional<workspace_journal::Contents> contents =
        journalOf(store, userKey, *records.journalGeneration, fromBackup);
    if (!contents) return state;
    const workspace_journal::Folded folded =
        workspace_journal::fold(records.businesses, contents->saves, fallbackAccent, clock);
    if (folded.pendingSync) records.pendingSync = *folded.pendingSync;
    if (folded.updatedAt) records.updatedAt = *folded.updatedAt;
    if (fromBackup) return state;
    state.known = true;
    state.generation = contents->generation;
    state.size = contents->validSize;
    state.appendable = folded.complete && !contents->damaged;
    return state;
}

// The same for the map form of the file: the businesses the journal changes
// are read into records, changed and written back as maps.
void foldJournalIntoMaps(CachedWorkspaceSnapshot& snapshot, FileWorkspaceStore& store, const QString& userKey,
                         const rt::Clock& clock) {
    bool fromBackup = false;
    const std::optional<workspace_journal::Contents> contents =
        journalOf(store, userKey, *snapshot.journalGeneration, fromBackup);
    if (!contents || contents->saves.isEmpty()) return;
    try {
        QList<BusinessWorkspace> businesses;
        for (const rt::Map& map : snapshot.businesses)
            businesses.append(BusinessWorkspace::fromMap(map, kLightThemeAccent, clock));
        const workspace_journal::Folded folded = workspace_journal::fold(businesses, contents->saves, kLightThemeAccent, clock);
        if (folded.applied == 0) return;
        for (qsizetype i = 0; i < businesses.size(); ++i) snapshot.businesses[i] = businesses[i].toMap();
        if (folded.pendingSync) snapshot.pendingSync = *folded.pendingSync;
        if (folded.updatedAt) snapshot.updatedAt = *folded.updatedAt;
    } catch (const std::exception& error) {
        rt::logFailure(QStringLiteral("apply the saved changes to the workspace cache"), error);
    }
}

}  // namespace

// One background save and the callers waiting for it.
struct WorkspaceCache::Round {
    // Changes of one save, appended to the journal.
    struct Changes {
        QList<workspace_journal::BusinessChanges> businesses;
        bool pendingSync = false;
        rt::DateTime updatedAt;
        quint64 epoch = 0;  // of the journal they were taken against
    };

    QString userKey;
    std::optional<WorkspaceWriter> businesses;  // the whole file, when the round writes it
    QList<Changes> changes;                     // taken after the whole file, if any
    // The businesses with the last changes, for a compaction once they are
    // on disk; no later request joins a round that holds them.
    std::optional<WorkspaceWriter> compacted;
    std::shared_ptr<Compaction> compaction;
    bool pendingSync = false;
    rt::DateTime updatedAt;  // when the newest request of the round was made
    bool done = false;
    std::exception_ptr error;
    std::vector<std::coroutine_handle<>> waiters;

    void finish() {
        done = true;
        for (std::coroutine_handle<> waiter : std::exchange(waiters, {})) waiter.resume();
    }
};

struct WorkspaceCache::Compaction {
    bool done = false;
    std::vector<std::coroutine_handle<>> waiters;

    void finish() {
        done = true;
        for (std::coroutine_handle<> waiter : std::exchange(waiters, {})) waiter.resume();
    }
};

struct WorkspaceCache::Shared {
    rt::SerialChain chain;                // saves and loads, one at a time
    QHash<QString, std::shared_ptr<Compaction>> compactions;  // per user, while one is under way
    QHash<QString, JournalState> journals;  // per user
    std::shared_ptr<Round> waitingRound;  // asked for, not yet started: later requests join it
    QHash<QString, bool> pendingSync;     // per user, as last written or read
    bool closed = false;                  // the cache has gone
    OpenProgress openProgress;            // hears how far an open has come
};

namespace {

// Waits for a round or a compaction to finish.
template <typename Work>
struct DoneAwaiter {
    explicit DoneAwaiter(std::shared_ptr<Work> w) : work(std::move(w)) {}
    std::shared_ptr<Work> work;
    bool await_ready() const noexcept { return work->done; }
    void await_suspend(std::coroutine_handle<> h) { work->waiters.push_back(h); }
    void await_resume() const noexcept {}
};

}  // namespace

WorkspaceCache::WorkspaceCache(FileWorkspaceStore store, const rt::Clock& clock)
    : _store(std::move(store)), _clock(clock), _shared(std::make_shared<Shared>()) {}

WorkspaceCache::~WorkspaceCache() { _shared->closed = true; }

void WorkspaceCache::setOpenProgress(OpenProgress progress) { _shared->openProgress = std::move(progress); }

namespace {

// Tells the cache's listener, on the thread of the application object,
// unless the cache has gone by then. A percent that another decoding thread
// has overtaken by then (`highest`) is not told: each thread posts its own,
// so they can arrive out of order, and the listener hears only rising figures.
void tellProgress(const std::weak_ptr<WorkspaceCache::Shared>& cache, int percent,
                  std::shared_ptr<const std::atomic<int>> highest = nullptr) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [cache, percent, highest = std::move(highest)] {
            if (highest && percent < highest->load()) return;
            const std::shared_ptr<WorkspaceCache::Shared> shared = cache.lock();
            if (shared && !shared->closed && shared->openProgress) shared->openProgress(percent);
        },
        Qt::QueuedConnection);
}

// For a file of `total` bytes: the counter that the decoding threads feed,
// which tells each new whole percent.
std::function<business_workspace_json::Progress(qsizetype total)> progressRelay(
    const std::shared_ptr<WorkspaceCache::Shared>& shared) {
    std::weak_ptr<WorkspaceCache::Shared> cache = shared;
    return [cache](qsizetype total) -> business_workspace_json::Progress {
        auto done = std::make_shared<std::atomic<qint64>>(0);
        auto highest = std::make_shared<std::atomic<int>>(-1);
        return [cache, done, highest, total](qsizetype bytes) {
            const qint64 now = done->fetch_add(bytes) + bytes;
            const int percent = total > 0 ? int(std::min<qint64>(100, now * 100 / total)) : 100;
            // Told by the thread that raises the figure, once per percent.
            int previous = highest->load();
            while (percent > previous) {
                if (highest->compare_exchange_weak(previous, percent)) {
                    tellProgress(cache, percent, highest);
                    break;
                }
            }
        };
    };
}

}  // namespace

namespace {

// An operation that waited (for its turn or for the disk) stops here once the
// cache has gone, before it touches the cache.
void throwIfClosed(bool closed) {
    if (closed) throw rt::StateError(QStringLiteral("The workspace cache has closed."));
}

}  // namespace

std::optional<bool> WorkspaceCache::knownPendingSync(const QString& userKey) const {
    const auto found = _shared->pendingSync.constFind(userKey);
    return found == _shared->pendingSync.constEnd() ? std::nullopt : std::optional<bool>(*found);
}

WorkspaceCache::WorkspaceWriter WorkspaceCache::snapshotOf(const QList<BusinessWorkspace>& businesses) {
    // Copies of the businesses, not of the list: the worker must not share a
    // business object (whose lists are created on first use) with this thread.
    // Their long lists are still the program's storage: the worker first
    // makes its own, on several threads, so that a sale or an import on this
    // thread during the long write does not copy them here instead.
    auto copies = std::make_shared<std::vector<BusinessWorkspace>>(businesses.cbegin(), businesses.cend());
    return [copies](rt::json::StreamWriter& out) {
        const auto own = [](auto& list) {
            if (!list.isDetached()) list = parallel_copy::copiedBehind(list);
        };
        for (BusinessWorkspace& business : *copies) {
            own(business.products);
            own(business.recentSales);
            own(business.auditLog);
        }
        for (const BusinessWorkspace& business : std::as_const(*copies)) business_workspace_json::write(out, business);
    };
}

QCoro::Task<> WorkspaceCache::save(QString userKey, QList<rt::Map> businesses, bool pendingSync) {
    auto operation = [this, shared = _shared, userKey, businesses = std::move(businesses), pendingSync] {
        throwIfClosed(shared->closed);
        return saveUnlocked(userKey, businesses, pendingSync);
    };
    co_await _shared->chain.run(std::move(operation));
}

QCoro::Task<> WorkspaceCache::saveUnlocked(QString userKey, QList<rt::Map> businesses, bool pendingSync) {
    // The file written without a journal leaves the journal beside it out;
    // changes taken before this save must not go there any more.
    const std::shared_ptr<Shared> shared = _shared;
    JournalState& journal = shared->journals[userKey];
    journal.appendable = false;
    journal.known = false;
    ++journal.epoch;
    // Encoding fails before anything is written; a large shop's text takes
    // long to make, so it is made on a worker.
    auto encoding = rt::offThread([businesses = std::move(businesses), pendingSync, at = _clock.nowUtc()]() mutable {
        return encodeFile(std::move(businesses), pendingSync, at);
    });
    QByteArray utf8 = co_await std::move(encoding);
    throwIfClosed(shared->closed);
    auto writing = _store.writeBytes(userKey, std::move(utf8));
    co_await std::move(writing);
    shared->pendingSync.insert(userKey, pendingSync);
}

bool WorkspaceCache::acceptsChanges(const QString& userKey) const {
    const auto found = _shared->journals.constFind(userKey);
    return found != _shared->journals.constEnd() && found->appendable;
}

bool WorkspaceCache::compactionDue(const QString& userKey) const {
    const auto found = _shared->journals.constFind(userKey);
    return found != _shared->journals.constEnd() && found->appendable && found->known &&
           found->size >= journalLimit(found->fileSize) && !_shared->compactions.contains(userKey);
}

QCoro::Task<> WorkspaceCache::compaction(QString userKey) {
    const std::shared_ptr<Compaction> running = _shared->compactions.value(userKey);
    if (!running) co_return;
    DoneAwaiter<Compaction> finished(running);
    co_await finished;
}

qint64 WorkspaceCache::journalLimit(qint64 fileSize) {
    constexpr qint64 kFloor = 4 * 1024 * 1024;
    return std::max(kFloor, fileSize / 8);
}

std::shared_ptr<WorkspaceCache::Round> WorkspaceCache::roundFor(const QString& userKey, bool pendingSync,
                                                               const std::function<void(Round&)>& add) {
    std::shared_ptr<Round> round = _shared->waitingRound;
    const bool fresh = !round || round->userKey != userKey;
    if (fresh) {
        round = std::make_shared<Round>();
        round->userKey = userKey;
        _shared->waitingRound = round;
    }
    round->pendingSync = pendingSync;
    round->updatedAt = _clock.nowUtc();
    add(*round);
    // A round starts at once when nothing else runs: it is complete by then.
    if (fresh) runRound(round);  // runs on by itself; the callers wait for the round
    return round;
}

QCoro::Task<> WorkspaceCache::awaitRound(std::shared_ptr<Round> round) {
    DoneAwaiter<Round> finished(round);
    co_await finished;
    if (round->error) std::rethrow_exception(round->error);
}

QCoro::Task<> WorkspaceCache::saveInBackground(QString userKey, WorkspaceWriter businesses, bool pendingSync) {
    std::shared_ptr<Round> round = roundFor(userKey, pendingSync, [&](Round& joined) {
        // The newer businesses hold every change the older ones and any
        // changes taken before them did.
        joined.businesses = std::move(businesses);
        joined.changes.clear();
    });
    // Changes taken from now on go to the journal this save starts.
    _shared->journals[userKey].appendable = true;
    auto finished = awaitRound(std::move(round));
    co_await std::move(finished);
}

QCoro::Task<> WorkspaceCache::saveChangesInBackground(QString userKey, QList<workspace_journal::BusinessChanges> changes,
                                                      bool pendingSync, std::optional<WorkspaceWriter> compacted) {
    const quint64 epoch = _shared->journals.value(userKey).epoch;
    if (compacted && _shared->compactions.contains(userKey)) compacted.reset();  // one at a time
    std::shared_ptr<Round> round = roundFor(userKey, pendingSync, [&](Round& joined) {
        joined.changes.append(Round::Changes{
            .businesses = std::move(changes), .pendingSync = pendingSync, .updatedAt = joined.updatedAt, .epoch = epoch});
        if (compacted) {
            joined.compacted = std::move(compacted);
            joined.compaction = std::make_shared<Compaction>();
            _shared->compactions.insert(userKey, joined.compaction);
        }
    });
    // The compaction starts where this round's appends end: later saves go
    // to the next round.
    if (round->compaction && _shared->waitingRound == round) _shared->waitingRound.reset();
    auto finished = awaitRound(std::move(round));
    co_await std::move(finished);
}

QCoro::Task<> WorkspaceCache::saveWorkspacesInBackground(QString userKey, QList<BusinessWorkspace> businesses,
                                                         bool pendingSync) {
    // Taken before the first wait: the save holds every change made before
    // this call. The list goes before the wait, so that an edit meanwhile
    // does not copy the lists it would still share.
    std::optional<QList<workspace_journal::BusinessChanges>> changes;
    if (acceptsChanges(userKey)) changes = workspace_journal::takeChanges(businesses);
    std::optional<WorkspaceWriter> whole;
    // Past its limit the journal is folded into the file off this thread,
    // from the businesses as this save leaves them.
    std::optional<WorkspaceWriter> compacted;
    if (!changes) {
        workspace_journal::clearChanges(businesses);
        whole = snapshotOf(businesses);
    } else if (compactionDue(userKey)) {
        compacted = snapshotOf(businesses);
    }
    businesses = {};
    if (changes) {
        auto save = saveChangesInBackground(userKey, std::move(*changes), pendingSync, std::move(compacted));
        co_await std::move(save);
    } else {
        auto save = saveInBackground(userKey, std::move(*whole), pendingSync);
        co_await std::move(save);
    }
}

namespace {

// What a round's worker leaves: the journal as it now stands, or its failure.
struct RoundResult {
    std::exception_ptr error;
    JournalState journal;
};

}  // namespace

namespace {

// The businesses a compaction writes, and where the journal stood with them.
struct CompactionPoint {
    WorkspaceCache::WorkspaceWriter businesses;
    bool pendingSync = false;
    rt::DateTime updatedAt;
    qint64 generation = 0;   // of the file and journal they were saved to
    qint64 journalSize = 0;  // the journal's end after their save
};

void endCompaction(WorkspaceCache::Shared& shared, const QString& userKey,
                   const std::shared_ptr<WorkspaceCache::Compaction>& compaction) {
    if (shared.compactions.value(userKey) == compaction) shared.compactions.remove(userKey);
    compaction->finish();
}

// Folds the journal into the file without holding a save up: the file of the
// businesses at `point` is written beside the cache on a worker while saves
// go on appending; then, between two saves, the journal starts anew (a new
// generation) with the saves made since `point`, and the new file replaces
// the cache. A crash before the file is in place leaves the old file with
// its journal as the backup of the new one, which an open folds in; after
// it, the new file with its journal. Given up when a whole save came between.
QCoro::Task<> compactJournal(std::shared_ptr<WorkspaceCache::Shared> shared, FileWorkspaceStore store, QString userKey,
                             CompactionPoint point, std::shared_ptr<WorkspaceCache::Compaction> compaction) {
    const qint64 generation = std::max(point.generation + 1, point.updatedAt.microsecondsSinceEpoch());
    std::exception_ptr failure;
    try {
        // The businesses go to the worker: the copies of the long lists the
        // writer makes are dropped there, not on the UI thread.
        auto staging = rt::offThread([store, userKey, businesses = std::move(point.businesses),
                                      pendingSync = point.pendingSync, updatedAt = point.updatedAt, generation]() mutable {
            qint64 fileSize = 0;
            store.stageNow(userKey, [&](const workspace_store_native::ByteSink& sink) {
                encodeFile(businesses, pendingSync, updatedAt, generation, [&](const char* data, qsizetype size) {
                    fileSize += size;
                    sink(data, size);
                });
            });
            businesses = nullptr;
            return fileSize;
        });
        const qint64 fileSize = co_await std::move(staging);
        auto switchOver = [shared, store, userKey, from = point.journalSize, savedTo = point.generation, generation,
                           fileSize]() mutable -> QCoro::Task<> {
            const JournalState journal = shared->journals.value(userKey);
            if (shared->closed || !journal.known || journal.generation != savedTo || journal.size < from) {
                store.discardStagedNow(userKey);
                co_return;
            }
            auto replacing = rt::offThread([store, userKey, from, to = journal.size, generation]() mutable {
                const QString key = WorkspaceCache::journalKey(userKey);
                const std::optional<QByteArray> old = store.readBytesNow(key);
                if (!old || old->size() < to)
                    throw rt::StateError(QStringLiteral("The journal of changes is shorter than written."));
                // The records of the saves since the compaction point, as they are.
                const QByteArray fresh = workspace_journal::start(generation) + old->mid(from, to - from);
                store.writeBytesNow(key, fresh);
                store.commitStagedNow(userKey);
                return qint64(fresh.size());
            });
            try {
                const qint64 size = co_await std::move(replacing);
                JournalState& now = shared->journals[userKey];
                now.generation = generation;
                now.size = size;
                now.fileSize = fileSize;
            } catch (...) {
                // What is on disk is not known: the next save writes the file whole.
                JournalState& now = shared->journals[userKey];
                now.known = false;
                now.appendable = false;
                ++now.epoch;
                store.discardStagedNow(userKey);
                throw;
            }
        };
        auto switching = shared->chain.run(std::move(switchOver));
        co_await std::move(switching);
    } catch (...) {
        failure = std::current_exception();
    }
    endCompaction(*shared, userKey, compaction);
    if (failure) std::rethrow_exception(failure);
}

}  // namespace

QCoro::Task<> WorkspaceCache::runRound(std::shared_ptr<Round> round) {
    // Nothing of the cache itself is used past this point: a round still
    // waiting or running when the cache goes is written all the same.
    const std::shared_ptr<Shared> shared = _shared;
    FileWorkspaceStore store = _store;
    auto operation = [shared, store, round]() -> QCoro::Task<> {
        // From here on, requests wait for the next round.
        if (shared->waitingRound == round) shared->waitingRound.reset();
        auto work = [businesses = std::exchange(round->businesses, std::nullopt), changes = round->changes, pendingSync = round->pendingSync,
                     updatedAt = round->updatedAt, store, key = round->userKey,
                     journal = shared->journals.value(round->userKey)]() mutable -> RoundResult {
            try {
                if (businesses) {
                    // A generation the journal beside the file has never had.
                    const qint64 generation = std::max(journal.generation + 1, updatedAt.microsecondsSinceEpoch());
                    // Encoded straight into the file: the text of a large shop is never held whole.
                    qint64 fileSize = 0;
                    store.writeNow(key, [&](const workspace_store_native::ByteSink& sink) {
                        encodeFile(*businesses, pendingSync, updatedAt, generation,
                                   [&](const char* data, qsizetype size) {
                                       fileSize += size;
                                       sink(data, size);
                                   });
                    });
                    // The copies of the long lists the writer made go here,
                    // not on the UI thread with the round.
                    businesses.reset();
                    // A crash before the new journal is in place leaves the
                    // old one, whose generation the file no longer names.
                    journal.known = false;
                    const QByteArray start = workspace_journal::start(generation);
                    store.writeBytesNow(journalKey(key), start);
                    journal.known = true;
                    journal.generation = generation;
                    journal.size = start.size();
                    journal.fileSize = fileSize;
                } else {
                    for (const Round::Changes& save : changes)
                        if (save.epoch != journal.epoch) journal.known = false;
                }
                if (!changes.isEmpty()) {
                    if (!journal.known)
                        throw rt::StateError(QStringLiteral("The journal of changes was replaced; a whole save follows."));
                    QByteArray bytes;
                    for (const Round::Changes& save : changes)
                        bytes += workspace_journal::entry(save.businesses, save.pendingSync, save.updatedAt);
                    const std::optional<qint64> size = store.appendBytesNow(journalKey(key), journal.size, bytes);
                    if (!size)
                        throw rt::StateError(QStringLiteral("The journal of changes is missing; a whole save follows."));
                    journal.size = *size;
                }
                return {nullptr, journal};
            } catch (...) {
                return {std::current_exception(), journal};
            }
        };
        QFuture<RoundResult> future = QtConcurrent::run(&rt::workPool(), std::move(work));
        const RoundResult result = co_await future;
        round->error = result.error;
        JournalState& journal = shared->journals[round->userKey];
        journal.known = result.journal.known;
        journal.generation = result.journal.generation;
        journal.size = result.journal.size;
        journal.fileSize = result.journal.fileSize;
        if (round->error) {
            // Changes taken meanwhile went against a journal that is not what they expect.
            journal.appendable = false;
            ++journal.epoch;
        } else {
            shared->pendingSync.insert(round->userKey, round->pendingSync);
        }
    };
    try {
        co_await shared->chain.run(std::move(operation));
    } catch (...) {
        round->error = std::current_exception();
    }
    // The journal as this round left it, before any later save runs: the
    // point the compaction's businesses stand at.
    if (round->compaction) {
        const JournalState journal = shared->journals.value(round->userKey);
        if (!round->error && journal.known && round->compacted && !shared->closed) {
            rt::startDetached(compactJournal(shared, store, round->userKey,
                                             CompactionPoint{.businesses = *std::exchange(round->compacted, std::nullopt),
                                                             .pendingSync = round->pendingSync,
                                                             .updatedAt = round->updatedAt,
                                                             .generation = journal.generation,
                                                             .journalSize = journal.size},
                                             round->compaction),
                              QStringLiteral("fold the saved changes into the workspace cache"));
        } else {
            endCompaction(*shared, round->userKey, round->compaction);
        }
    }
    round->finish();
}

std::optional<CachedWorkspaceSnapshot> WorkspaceCache::decode(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    return decodeUtf8(text->toUtf8());
}

std::optional<CachedWorkspaceSnapshot> WorkspaceCache::decodeUtf8(const std::optional<QByteArray>& utf8) {
    if (!utf8) return std::nullopt;
    rt::Value root;
    try {
        root = rt::json::decode(*utf8);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const rt::Map* map = root.ifMap();
    if (!map) return std::nullopt;
    const rt::List* businesses = map->value(kBusinesses).ifList();
    if (!businesses) return std::nullopt;

    CachedWorkspaceSnapshot snapshot;
    for (const rt::Value& entry : *businesses)
        if (const rt::Map* business = entry.ifMap()) snapshot.businesses.append(*business);
    const bool* pending = map->value(kPendingSync).ifBool();
    snapshot.pendingSync = pending && *pending;

    const std::optional<rt::DateTime> updatedAt = updatedAtOf(map->value(kUpdatedAt));
    if (!updatedAt) return std::nullopt;
    snapshot.updatedAt = *updatedAt;
    if (const auto* generation = map->value(kJournal).ifInt()) snapshot.journalGeneration = *generation;
    return snapshot;
}

std::optional<CachedWorkspaces> WorkspaceCache::decodeRecords(const QByteArray& utf8, quint32 fallbackAccent,
                                                              const rt::Clock& clock,
                                                              const business_workspace_json::Progress& parsed) {
    CachedWorkspaces result;
    // Businesses are matched by id as reconcile matches them: a later one
    // with the same id replaces the earlier in its place.
    QHash<QString, qsizetype> positions;
    int seenBusinesses = 0, seenPending = 0, seenUpdatedAt = 0;
    try {
        rt::json::Reader reader(utf8);
        if (!reader.atMap()) return std::nullopt;
        reader.enterMap();
        while (const std::optional<QString> key = reader.nextKey()) {
            if (*key == kBusinesses) {
                if (++seenBusinesses > 1 || !reader.atList()) return std::nullopt;
                reader.enterList();
                qsizetype index = 0;
                while (reader.nextItem()) {
                    if (!reader.atMap()) {
                        reader.read();  // not a business: skipped
                        continue;
                    }
                    rt::Value rawId;
                    BusinessWorkspace business =
                        business_workspace_json::read(reader, fallbackAccent, clock, &rawId, parsed);
                    QString matchKey = idText(rawId);
                    if (matchKey.isEmpty()) matchKey = QStringLiteral("legacy-business-%1").arg(index);
                    ++index;
                    const auto found = positions.constFind(matchKey);
                    if (found != positions.constEnd()) {
                        result.businesses[*found] = std::move(business);
                    } else {
                        positions.insert(matchKey, result.businesses.size());
                        result.businesses.append(std::move(business));
                    }
                }
            } else if (*key == kPendingSync) {
                if (++seenPending > 1) return std::nullopt;
                const rt::Value pending = reader.read();
                result.pendingSync = pending.ifBool() && *pending.ifBool();
            } else if (*key == kJournal) {
                const rt::Value generation = reader.read();
                if (const auto* value = generation.ifInt()) result.journalGeneration = *value;
            } else if (*key == kUpdatedAt) {
                if (++seenUpdatedAt > 1) return std::nullopt;
                const std::optional<rt::DateTime> updatedAt = updatedAtOf(reader.read());
                if (!updatedAt) return std::nullopt;
                result.updatedAt = *updatedAt;
            } else {
                reader.read();
            }
        }
        reader.finish();
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (seenBusinesses == 0) return std::nullopt;
    if (seenUpdatedAt == 0) result.updatedAt = rt::DateTime::utc(0);
    return result;
}

CachedWorkspaceSnapshot WorkspaceCache::reconcile(const QList<CachedWorkspaceSnapshot>& snapshots) {
    // rt::Map keeps first-insertion order and replaces in place.
    rt::Map byKey;
    bool pending = false;
    for (const CachedWorkspaceSnapshot& snapshot : snapshots) {
        pending = pending || snapshot.pendingSync;
        for (qsizetype i = 0; i < snapshot.businesses.size(); ++i) {
            const rt::Map& business = snapshot.businesses[i];
            QString key = idText(business.value(QStringLiteral("id")));
            if (key.isEmpty()) key = QStringLiteral("legacy-business-%1").arg(i);
            byKey.insert(key, business);
        }
    }
    CachedWorkspaceSnapshot merged;
    merged.businesses.reserve(byKey.size());
    for (const auto& [key, business] : byKey) merged.businesses.append(business.asMap());
    merged.pendingSync = pending;
    merged.updatedAt = snapshots.isEmpty() ? rt::DateTime::utc(0) : snapshots.last().updatedAt;
    return merged;
}

QCoro::Task<std::optional<CachedWorkspaceSnapshot>> WorkspaceCache::load(QString userKey) {
    auto operation = [this, shared = _shared, userKey] {
        throwIfClosed(shared->closed);
        return loadUnlocked(userKey);
    };
    co_return co_await _shared->chain.run(std::move(operation));
}

QCoro::Task<> WorkspaceCache::setAside(QString userKey) {
    auto operation = [this, shared = _shared, userKey] {
        throwIfClosed(shared->closed);
        return _store.preserveCopy(userKey, unreadableKey(userKey));
    };
    auto preserving = _shared->chain.run(std::move(operation));
    co_await std::move(preserving);
}

QCoro::Task<bool> WorkspaceCache::pendingSync(QString userKey) {
    auto operation = [this, shared = _shared, userKey] {
        throwIfClosed(shared->closed);
        return pendingSyncUnlocked(userKey);
    };
    auto task = _shared->chain.run(std::move(operation));
    const bool pending = co_await std::move(task);
    co_return pending;
}

QCoro::Task<bool> WorkspaceCache::pendingSyncUnlocked(QString userKey) {
    // Known from the last save or load: the file need not be read again.
    if (const std::optional<bool> known = knownPendingSync(userKey)) co_return *known;
    auto loadTask = loadUnlocked(userKey);
    const std::optional<CachedWorkspaceSnapshot> snapshot = co_await std::move(loadTask);
    co_return snapshot && snapshot->pendingSync;
}

QCoro::Task<std::optional<CachedWorkspaces>> WorkspaceCache::loadWorkspaces(QString userKey, quint32 fallbackAccent) {
    auto operation = [this, shared = _shared, userKey, fallbackAccent] {
        throwIfClosed(shared->closed);
        return loadWorkspacesUnlocked(userKey, fallbackAccent);
    };
    auto task = _shared->chain.run(std::move(operation));
    std::optional<CachedWorkspaces> result = co_await std::move(task);
    co_return result;
}

QCoro::Task<std::optional<CachedWorkspaces>> WorkspaceCache::loadWorkspacesUnlocked(QString userKey,
                                                                                    quint32 fallbackAccent) {
    const std::shared_ptr<Shared> shared = _shared;
    {
        auto offeredTask = _store.readRecoveryCandidates(userKey);
        const QStringList offered = co_await std::move(offeredTask);
        throwIfClosed(shared->closed);
        if (offered.isEmpty()) {
            // Nothing to merge: the file alone is the answer, read and turned
            // into records on a worker, its progress told on this thread.
            auto decoding = rt::offThread([store = _store, userKey, fallbackAccent, clock = &_clock,
                                          parsed = progressRelay(shared)]() mutable {
                const std::optional<workspace_store_native::FileBytes> file = store.mapBytesNow(userKey);
                std::pair<std::optional<CachedWorkspaces>, JournalState> read;
                if (file) read.first = decodeRecords(file->bytes, fallbackAccent, *clock, parsed(file->bytes.size()));
                if (read.first) {
                    read.second = foldJournal(store, userKey, *read.first, fallbackAccent, *clock);
                    read.second.fileSize = file->bytes.size();
                }
                return read;
            });
            auto [direct, journal] = co_await std::move(decoding);
            tellProgress(shared, 100);
            tellProgress(shared, -1);
            throwIfClosed(shared->closed);
            if (direct) {
                journal.epoch = shared->journals.value(userKey).epoch + 1;
                shared->journals.insert(userKey, journal);
                shared->pendingSync.insert(userKey, direct->pendingSync);
                auto acknowledge = _store.acknowledgeRecoveryCandidates(userKey);
                co_await std::move(acknowledge);
                co_return direct;
            }
        }
    }
    // A damaged file, copies to merge or a record that does not read: the
    // map path sets aside, merges and writes back, and the records are read
    // from its maps (failing as fromMap fails).
    auto loadTask = loadUnlocked(userKey);
    const std::optional<CachedWorkspaceSnapshot> snapshot = co_await std::move(loadTask);
    throwIfClosed(shared->closed);
    if (!snapshot) co_return std::nullopt;
    CachedWorkspaces result;
    result.pendingSync = snapshot->pendingSync;
    result.updatedAt = snapshot->updatedAt;
    result.businesses.reserve(snapshot->businesses.size());
    for (const rt::Map& map : snapshot->businesses)
        result.businesses.append(BusinessWorkspace::fromMap(map, fallbackAccent, _clock));
    co_return result;
}

QCoro::Task<std::optional<CachedWorkspaceSnapshot>> WorkspaceCache::loadUnlocked(QString userKey) {
    const std::shared_ptr<Shared> shared = _shared;
    // Bytes straight into the JSON reader, which refuses what is not UTF-8.
    auto reading = _store.readBytes(userKey);
    std::optional<QByteArray> text = co_await std::move(reading);
    throwIfClosed(shared->closed);
    std::optional<CachedWorkspaceSnapshot> primary = decodeUtf8(text);
    const bool damaged = text.has_value() && !primary;
    text.reset();  // the file's bytes are not needed past decoding
    // The changes saved since the file was written belong to it. Reading
    // leaves the journal as it is; a merge written back replaces it.
    if (primary && primary->journalGeneration) foldJournalIntoMaps(*primary, _store, userKey, _clock);

    QList<CachedWorkspaceSnapshot> candidates;
    if (damaged) {
        // Keep the damaged file aside before a merge or the next save replaces it.
        try {
            auto preserving = _store.preserveCopy(userKey, unreadableKey(userKey));
            co_await std::move(preserving);
        } catch (const std::exception& error) {
            rt::logFailure(QStringLiteral("set aside an unreadable workspace cache"), error);
        }
        throwIfClosed(shared->closed);
        // With the current file unusable, the previous version is the best there is.
        auto readingBackup = _store.readBackup(userKey);
        const std::optional<QString> backup = co_await std::move(readingBackup);
        throwIfClosed(shared->closed);
        if (auto snapshot = decode(backup)) candidates.append(*snapshot);
    }
    auto offering = _store.readRecoveryCandidates(userKey);
    const QStringList offered = co_await std::move(offering);
    throwIfClosed(shared->closed);
    for (const QString& candidate : offered)
        if (auto snapshot = decode(candidate)) candidates.append(*snapshot);

    // Copies newer than the file, oldest first.
    QList<qsizetype> newer;
    for (qsizetype i = 0; i < candidates.size(); ++i)
        if (!primary || candidates[i].updatedAt > primary->updatedAt) newer.append(i);
    std::stable_sort(newer.begin(), newer.end(),
                     [&](qsizetype a, qsizetype b) { return candidates[a].updatedAt < candidates[b].updatedAt; });

    // Local changes that never reached the cloud win over a newer copy the
    // cloud already has: the newest pending copy goes last.
    std::optional<qsizetype> extra;
    if (primary && !primary->pendingSync) {
        for (qsizetype i = 0; i < candidates.size(); ++i)
            if (candidates[i].pendingSync && (!extra || candidates[i].updatedAt > candidates[*extra].updatedAt))
                extra = i;
    }

    QList<CachedWorkspaceSnapshot> order;
    if (primary) order.append(*primary);
    for (qsizetype i : newer) order.append(candidates[i]);
    if (extra && !newer.contains(*extra)) order.append(candidates[*extra]);

    std::optional<CachedWorkspaceSnapshot> result;
    if (!order.isEmpty()) {
        CachedWorkspaceSnapshot merged = reconcile(order);
        if (!primary || order.size() > 1 || merged.pendingSync != primary->pendingSync) {
            auto saving = saveUnlocked(userKey, merged.businesses, merged.pendingSync);
            co_await std::move(saving);
            throwIfClosed(shared->closed);
        }
        shared->pendingSync.insert(userKey, merged.pendingSync);
        result = std::move(merged);
    }
    auto acknowledging = _store.acknowledgeRecoveryCandidates(userKey);
    co_await std::move(acknowledging);
    co_return result;
}

}  // namespace quorvel_app::offline
