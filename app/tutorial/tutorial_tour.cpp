/*
 * Drives the tour by keeping a single optional index, where no value means the overlay is hidden.
 * Each operation builds the step list anew from the window, the session and the workspace, and
 * fits the index to it, because the list can change length while the tour runs. Starting,
 * advancing and closing put the new progress into the tracker, then change the index, announce
 * both, and save in the background. Moving to a step ends in prepareTutorialStep(), which asks for
 * the page first and for scrolling one event loop turn later.
 */
#include "app/tutorial/tutorial_tour.h"

#include "app/accounts/staff_member.h"
#include "app/state/session_state.h"
#include "app/state/sync_status.h"
#include "app/state/workspaces_state.h"
#include "platform/runtime/async.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace quorvel_app::tutorial {

TutorialTour::TutorialTour(TutorialProgressTracker& tracker, Services services, TutorialTourHost& host,
                           QStringList retailMenuTitles, QObject* parent)
    : QObject(parent), _tracker(tracker), _services(services), _host(host),
      _retailMenuTitles(std::move(retailMenuTitles)) {}

// Collects the present state on every call. The callbacks hold a pointer to the host, so they
// answer with the host's state at the time they are called.
TutorialStepInputs TutorialTour::stepInputs() const {
    // May be null; the role label passed on is then empty.
    const BusinessWorkspace* business = _services.workspaces.activeBusiness();
    const TutorialTourHost* host = &_host;
    return TutorialStepInputs{
        .windowWidth = _host.windowWidth(),
        .canAccessMenu = [host](const QString& title) { return host->canAccessMenu(title); },
        .isOwner = _services.session.isOwner(),
        .canManageBusinessSettings = accounts::staff_role::canManageBusinessSettings(
            _services.session.staffAccess(), business ? business->roleLabel : QString()),
        .retailMenuTitles = _retailMenuTitles,
        .pageAvailable = [host](const QString& title) { return host->pageAvailable(title); }};
}

QList<QuorvelTutorialStep> TutorialTour::tutorialSteps() const { return tutorial::tutorialSteps(stepInputs()); }

// Fits the index to the list of the moment without changing the stored one. With index 10 and a
// list shrunk to 8 steps it shows the last step as "8 of 8".
std::optional<TutorialTour::ShownStep> TutorialTour::shownStep() const {
    if (!_stepIndex) return std::nullopt;
    const QList<QuorvelTutorialStep> steps = tutorialSteps();
    if (steps.isEmpty()) return std::nullopt;
    const int index = std::clamp(*_stepIndex, 0, int(steps.size()) - 1);
    return ShownStep{steps.at(index), index + 1, int(steps.size()), *_stepIndex > 0};
}

void TutorialTour::setIndex(std::optional<int> index) {
    _stepIndex = index;
    emit stepChanged();
}

// Does not wait for the write. The callers put the progress into the tracker themselves
// beforehand, since saving does nothing without a user id and the tour has to go on from memory.
void TutorialTour::save(const TutorialProgress& progress) {
    rt::startDetached(_tracker.saveTutorialProgress(progress, _services.syncStatus.isOffline()),
                      QStringLiteral("save the tutorial progress"));
}

void TutorialTour::scheduleAutomaticTutorial() {
    if (!_tracker.mayStartAutomatically()) return;
    // Whether to resume is settled now, but the sign-in and a tour already on screen are checked
    // when the timer fires, as both can change in between. With `this` as context the call is
    // dropped if the tour is destroyed first.
    const bool resume = _tracker.resumesAutomatically();
    QTimer::singleShot(0, this, [this, resume] {
        if (!_services.session.isSignedIn() || _stepIndex) return;
        startTutorial(resume);
    });
}

