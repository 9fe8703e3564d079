#pragma once

#include "app/tutorial/firestore_tutorial_progress_repository.h"
#include "app/tutorial/tutorial_progress.h"
#include "app/tutorial/tutorial_progress_cache.h"
#include "platform/runtime/clock.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

// The signed-in user's tour progress as the home page holds it, with its
// loading from and saving to the local cache and the cloud. Storage failures
// are silent (logged): the tour always works from memory.
class TutorialProgressTracker {
public:
    static constexpr std::chrono::milliseconds kCloudTimeout{20'000};

    // `repository` is none when no cloud client was started. `clock` must
    // outlive every task started here.
    TutorialProgressTracker(TutorialProgressCache cache,
                            std::optional<FirestoreTutorialProgressRepository> repository, rt::Clock& clock);
    ~TutorialProgressTracker();
    TutorialProgressTracker(const TutorialProgressTracker&) = delete;
    TutorialProgressTracker& operator=(const TutorialProgressTracker&) = delete;

    // The progress of the signed-in user; none until loaded.
    const std::optional<TutorialProgress>& _tutorialProgress() const;
    // The user whose progress is saved; none means nothing is saved.
    const std::optional<QString>& _tutorialUserId() const;
    // A state change of the tour that is not saved (or saved afterwards).
    void setProgress(std::optional<TutorialProgress> progress);
    // Logout: forgets the user and the progress; a load still running for the
    // previous user no longer applies.
    void clear();

    // Reads the progress of `userId`: from the cloud when `askCloud` and a
    // repository exists (a version-1 document is also copied to the local
    // cache), else, or when the cloud gives nothing usable within 20 seconds,
    // from the local cache. Then sets the user id and the progress (possibly
    // none), unless this tracker was cleared, destroyed or started a newer
    // load meanwhile. Never fails.
    QCoro::Task<> _loadTutorialProgress(QString userId, bool askCloud);

    // Without a user id does nothing. Otherwise takes `progress` as the
    // current one, writes it locally and, unless `offline`, to the cloud
    // (waiting at most 20 seconds). Saves run one after another, so an older
    // progress never lands after a newer one. Never fails; callers need not wait.
    QCoro::Task<> _saveTutorialProgress(TutorialProgress progress, bool offline);

    // Whether the tour may start by itself now, and whether that start resumes.
    bool mayStartAutomatically() const;
    bool resumesAutomatically() const;

private:
    struct State;
    static QCoro::Task<> load(std::shared_ptr<State> state, QString userId, bool askCloud, quint64 generation);
    static QCoro::Task<> store(std::shared_ptr<State> state, QString userId, TutorialProgress progress,
                               bool offline);

    std::shared_ptr<State> _state;
};
