#include "app/ui_kit/wheel_guard.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWidget>

#include <optional>

namespace quorvel_app::ui_kit {

namespace {

// Set on a control while the focus it holds came from the user.
constexpr const char* kUserFocused = "quorvelUserFocused";

// The guarded control `widget` belongs to: itself, or the control around it
// (the text field inside a spin box or an editable drop-down); none otherwise.
QWidget* guardedControlOf(QWidget* widget) {
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        if (WheelGuard::isGuarded(w)) return w;
        if (w->isWindow()) break;
    }
    return nullptr;
}

// Whether a focus that arrives for `reason` was the user's choice. A click
// counts only with a button down: Qt gives the focus for the wheel with the
// same reason.
std::optional<bool> chosenByUser(Qt::FocusReason reason) {
    switch (reason) {
    case Qt::MouseFocusReason: return QGuiApplication::mouseButtons() != Qt::NoButton;
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::ShortcutFocusReason: return true;
    case Qt::PopupFocusReason:        // back from the control's own list
    case Qt::ActiveWindowFocusReason: // back from another window
        return std::nullopt;
    default: return false;
    }
}

// Sends the wheel to the nearest scrolling area around `control` that still
// scrolls that way, then to the next one out, within the control's window.
void scrollAround(QWidget* control, const QWheelEvent& wheel) {
    for (QWidget* up = control->parentWidget(); up; up = up->parentWidget()) {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(up)) {
            QWidget* viewport = area->viewport();
            QWheelEvent forwarded(viewport->mapFromGlobal(wheel.globalPosition()), wheel.globalPosition(),
                                  wheel.pixelDelta(), wheel.angleDelta(), wheel.buttons(), wheel.modifiers(),
                                  wheel.phase(), wheel.inverted(), wheel.source());
            forwarded.ignore();
            QCoreApplication::sendEvent(viewport, &forwarded);
            if (forwarded.isAccepted()) return;
        }
        if (up->isWindow()) return;
    }
}

}  // namespace

WheelGuard::WheelGuard(QObject* application) : QObject(application) {
    setObjectName(QStringLiteral("wheelGuard"));
    application->installEventFilter(this);
}

void WheelGuard::install() {
    QCoreApplication* application = QCoreApplication::instance();
    if (!application || application->findChild<WheelGuard*>(QString(), Qt::FindDirectChildrenOnly)) return;
    new WheelGuard(application);
}

bool WheelGuard::isGuarded(const QWidget* widget) {
    return qobject_cast<const QComboBox*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget) ||
           (qobject_cast<const QAbstractSlider*>(widget) && !qobject_cast<const QScrollBar*>(widget));
}

bool WheelGuard::ownsWheel(const QWidget* control) {
    return control->hasFocus() && control->property(kUserFocused).toBool();
}

bool WheelGuard::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::Wheel && type != QEvent::Polish && type != QEvent::FocusIn && type != QEvent::FocusOut)
        return false;
    if (!watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (type == QEvent::Polish) {
        // The wheel must not hand them the focus.
        if (isGuarded(widget) && widget->focusPolicy() == Qt::WheelFocus) widget->setFocusPolicy(Qt::StrongFocus);
        return false;
    }
    QWidget* control = guardedControlOf(widget);
    if (!control) return false;
    if (type != QEvent::Wheel) {
        const std::optional<bool> chosen = chosenByUser(static_cast<QFocusEvent*>(event)->reason());
        if (chosen) control->setProperty(kUserFocused, type == QEvent::FocusIn && *chosen);
        return false;
    }
    if (ownsWheel(control)) return false;
    scrollAround(control, *static_cast<QWheelEvent*>(event));
    event->accept();
    return true;
}

}  // namespace quorvel_app::ui_kit