void TutorialTour::startTutorial(bool resume) {
    const QList<QuorvelTutorialStep> steps = tutorialSteps();
    if (steps.isEmpty()) return;
    const std::optional<TutorialProgress>& current = _tracker.tutorialProgress();
    int start = 0;
    if (resume && current && current->lastCompletedStepId()) {
        const std::optional<int> done = indexOf(steps, *current->lastCompletedStepId());
        // With step 4 done the tour resumes at 5. If the stored id is no longer in the list, or
        // was its last step, the start stays at 0.
        if (done && *done + 1 < steps.size()) start = *done + 1;
    }
    const TutorialProgress progress = current.value_or(TutorialProgress()).begin(resume);
    _tracker.setProgress(progress);
    setIndex(start);
    emit progressChanged();
    save(progress);
    prepareTutorialStep(start);
}

// Callers set the index before this, because the delayed part below compares against it.
void TutorialTour::prepareTutorialStep(int index) {
    const QList<QuorvelTutorialStep> steps = tutorialSteps();
    if (index < 0 || index >= steps.size()) return;
    const QuorvelTutorialStep& step = steps.at(index);
    if (step.menuTitle) emit menuSelectionRequested(*step.menuTitle);
    // The page just selected is laid out by the next turn of the event loop.
    QTimer::singleShot(0, this, [this, index] {
        // The user may have moved on or closed the tour meanwhile; a late request would scroll to
        // the wrong step.
        if (_stepIndex != index) return;
        emit revealRequested(index);
    });
}

// Next records the step being left as the last completed one, by id. On the last step the same
// call finishes the tour: it stores `completed` and hides the overlay.
void TutorialTour::advanceTutorial() {
    if (!_stepIndex) return;
    const QList<QuorvelTutorialStep> steps = tutorialSteps();
    if (steps.isEmpty()) return;
    const int index = std::clamp(*_stepIndex, 0, int(steps.size()) - 1);
    if (index < steps.size() - 1) {
        const TutorialProgress progress(TutorialProgress::kCurrentVersion, TutorialStatus::inProgress,
                                        steps.at(index).id, false);
        _tracker.setProgress(progress);
        setIndex(index + 1);
        emit progressChanged();
        save(progress);
        prepareTutorialStep(index + 1);
        return;
    }
    const TutorialProgress progress(TutorialProgress::kCurrentVersion, TutorialStatus::completed, steps.last().id,
                                    false);
    _tracker.setProgress(progress);
    setIndex(std::nullopt);
    emit progressChanged();
    save(progress);
}

void TutorialTour::goBackInTutorial() {
    if (!_stepIndex || *_stepIndex <= 0) return;
    const QList<QuorvelTutorialStep> steps = tutorialSteps();
    // Limits the index to the list's size before stepping back, so the result lies within the list
    // even after it has shrunk.
    const int index = std::min(*_stepIndex, int(steps.size())) - 1;
    if (index < 0) return;
    setIndex(index);
    prepareTutorialStep(index);
}

// Stores the step before the current one as completed, since the current one was not finished.
// Closed at index 5, the progress names step 4, and resuming with the same list opens 5 again.
void TutorialTour::closeTutorial(bool keepInProgress) {
    if (!_stepIndex) return;
    const QList<QuorvelTutorialStep> steps = tutorialSteps();
    const int index = steps.isEmpty() ? 0 : std::clamp(*_stepIndex, 0, int(steps.size()) - 1);
    std::optional<QString> lastDone;
    if (index > 0) {
        lastDone = steps.at(index - 1).id;
    } else if (const std::optional<TutorialProgress>& current = _tracker.tutorialProgress()) {
        // Nothing precedes the first step, so the id already in the progress is carried over
        // instead of being erased.
        lastDone = current->lastCompletedStepId();
    }
    const TutorialProgress progress(TutorialProgress::kCurrentVersion,
                                    keepInProgress ? TutorialStatus::inProgress : TutorialStatus::skipped, lastDone,
                                    false);
    _tracker.setProgress(progress);
    setIndex(std::nullopt);
    emit progressChanged();
    save(progress);
}

void TutorialTour::hide() {
    if (!_stepIndex) return;
    setIndex(std::nullopt);
}

}  // namespace quorvel_app::tutorial
