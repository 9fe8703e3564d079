/*
 * Keeps at most one overlay in step with the tour. A step change deletes the overlay and builds a
 * new one from the tour's current step, with callbacks that lead back into the tour. A host resize
 * or a change of the active menu only queues a measurement, and that queued run falls back to a
 * rebuild when the shown step no longer matches the tour's. A reveal request is served at once and
 * ends in a measurement of its own.
 */
#include "app/shell/frame/tutorial_layer.h"

#include "app/shell/home/home_tutorial.h"
#include "app/shell/home/quorvel_home_page_state.h"
#include "app/tutorial/tutorial_keys.h"
#include "app/tutorial/ui/quorvel_tutorial_overlay.h"

#include <QEvent>
#include <QFrame>
#include <QTimer>
#include <QWidget>

namespace quorvel_app {

TutorialLayer::TutorialLayer(QuorvelHomePageState& home, QWidget* host) : QObject(host), _home(home), _host(host) {
    tutorial::TutorialTour& tour = home.tutorial().tour();
    connect(&tour, &tutorial::TutorialTour::stepChanged, this, &TutorialLayer::rebuild);
    connect(&tour, &tutorial::TutorialTour::revealRequested, this, &TutorialLayer::reveal);
    connect(&home.navigation(), &NavigationState::activeMenuChanged, this, &TutorialLayer::remeasureLater);
    host->installEventFilter(this);
}

tutorial::ui::QuorvelTutorialOverlay* TutorialLayer::overlay() const { return _overlay; }

bool TutorialLayer::eventFilter(QObject* watched, QEvent* event) {
    // The overlay's geometry is set by hand, here and in rebuild(), so it has to follow the host's
    // size here.
    if (watched == _host && event->type() == QEvent::Resize && _overlay) {
        _overlay->setGeometry(_host->rect());
        // The step list depends on the width: a resize may change the step.
        remeasureLater();
    }
    return QObject::eventFilter(watched, event);
}

void TutorialLayer::rebuild() {
    // The QPointer turns null with the delete, so when no step follows, the null checks elsewhere
    // see that there is no overlay.
    delete _overlay;
    tutorial::TutorialTour& tour = _home.tutorial().tour();
    const std::optional<tutorial::TutorialTour::ShownStep> shown = tour.shownStep();
    if (!shown) return;
    tutorial::QuorvelTutorialStep step = shown->step;
    tutorial::ui::QuorvelTutorialOverlay::Actions actions;
    // The callbacks live in the overlay, so they hold the tour weakly: a call after the tour is
    // gone does nothing.
    QPointer<tutorial::TutorialTour> guarded(&tour);
    if (shown->canGoBack)
        actions.back = [guarded] {
            if (guarded) guarded->goBackInTutorial();
        };
    actions.next = [guarded] {
        if (guarded) guarded->advanceTutorial();
    };
    actions.continueLater = [guarded] {
        if (guarded) guarded->closeTutorial(true);
    };
    actions.doNotShow = [guarded] {
        if (guarded) guarded->closeTutorial(false);
    };
    ui_kit::TutorialTargets& targets = _home.tutorialTargets();
    QWidget* host = _host;
    // Copied before `step` is moved into the overlay below; the lookup keeps its own key.
    const std::optional<QString> key = step.targetKey;
    auto findTarget = [&targets, host, key]() -> std::optional<QRect> {
        if (!key) return std::nullopt;
        return targets.rectIn(*key, host);
    };
    _overlay = new tutorial::ui::QuorvelTutorialOverlay(std::move(step), shown->number, shown->count,
                                                               std::move(actions), findTarget, _host);
    _overlay->setGeometry(_host->rect());
    _overlay->remeasure();
    _overlay->show();
    _overlay->raise();
    _overlay->card()->setFocus();
}

void TutorialLayer::reveal(int index) {
    tutorial::TutorialTour& tour = _home.tutorial().tour();
    const QList<tutorial::QuorvelTutorialStep> steps = tour.tutorialSteps();
    // Drops a request the tour has moved past: index 3 is ignored once the tour stands at 4. The
    // range check also protects steps.at(), as the list can shrink with the width.
    if (index < 0 || index >= steps.size() || tour.tutorialStepIndex() != index) return;
    const tutorial::QuorvelTutorialStep& step = steps.at(index);
    ui_kit::TutorialTargets& targets = _home.tutorialTargets();
    // The step's entry in the navigation first, then the region itself.
    if (step.menuTitle) {
        const int width = _host->window()->width();
        if (const std::optional<QString> entry = tutorial::tutorialMenuTargetKey(
                *step.menuTitle, width, QStringList{*step.menuTitle}))
            targets.reveal(*entry);
    }
    if (step.targetKey) targets.reveal(*step.targetKey);
    // Comes last because either reveal may have moved the target.
    if (_overlay) _overlay->remeasure();
}

void TutorialLayer::remeasureLater() {
    if (_remeasureQueued || !_overlay) return;
    _remeasureQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before any return, or one early exit would block all later measurements.
        _remeasureQueued = false;
        if (!_overlay) return;
        // A resize may have changed the list under the index: show the step
        // the index now names.
        const std::optional<tutorial::TutorialTour::ShownStep> shown = _home.tutorial().tour().shownStep();
        // The count is compared too, since the overlay got it at construction: going from 7 steps
        // to 6 needs a rebuild even if the step id stays the same.
        if (shown && (_overlay->stepId() != shown->step.id || _overlay->stepCount() != shown->count)) {
            rebuild();
            return;
        }
        _overlay->remeasure();
    });
}

}  // namespace quorvel_app
