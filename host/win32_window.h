#pragma once

#include "host/program_icon.h"

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

namespace host {

// A top-level window of the program: created hidden at a position and size
// given in logical pixels at 96 DPI and scaled by the DPI of the monitor that
// holds the origin, the size being the whole window's (title bar and borders
// included), moved and cut as far as it takes to open inside the screen's
// available area (screen_fit.h); its title bar follows the desktop's light or dark
// setting; it carries the program's icon drawn for its monitor, again when it
// moves to a monitor of another DPI; one content widget fills it.
class Win32Window {
public:
    Win32Window();
    virtual ~Win32Window();
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    // Creates the window (destroying an earlier one first). True when the
    // window exists and onCreated accepted it.
    bool create(const QString& title, const QPoint& origin, const QSize& size);
    // Destroys the window; onDestroyed runs first.
    void destroy();
    // Makes `content` fill the client area and gives it the focus.
    void setContent(QWidget* content);
    QRect getClientArea() const;
    bool show();
    // Closing the window then ends the program's event loop.
    void setQuitOnClose(bool quitOnClose) { _quitOnClose = quitOnClose; }

    QWidget* window() const { return _window; }
    QWidget* content() const { return _content; }

    // Sets the title bar dark when the desktop's "apps use light theme" value
    // is 0 and light for any other value; an unreadable value changes nothing.
    // Returns the dark flag in force (none when nothing was set).
    static std::optional<bool> applyTitleBarTheme(QWidget* window);
    static constexpr const char* kDarkTitleBarProperty = "quorvelDarkTitleBar";

    // Gives the window the program's icon, its small and big images drawn
    // for `dpi`; returns their sizes.
    static WindowIconSizes applyWindowIcons(QWidget* window, int dpi);
    // The DPI of the monitor that shows most of the window.
    static int dpiOf(const QWidget* window);

    // The rectangle in physical pixels of a window created at `origin` with
    // `size` (logical pixels at 96 DPI) on a monitor of `dpi`, each product
    // truncated toward zero.
    static QRect scaledGeometry(const QPoint& origin, const QSize& size, int dpi);


protected:
    virtual bool onCreated() { return true; }
    virtual void onDestroyed() {}

private:
    class Frame;
    friend class Frame;
    void windowClosed();

    QPointer<QWidget> _window;
    QPointer<QWidget> _content;
    bool _quitOnClose = false;
};

}  // namespace host
