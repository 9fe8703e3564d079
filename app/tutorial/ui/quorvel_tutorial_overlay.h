#pragma once

#include "app/tutorial/tutorial_card_placement.h"
#include "app/tutorial/tutorial_steps.h"

#include <QWidget>

#include <functional>
#include <optional>

class QFrame;
class QPushButton;
class QScrollArea;

namespace quorvel_app::tutorial::ui {

// The tour over the whole signed-in home page: everything dimmed but a
// rounded cut-out around the step's target, an outline on it, and the step's
// card next to it where there is room. It takes every pointer event, so the
// page underneath cannot be used while a step is shown.
class QuorvelTutorialOverlay : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        // Without a back action there is no Back button.
        std::function<void()> back;
        std::function<void()> next;
        std::function<void()> continueLater;
        std::function<void()> doNotShow;
    };
    // The target's rectangle in this overlay's coordinates, none when it is
    // not on screen.
    using TargetFinder = std::function<std::optional<QRect>()>;

    QuorvelTutorialOverlay(QuorvelTutorialStep step, int number, int count, Actions actions, TargetFinder target,
                           QWidget* parent);

    // Measures the target again (after a scroll, a resize, a new page) and
    // places the cut-out and the card.
    void remeasure();

    const QString& stepId() const { return _stepId; }
    int stepNumber() const { return _number; }
    int stepCount() const { return _count; }
    const std::optional<QRectF>& highlight() const { return _highlight; }
    QFrame* card() const { return _card; }
    const TutorialCardPlacement& placement() const { return _placement; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    QFrame* buildCard(const QuorvelTutorialStep& step, int number, int count, const Actions& actions);
    void placeCard();

    QString _stepId;
    int _number = 0;
    int _count = 0;
    TargetFinder _target;
    QFrame* _card = nullptr;
    QScrollArea* _cardScroll = nullptr;
    std::optional<QRectF> _highlight;
    TutorialCardPlacement _placement;
};

}  // namespace quorvel_app::tutorial::ui
