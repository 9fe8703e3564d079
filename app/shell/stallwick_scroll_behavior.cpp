/*
 * Attaches QScroller to the viewport of a scroll area, the widget that receives its pointer
 * events; null is ignored.
 */
#include "app/shell/stallwick_scroll_behavior.h"

#include <QAbstractScrollArea>
#include <QScroller>

namespace stallwick_app {

void StallwickScrollBehavior::apply(QAbstractScrollArea* area) {
    if (!area) return;
    QScroller::grabGesture(area->viewport(), QScroller::LeftMouseButtonGesture);
    QScroller::grabGesture(area->viewport(), QScroller::TouchGesture);
}

}  // namespace stallwick_app
