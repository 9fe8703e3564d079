/*
 * Holds the current user's tour progress in memory and keeps a local and a cloud copy of it. A
 * load asks the cloud, then the cache, takes the newer copy, refreshes the cache if the cloud won,
 * and publishes the result only if no later load or clear() came between. A save changes memory at
 * once, then writes locally, then queues a cloud write. Failed cache and cloud operations are
 * logged and do not reach the caller.
 */
#include "app/tutorial/tutorial_progress_tracker.h"

#include "platform/runtime/async.h"
#include "platform/runtime/logger.h"

#include <QHash>

#include <exception>

namespace quorvel_app::tutorial {

// Shared with running tasks, which keep it alive after the tracker is gone;
// `alive` tells them not to touch what the tracker reported any more.
struct TutorialProgressTracker::State {
    State(TutorialProgressCache c, RepositoryProvider r, rt::Clock& k)
        : cache(std::move(c)), repository(std::move(r)), clock(k) {}

    TutorialProgressCache cache;
    RepositoryProvider repository;
    // Held by reference, so the clock must outlive the tracker and also the tasks still running
    // after it.
    rt::Clock& clock;
    // One writer per store key: every local write (saves and the copy of a
    // newer cloud copy) goes through `localSaves`, every cloud write through
    // `cloudSaves`.
    rt::SerialChain localSaves;
    // Kept apart from the local chain so that a slow cloud write does not hold up local saves.
    rt::SerialChain cloudSaves;
    // The newest progress owed to the cloud, per user, with the ticket of the
    // save that asked for it; older queued cloud writes find a newer ticket
    // and step aside.
    struct CloudWrite {
        quint64 ticket = 0;
        StoredTutorialProgress stored;
    };
    QHash<QString, CloudWrite> owedToCloud;
    quint64 nextTicket = 0;
    bool alive = true;
    // Bumped by every load and by clear(): only the newest load may apply.
    quint64 generation = 0;
    // May be empty. While it returns true, a load for the same user leaves the progress in memory
    // alone.
    std::function<bool()> holding;
    std::optional<TutorialProgress> progress;
    // Set when a load is applied and emptied by clear(); saves do nothing while it is empty.
    std::optional<QString> userId;
};

namespace {

// Takes a bare pointer into State, so the caller must keep State alive until this ends; load and
// store do so by holding their shared pointer across the await. Since failures stop here, store
// still goes on to the cloud when the local write fails.
QCoro::Task<> saveToCache(TutorialProgressCache* cache, QString userId, TutorialProgress progress,
                          std::optional<qint64> savedAt) {
    try {
        QCoro::Task<> writing = cache->save(std::move(userId), std::move(progress), savedAt);
        co_await std::move(writing);
    } catch (...) {
        rt::logFailure(QStringLiteral("save tutorial progress locally"), std::current_exception());
    }
}

}  // namespace

TutorialProgressTracker::TutorialProgressTracker(TutorialProgressCache cache, RepositoryProvider repository,
                                                 rt::Clock& clock)
    : _state(std::make_shared<State>(std::move(cache), std::move(repository), clock)) {}

// The wrapped provider is callable even when it holds no repository, which is why store checks
// both the function and its result.
TutorialProgressTracker::TutorialProgressTracker(TutorialProgressCache cache,
                                                 std::optional<FirestoreTutorialProgressRepository> repository,
                                                 rt::Clock& clock)
    : TutorialProgressTracker(std::move(cache), RepositoryProvider([repository] { return repository; }), clock) {}

// Running tasks are not cancelled: they finish their writes on the shared State, but a load no
// longer publishes.
TutorialProgressTracker::~TutorialProgressTracker() { _state->alive = false; }

const std::optional<TutorialProgress>& TutorialProgressTracker::tutorialProgress() const { return _state->progress; }

const std::optional<QString>& TutorialProgressTracker::tutorialUserId() const { return _state->userId; }

// Changes memory only: nothing is saved, and a load still under way may replace the value.
void TutorialProgressTracker::setProgress(std::optional<TutorialProgress> progress) {
    _state->progress = std::move(progress);
}

void TutorialProgressTracker::clear() {
    // Makes a load under way drop its result; otherwise the cleared user would come back when it
    // finished. Queued saves still run, since they carry their own user id.
    ++_state->generation;
    _state->progress.reset();
    _state->userId.reset();
}

void TutorialProgressTracker::setHoldWhile(std::function<bool()> holding) { _state->holding = std::move(holding); }

bool TutorialProgressTracker::mayStartAutomatically() const {
    return tutorial_progress::mayStartAutomatically(_state->progress);
}

bool TutorialProgressTracker::resumesAutomatically() const { return tutorial_progress::resumes(_state->progress); }

QCoro::Task<> TutorialProgressTracker::loadTutorialProgress(QString userId, bool askCloud) {
    // Taken at the call, so the order of the calls decides which load is the newest, not the order
    // in which they finish.
    const quint64 generation = ++_state->generation;
    return load(_state, std::move(userId), askCloud, generation);
}

QCoro::Task<> TutorialProgressTracker::load(std::shared_ptr<State> state, QString userId, bool askCloud,
                                            quint64 generation) {
    std::optional<StoredTutorialProgress> cloudCopy;
    // The provider is asked anew for each load, so a repository may appear or vanish between
    // loads.
    const std::optional<FirestoreTutorialProgressRepository> repository =
        askCloud && state->repository ? state->repository() : std::nullopt;
    if (repository) {
        // A failure or time-out leaves cloudCopy empty, and the local copy alone decides.
        try {
            QCoro::Task<std::optional<rt::Map>> read = repository->load(userId);
            QCoro::Task<std::optional<rt::Map>> timed =
                rt::withTimeout(std::move(read), kCloudTimeout, state->clock, QStringLiteral("read tutorial progress"));
            const std::optional<rt::Map> document = co_await std::move(timed);
            if (document) cloudCopy = tutorial_progress::readStored(*document);
        } catch (...) {
            rt::logFailure(QStringLiteral("load tutorial progress from the cloud"), std::current_exception());
        }
    }
    std::optional<StoredTutorialProgress> localCopy;
    try {
        QCoro::Task<std::optional<StoredTutorialProgress>> reading = state->cache.loadStored(userId);
        localCopy = co_await std::move(reading);
    } catch (...) {
        rt::logFailure(QStringLiteral("load cached tutorial progress"), std::current_exception());
    }
    // A copy this computer wrote after the cloud's (offline, or a cloud write
    // that failed) is not overwritten by the older cloud copy.
    const std::optional<StoredTutorialProgress> result = tutorial_progress::newer(cloudCopy, localCopy);
    // Written only when the cloud copy won and differs: with cloud time 200 and local time 100 the
    // cache is rewritten, with two equal copies it is not. The copy keeps its own save time,
    // because stamping it with the present would make it look newer than the cloud's.
    if (cloudCopy && result == cloudCopy && cloudCopy != localCopy) {
        TutorialProgressCache* cache = &state->cache;
        const StoredTutorialProgress copy = *cloudCopy;
        QCoro::Task<> writing = state->localSaves.run(
            [cache, userId, copy] { return saveToCache(cache, userId, copy.progress, copy.savedAtMicros); });
        co_await std::move(writing);
    }

    // Checked after the last await, so nothing can suspend between the test and the assignments.
    // If load 1 ends after load 2 began, it finds generation 2 and stops; its refresh of the cache
    // above still stands.
    if (!state->alive || state->generation != generation) co_return;
    // The tour on screen keeps its own, newer, progress.
    if (state->holding && state->holding() && state->userId == userId) co_return;
    // Set even when no copy was found, so that a new user's first save has an id to go under.
    state->userId = userId;
    state->progress = result ? std::optional<TutorialProgress>(result->progress) : std::nullopt;
}

QCoro::Task<> TutorialProgressTracker::saveTutorialProgress(TutorialProgress progress, bool offline) {
    // Without a loaded user the progress is dropped, in memory too, and the caller gets an empty
    // task it can still await.
    if (!_state->userId) return []() -> QCoro::Task<> { co_return; }();
    _state->progress = progress;
    return store(_state, *_state->userId, std::move(progress), offline);
}

QCoro::Task<> TutorialProgressTracker::store(std::shared_ptr<State> state, QString userId, TutorialProgress progress,
                                             bool offline) {
    // Taken before waiting in the chain, and used for both copies, so a later load can see them as
    // equal.
    const qint64 savedAt = state->clock.epochMicros();
    TutorialProgressCache* cache = &state->cache;
    QCoro::Task<> local = state->localSaves.run(
        [cache, userId, progress, savedAt] { return saveToCache(cache, userId, progress, savedAt); });
    co_await std::move(local);
    // Offline, the newer save time on the local copy lets it win over the cloud's at the next
    // load.
    if (offline || !state->repository || !state->repository()) co_return;
    // If saves 2 and 3 of a user arrive while 1 is being written, 3 replaces the entry of 2; the
    // queued write 2 then finds ticket 3 and returns, and write 3 sends the newest progress.
    const quint64 ticket = ++state->nextTicket;
    state->owedToCloud.insert(userId, State::CloudWrite{ticket, StoredTutorialProgress{progress, savedAt}});
    QCoro::Task<> cloud = state->cloudSaves.run([state, userId, ticket] { return writeToCloud(state, userId, ticket); });
    co_await std::move(cloud);
}

QCoro::Task<> TutorialProgressTracker::writeToCloud(std::shared_ptr<State> state, QString userId, quint64 ticket) {
    const auto owed = state->owedToCloud.constFind(userId);
    // A newer save of this user is queued behind this one: it writes instead.
    if (owed == state->owedToCloud.cend() || owed->ticket != ticket) co_return;
    // Copied out because removing the entry invalidates the iterator. The entry goes before the
    // await, so a save arriving during the write adds its own entry and this write cannot delete
    // it.
    const StoredTutorialProgress stored = owed->stored;
    state->owedToCloud.remove(userId);
    // Asked again because the repository may have gone while this write waited in the chain.
    const std::optional<FirestoreTutorialProgressRepository> repository = state->repository();
    if (!repository) co_return;
    try {
        // The save time can be read without a check: store, which makes these entries, sets it in
        // each.
        QCoro::Task<> cloudSave = repository->save(
            userId, tutorial_progress::storedMap(stored.progress, *stored.savedAtMicros));
        // The time limit also frees the chain: a cloud that does not answer delays the next queued
        // write by at most kCloudTimeout. A failed write is not tried again here.
        QCoro::Task<> timed =
            rt::withTimeout(std::move(cloudSave), kCloudTimeout, state->clock, QStringLiteral("save tutorial progress"));
        co_await std::move(timed);
    } catch (...) {
        rt::logFailure(QStringLiteral("save tutorial progress to the cloud"), std::current_exception());
    }
}

}  // namespace quorvel_app::tutorial
