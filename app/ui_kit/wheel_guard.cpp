#include "app/ui_kit/wheel_guard.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QSlider>
#include <QWheelEvent>
#include <QWidget>

namespace stallwick_app::ui_kit {

WheelGuard::WheelGuard(QWidget* root) : QObject(root), _root(root) {
    // Every wheel event passes the application's filters before it reaches
    // its widget; the guard answers only for its own window's widgets.
    qApp->installEventFilter(this);
}

WheelGuard::~WheelGuard() {
    if (qApp) qApp->removeEventFilter(this);
}

bool WheelGuard::isGuarded(const QWidget* widget) {
    return qobject_cast<const QComboBox*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget) ||
           qobject_cast<const QSlider*>(widget);
}

bool WheelGuard::belongsToRoot(const QWidget* widget) const {
    // Through dialogs too: their parent chain leads to the root.
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (w == _root) return true;
    return false;
}

bool WheelGuard::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::Wheel && type != QEvent::Polish) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || !isGuarded(widget) || !belongsToRoot(widget)) return false;
    if (type == QEvent::Polish) {
        // The wheel must not hand them the focus either.
        if (widget->focusPolicy() == Qt::WheelFocus) widget->setFocusPolicy(Qt::StrongFocus);
        return false;
    }
    if (widget->hasFocus()) return false;
    // Scroll the nearest scrolling area around the widget instead.
    for (QWidget* up = widget->parentWidget(); up; up = up->parentWidget()) {
        auto* area = qobject_cast<QAbstractScrollArea*>(up);
        if (!area) continue;
        auto* wheel = static_cast<QWheelEvent*>(event);
        QWidget* viewport = area->viewport();
        const QPointF position = viewport->mapFromGlobal(wheel->globalPosition());
        QWheelEvent forwarded(position, wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(),
                              wheel->buttons(), wheel->modifiers(), wheel->phase(), wheel->inverted(),
                              wheel->source());
        QCoreApplication::sendEvent(viewport, &forwarded);
        break;
    }
    event->accept();
    return true;
}

}  // namespace stallwick_app::ui_kit
