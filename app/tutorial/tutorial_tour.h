#pragma once

#include "app/tutorial/tutorial_progress_tracker.h"
#include "app/tutorial/tutorial_steps.h"

#include <QObject>

#include <functional>
#include <optional>

namespace stallwick_app::tutorial {

// What the tour needs of the home page.
struct TutorialTourHost {
    // The inputs of the step list now (window width, access...).
    std::function<TutorialStepInputs()> stepInputs;
    std::function<bool()> isOffline;
    std::function<bool()> isSignedIn;
    // Selects the accessible entry of that title exactly as a click on it in
    // the sidebar would; a title the user may not open is ignored.
    std::function<void(const QString& title)> selectMenu;
};

// The guided tour's progression: which step is on screen, moving on and
// back, closing, and the automatic start after a sign-in. It paints nothing:
// the overlay shows the step this reports, and the frame scrolls the step's
// target into view when asked.
class TutorialTour : public QObject {
    Q_OBJECT
public:
    TutorialTour(TutorialProgressTracker& tracker, TutorialTourHost host, QObject* parent = nullptr);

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
    // After the page of step `index` was opened: bring its target on screen.
    void revealRequested(int index);

private:
    void save(const TutorialProgress& progress);
    void setIndex(std::optional<int> index);

    TutorialProgressTracker& _tracker;
    TutorialTourHost _host;
    std::optional<int> _stepIndex;
};

}  // namespace stallwick_app::tutorial
