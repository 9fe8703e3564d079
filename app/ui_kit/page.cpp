#include "app/ui_kit/page.h"

#include <QMetaObject>

namespace ui_kit {

Page::Page(QWidget* parent) : QWidget(parent) {
    // A page fills its own area; the frame styles it by this name.
    setAttribute(Qt::WA_StyledBackground, false);
}

void Page::scheduleRefresh() {
    if (_refreshQueued) return;
    _refreshQueued = true;
    QMetaObject::invokeMethod(this, &Page::runRefresh, Qt::QueuedConnection);
}

void Page::runRefresh() {
    _refreshQueued = false;
    if (!isVisible() && parentWidget()) {
        // Hidden in the frame: catch up when shown.
        _refreshWhenShown = true;
        return;
    }
    _refreshWhenShown = false;
    ++_refreshCount;
    refresh();
}

void Page::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (_refreshWhenShown) {
        _refreshWhenShown = false;
        ++_refreshCount;
        refresh();
    }
}

}  // namespace ui_kit
