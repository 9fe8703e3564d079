/*
 * Lets the base class handle each event, then on a show or layout request clears the focus proxy
 * and chains the buttons for Tab.
 */
#include "app/ui_kit/keyboard_button_box.h"

#include <QAbstractButton>
#include <QEvent>
#include <QLayout>

namespace ui_kit {

bool KeyboardButtonBox::event(QEvent* event) {
    const bool handled = QDialogButtonBox::event(event);
    if (event->type() == QEvent::Show || event->type() == QEvent::LayoutRequest) orderForTab();
    return handled;
}

void KeyboardButtonBox::orderForTab() {
    setFocusProxy(nullptr);
    if (!layout()) return;
    // The layout holds the buttons in the order the platform shows them.
    QWidget* previous = nullptr;
    for (int i = 0; i < layout()->count(); ++i) {
        auto* button = qobject_cast<QAbstractButton*>(layout()->itemAt(i)->widget());
        // Spacer items have no widget, so the cast gives null and they are passed over.
        if (!button) continue;
        if (previous) setTabOrder(previous, button);
        previous = button;
    }
}

}  // namespace ui_kit
