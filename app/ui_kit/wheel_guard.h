#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace stallwick_app::ui_kit {

// Drop-downs, spin boxes and sliders of one window (and of the dialogs opened
// over it) change with the mouse wheel only while they have the keyboard
// focus. Over one that has not, the wheel scrolls the page around it, so
// scrolling a form never changes a setting on the way. They take the focus
// from a click or Tab, never from the wheel.
class WheelGuard : public QObject {
    Q_OBJECT
public:
    // Guards the widgets under `root`; lives as long as `root`.
    explicit WheelGuard(QWidget* root);
    ~WheelGuard() override;

    // Whether the wheel over `widget` changes its value only while focused.
    static bool isGuarded(const QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool belongsToRoot(const QWidget* widget) const;

    QPointer<QWidget> _root;
};

}  // namespace stallwick_app::ui_kit
