#pragma once

#include "app/tutorial/ui/quorvel_tutorial_overlay.h"

#include <QObject>
#include <QPointer>

namespace quorvel_app {

class QuorvelHomePageState;

// Shows the tour's overlay as the topmost layer of the home page while a
// step is on screen, brings each step's target into view, and measures it
// again whenever the window, the page or the scroll position moves it.
class TutorialLayer : public QObject {
    Q_OBJECT
public:
    // `host` is the home page the overlay covers.
    TutorialLayer(QuorvelHomePageState& home, QWidget* host);

    tutorial::ui::QuorvelTutorialOverlay* overlay() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void reveal(int index);
    void remeasureLater();

    QuorvelHomePageState& _home;
    QWidget* _host;
    QPointer<tutorial::ui::QuorvelTutorialOverlay> _overlay;
    bool _remeasureQueued = false;
};

}  // namespace quorvel_app
