/*
 * Builds the scrolling layout that pages share and folds bursts of refresh requests into one run.
 * scheduleRefresh() queues runRefresh(), which calls refresh() at once or, for a hidden page that
 * has a parent, leaves a mark for showEvent() to act on. Both paths count the run just before they
 * call refresh().
 */
#include "app/ui_kit/page.h"

#include "app/ui_kit/wheel_guard.h"

#include <QEvent>
#include <QMetaObject>

#include <QLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quorvel_app::ui_kit {

QScrollArea* scrollAreaFor(QWidget* content) {
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* inner = new QWidget;
    auto* innerColumn = new QVBoxLayout(inner);
    innerColumn->setContentsMargins(24, 24, 24, 24);
    innerColumn->addWidget(content);
    scroll->setWidget(inner);
    return scroll;
}

QScrollArea* placeInScrollArea(QWidget* page, QWidget* content) {
    QScrollArea* scroll = scrollAreaFor(content);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
    return scroll;
}

void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        // takeAt() gave up ownership of the item, so it is freed here; deleting it leaves the
        // widget alone, which is why the widget is handled separately above.
        delete item;
    }
}

Page::Page(QWidget* parent) : QWidget(parent) {
    // A page fills its own area; the frame styles it by this name.
    setAttribute(Qt::WA_StyledBackground, false);
    // However the page was built, the wheel changes only what the user focused.
    WheelGuard::install();
}

void Page::scheduleRefresh() {
    if (_refreshQueued) return;
    _refreshQueued = true;
    QMetaObject::invokeMethod(this, &Page::runRefresh, Qt::QueuedConnection);
}

void Page::runRefresh() {
    // Cleared before refresh() runs, so a request made from inside refresh() queues another run
    // instead of being dropped.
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

void Page::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::StyleChange) scheduleRefresh();
}

void Page::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (_refreshWhenShown) {
        _refreshWhenShown = false;
        ++_refreshCount;
        refresh();
    }
}

}  // namespace quorvel_app::ui_kit
