#include "app/tutorial/tutorial_progress_tracker.h"

#include "platform/runtime/async.h"
#include "platform/runtime/logger.h"

#include <exception>

// Shared with running tasks, which keep it alive after the tracker is gone;
// `alive` tells them not to touch what the tracker reported any more.
struct TutorialProgressTracker::State {
    State(TutorialProgressCache c, std::optional<FirestoreTutorialProgressRepository> r, rt::Clock& k)
        : cache(std::move(c)), repository(std::move(r)), clock(k) {}

    TutorialProgressCache cache;
    std::optional<FirestoreTutorialProgressRepository> repository;
    rt::Clock& clock;
    rt::SerialChain saves;
    bool alive = true;
    // Bumped by every load and by clear(): only the newest load may apply.
    quint64 generation = 0;
    std::optional<TutorialProgress> progress;
    std::optional<QString> userId;
};

TutorialProgressTracker::TutorialProgressTracker(TutorialProgressCache cache,
                                                 std::optional<FirestoreTutorialProgressRepository> repository,
                                                 rt::Clock& clock)
    : _state(std::make_shared<State>(std::move(cache), std::move(repository), clock)) {}

TutorialProgressTracker::~TutorialProgressTracker() { _state->alive = false; }

const std::optional<TutorialProgress>& TutorialProgressTracker::_tutorialProgress() const { return _state->progress; }

const std::optional<QString>& TutorialProgressTracker::_tutorialUserId() const { return _state->userId; }

void TutorialProgressTracker::setProgress(std::optional<TutorialProgress> progress) {
    _state->progress = std::move(progress);
}

void TutorialProgressTracker::clear() {
    ++_state->generation;
    _state->progress.reset();
    _state->userId.reset();
}

bool TutorialProgressTracker::mayStartAutomatically() const {
    return tutorial_progress::mayStartAutomatically(_state->progress);
}

bool TutorialProgressTracker::resumesAutomatically() const { return tutorial_progress::resumes(_state->progress); }

QCoro::Task<> TutorialProgressTracker::_loadTutorialProgress(QString userId, bool askCloud) {
    const quint64 generation = ++_state->generation;
    return load(_state, std::move(userId), askCloud, generation);
}

QCoro::Task<> TutorialProgressTracker::load(std::shared_ptr<State> state, QString userId, bool askCloud,
                                            quint64 generation) {
    std::optional<TutorialProgress> result;
    if (askCloud && state->repository) {
        try {
            QCoro::Task<std::optional<rt::Map>> read = state->repository->load(userId);
            const std::optional<rt::Map> document = co_await rt::withTimeout(
                std::move(read), kCloudTimeout, state->clock, QStringLiteral("read tutorial progress"));
            if (document) result = TutorialProgress::fromStoredMap(*document);
        } catch (...) {
            rt::logFailure(QStringLiteral("load tutorial progress from the cloud"), std::current_exception());
        }
        if (result) {
            try {
                co_await state->cache.save(userId, *result);
            } catch (...) {
                rt::logFailure(QStringLiteral("cache tutorial progress"), std::current_exception());
            }
        }
    }
    if (!result) {
        try {
            result = co_await state->cache.load(userId);
        } catch (...) {
            rt::logFailure(QStringLiteral("load cached tutorial progress"), std::current_exception());
        }
    }
    if (!state->alive || state->generation != generation) co_return;
    state->userId = userId;
    state->progress = result;
}

QCoro::Task<> TutorialProgressTracker::_saveTutorialProgress(TutorialProgress progress, bool offline) {
    if (!_state->userId) return []() -> QCoro::Task<> { co_return; }();
    _state->progress = progress;
    return store(_state, *_state->userId, std::move(progress), offline);
}

QCoro::Task<> TutorialProgressTracker::store(std::shared_ptr<State> state, QString userId,
                                             TutorialProgress progress, bool offline) {
    auto write = [state, userId, progress, offline]() -> QCoro::Task<> {
        try {
            co_await state->cache.save(userId, progress);
        } catch (...) {
            rt::logFailure(QStringLiteral("save tutorial progress locally"), std::current_exception());
        }
        if (offline || !state->repository) co_return;
        try {
            QCoro::Task<> cloudSave = state->repository->save(userId, progress.toMap());
            co_await rt::withTimeout(std::move(cloudSave), kCloudTimeout, state->clock,
                                     QStringLiteral("save tutorial progress"));
        } catch (...) {
            rt::logFailure(QStringLiteral("save tutorial progress to the cloud"), std::current_exception());
        }
    };
    co_await state->saves.run(std::move(write));
}
