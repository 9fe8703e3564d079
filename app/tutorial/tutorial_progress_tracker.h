#pragma once

#include "app/tutorial/firestore_tutorial_progress_repository.h"
#include "app/tutorial/tutorial_progress.h"
#include "app/tutorial/tutorial_progress_cache.h"
#include "platform/runtime/clock.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quorvel_app::tutorial {

// The signed-in user's tour progress as the home page holds it, with its
// loading from and saving to the local cache and the cloud. Storage failures
// are silent (logged): the tour always works from memory.
class TutorialProgressTracker {
public:
    static constexpr std::chrono::milliseconds kCloudTimeout{20'000};
    // The cloud repository of the moment: none while no cloud client exists
    // (the cloud app may start after the home page).
    using RepositoryProvider = std::function<std::optional<FirestoreTutorialProgressRepository>()>;

    // `clock` must outlive every task started here.
    TutorialProgressTracker(TutorialProgressCache cache, RepositoryProvider repository, rt::Clock& clock);
    // A fixed repository, or none when no cloud client was started.
    TutorialProgressTracker(TutorialProgressCache cache,
                            std::optional<FirestoreTutorialProgressRepository> repository, rt::Clock& clock);
    ~TutorialProgressTracker();
    TutorialProgressTracker(const TutorialProgressTracker&) = delete;
    TutorialProgressTracker& operator=(const TutorialProgressTracker&) = delete;

    // The progress of the signed-in user; none until loaded.
    const std::optional<TutorialProgress>& tutorialProgress() const;
    // The user whose progress is saved; none means nothing is saved.
    const std::optional<QString>& tutorialUserId() const;
    // A state change of the tour that is not saved (or saved afterwards).
    void setProgress(std::optional<TutorialProgress> progress);
    // Logout: forgets the user and the progress; a load still running for the
    // previous user no longer applies.
    void clear();
    // While `holding` answers true (the tour is on screen), a finished load
    // for the same user leaves the progress in memory as it is: the running
    // tour's progress is newer than anything a store can give.
    void setHoldWhile(std::function<bool()> holding);

    // Reads the progress of `userId` from the local cache and, when
    // `askCloud` and a repository exists, from the cloud (at most 20
    // seconds); keeps the copy saved last (a cloud copy without a save time
    // loses to a local one with, and wins over one without), and copies a
    // newer cloud copy to the local cache. Then sets the user id and the
    // progress (possibly none), unless this tracker was cleared, destroyed or
    // started a newer load meanwhile. Never fails.
    QCoro::Task<> loadTutorialProgress(QString userId, bool askCloud);

    // Without a user id does nothing. Otherwise takes `progress` as the
    // current one, writes it locally and, unless `offline`, to the cloud
    // (waiting at most 20 seconds). Local writes run one after another in
    // order; cloud writes too, and a cloud write that a newer one has already
    // overtaken in the queue is dropped. Never fails; callers need not wait.
    QCoro::Task<> saveTutorialProgress(TutorialProgress progress, bool offline);

    // Whether the tour may start by itself now, and whether that start resumes.
    bool mayStartAutomatically() const;
    bool resumesAutomatically() const;

private:
    struct State;
    static QCoro::Task<> load(std::shared_ptr<State> state, QString userId, bool askCloud, quint64 generation);
    static QCoro::Task<> writeLocally(std::shared_ptr<State> state, QString userId, TutorialProgress progress,
                                      qint64 savedAt);
    static QCoro::Task<> writeToCloud(std::shared_ptr<State> state, QString userId, quint64 ticket);
    static QCoro::Task<> store(std::shared_ptr<State> state, QString userId, TutorialProgress progress, bool offline);

    std::shared_ptr<State> _state;
};

}  // namespace quorvel_app::tutorial
