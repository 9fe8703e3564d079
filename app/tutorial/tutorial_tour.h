#pragma once

#include "app/tutorial/tutorial_progress_tracker.h"
#include "app/tutorial/tutorial_steps.h"

#include <QObject>
#include <QStringList>

#include <optional>

namespace quorvel_app {
class SessionState;
class SyncStatus;
class WorkspacesState;
}  // namespace quorvel_app

namespace quorvel_app::tutorial {

// What the tour needs of the window it runs in, which no shared state holds.
class TutorialTourHost {
public:
    virtual ~TutorialTourHost() = default;

    // Width of the whole window.
    virtual int windowWidth() const = 0;
    // The signed-in access may open the menu entry of that title in the
    // active business's menu.
    virtual bool canAccessMenu(const QString& title) const = 0;
    // Whether the page of that title is built in this program.
    virtual bool pageAvailable(const QString& title) const = 0;
};

// The guided tour's progression: which step is on screen, moving on and
// back, closing, and the automatic start after a sign-in. It paints nothing:
// the overlay shows the step this reports, and the frame scrolls the step's
// target into view when asked. Who works here, and whether the cloud can be
// reached, it reads from the shared state.
class TutorialTour : public QObject {
    Q_OBJECT
public:
    struct Services {
        const SessionState& session;
        const SyncStatus& syncStatus;
        const WorkspacesState& workspaces;
    };

    // Everything passed must outlive the tour. `retailMenuTitles`: the
    // titles of the retail menu, whose entries carry a tour key.
    TutorialTour(TutorialProgressTracker& tracker, Services services, TutorialTourHost& host,
                 QStringList retailMenuTitles, QObject* parent = nullptr);

    // The step on screen, as the overlay shows it.
    struct ShownStep {
        QuorvelTutorialStep step;
        int number = 0;  // 1-based
        int count = 0;
        bool canGoBack = false;
    };

    // None while the overlay is hidden.
    std::optional<int> tutorialStepIndex() const { return _stepIndex; }
    bool isShown() const { return _stepIndex.has_value(); }
    // The step at the index, clamped to the current list.
    std::optional<ShownStep> shownStep() const;
    QList<QuorvelTutorialStep> tutorialSteps() const;
    const TutorialProgressTracker& tracker() const { return _tracker; }

    // After the next turn of the event loop, starts (or resumes) the tour
    // when the progress allows an automatic start and a user is signed in.
    void scheduleAutomaticTutorial();
    // Shows the first step, or, resuming, the one after the last completed.
    void startTutorial(bool resume);
    // Opens the step's page; the frame then scrolls its target into view.
    void prepareTutorialStep(int index);
    // Next and Finish.
    void advanceTutorial();
    // Back; progress is not saved.
    void goBackInTutorial();
    // "Continue later" (true) and "Don't show automatically" (false).
    void closeTutorial(bool keepInProgress);
    // Logout: hides the overlay without saving.
    void hide();

signals:
    // The overlay appeared, moved to another step or disappeared.
    void stepChanged();
    // The progress in memory changed (the Help page's buttons follow it).
    void progressChanged();
    // Select the accessible menu entry of that title exactly as a click on
    // it in the sidebar would (a title the user may not open is ignored).
    void menuSelectionRequested(const QString& title);
    // After the page of step `index` was opened: bring its target on screen.
    void revealRequested(int index);

private:
    TutorialStepInputs stepInputs() const;
    void save(const TutorialProgress& progress);
    void setIndex(std::optional<int> index);

    TutorialProgressTracker& _tracker;
    Services _services;
    TutorialTourHost& _host;
    QStringList _retailMenuTitles;
    std::optional<int> _stepIndex;
};

}  // namespace quorvel_app::tutorial
