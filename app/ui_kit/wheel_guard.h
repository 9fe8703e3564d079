#pragma once

#include <QObject>

class QWidget;

namespace quorvel_app::ui_kit {

// Drop-downs, spin boxes, date and time fields and sliders change with the
// mouse wheel only while the user has given them the keyboard focus: a click,
// Tab, Backtab or a shortcut. A focus the program gave (a dialog's first
// field, the focus moving on when a page is hidden) does not count. Over any
// other such control the wheel scrolls the page or dialog around it, so
// scrolling a form never changes a setting on the way, and the wheel never
// hands them the focus either.
//
// One guard serves the whole application, whoever made the widgets and
// wherever a dialog's parent lies: it filters the application's events and
// keeps nothing but a mark on the controls the user focused. The app's root,
// the page base and the dialog base install it; installing again does nothing.
class WheelGuard final : public QObject {
    Q_OBJECT
public:
    // Installs the application's guard unless it is there already.
    static void install();

    // Whether the wheel over `widget` would change its value (and so is guarded).
    static bool isGuarded(const QWidget* widget);
    // Whether the wheel over `control` changes it now: the user focused it
    // and it still has the focus.
    static bool ownsWheel(const QWidget* control);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit WheelGuard(QObject* application);
};

}  // namespace quorvel_app::ui_kit
