#pragma once

#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <optional>

namespace host {

// `frame` moved, and where it is larger cut, to lie inside `area`.
QRect fitInside(QRect frame, const QRect& area);

// Opens a top-level window with its whole frame (title bar and borders
// included) inside the available area of its screen: the frame it asks for
// is cut to that area and moved into it. The window manager puts its frame
// around the window only once it is shown, so the window is fitted again
// when the frame's size becomes known. A window that the person moves or
// resizes afterwards stays as they leave it. Lives as long as the window.
class ScreenFit final : public QObject {
public:
    // The frame the window asks for; without a position the window stands
    // where the window system places it, moved only as far as it must.
    ScreenFit(QWidget* window, QRect frame);
    ScreenFit(QWidget* window, QSize frame);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ScreenFit(QWidget* window, QRect frame, bool placed);
    void fit();
    QMargins frameMargins() const;

    QPointer<QWidget> _window;
    QRect _frame;
    bool _placed;
    bool _shown = false;
    // The frame's size the last fit counted with; none before the first.
    std::optional<QMargins> _fittedWith;
};

}  // namespace host
