/*
 * Attaches QScroller to the viewport of a scroll area, the widget that receives its pointer
 * events; null is ignored.
 */
#include "app/shell/quorvel_scroll_behavior.h"

#include <QAbstractScrollArea>
#include <QScroller>

namespace quorvel_app {

void QuorvelScrollBehavior::apply(QAbstractScrollArea* area) {
    if (!area) return;
    QScroller::grabGesture(area->viewport(), QScroller::LeftMouseButtonGesture);
    QScroller::grabGesture(area->viewport(), QScroller::TouchGesture);
}

}  // namespace quorvel_app
