#include "host/win32_window.h"

#include "host/screen_fit.h"
#include "platform/windows/system_info.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(QUORVEL_HAS_XCB)
#include <QGuiApplication>
#include <qguiapplication_platform.h>
#include <xcb/xcb.h>
#endif

namespace host {

namespace {

// On X11 the window manager draws the title bar; those that follow the GTK
// theme variant hint of a window draw it dark for "dark".
void setFrameThemeVariant(QWidget* window, bool dark) {
#if defined(QUORVEL_HAS_XCB) && QT_CONFIG(xcb)
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) return;
    xcb_connection_t* connection = x11->connection();
    auto atom = [connection](const char* name) -> xcb_atom_t {
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
        if (!reply) return XCB_ATOM_NONE;
        const xcb_atom_t value = reply->atom;
        std::free(reply);
        return value;
    };
    const xcb_atom_t variant = atom("_GTK_THEME_VARIANT");
    const xcb_atom_t utf8 = atom("UTF8_STRING");
    if (variant == XCB_ATOM_NONE || utf8 == XCB_ATOM_NONE) return;
    const QByteArray value = dark ? QByteArrayLiteral("dark") : QByteArrayLiteral("light");
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window->winId()), variant, utf8,
                        8, static_cast<uint32_t>(value.size()), value.constData());
    xcb_flush(connection);
#else
    Q_UNUSED(window);
    Q_UNUSED(dark);
#endif
}

}  // namespace

// The native top-level window: it reports its closing to its owner and
// re-applies the title-bar theme when the desktop's colours change.
class Win32Window::Frame final : public QWidget {
public:
    explicit Frame(Win32Window* owner) : QWidget(nullptr, Qt::Window), _owner(owner) {
        setAttribute(Qt::WA_DeleteOnClose, false);
    }
    void detach() { _owner = nullptr; }

protected:
    void closeEvent(QCloseEvent* event) override {
        QWidget::closeEvent(event);
        if (event->isAccepted() && _owner) _owner->windowClosed();
    }
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::ThemeChange || event->type() == QEvent::ApplicationPaletteChange)
            applyTitleBarTheme(this);
        QWidget::changeEvent(event);
    }
    bool event(QEvent* event) override {
        // On another monitor (or this one at another scale) the icons are
        // drawn again for its DPI; Qt moves and sizes the window itself.
        if (event->type() == QEvent::ScreenChangeInternal) applyWindowIcons(this, dpiOf(this));
        return QWidget::event(event);
    }

private:
    Win32Window* _owner;
};

Win32Window::Win32Window() = default;

Win32Window::~Win32Window() { destroy(); }

QRect Win32Window::scaledGeometry(const QPoint& origin, const QSize& size, int dpi) {
    const double scale = dpi / 96.0;
    auto scaled = [scale](int value) { return static_cast<int>(value * scale); };
    return QRect(scaled(origin.x()), scaled(origin.y()), scaled(size.width()), scaled(size.height()));
}

bool Win32Window::create(const QString& title, const QPoint& origin, const QSize& size) {
    destroy();
    const int dpi = windows_services::monitorDpi(origin);
    const QRect physical = scaledGeometry(origin, size, dpi);
    // Qt places widgets in device-independent pixels: divide by the screen's
    // own pixel ratio so the window covers the physical size computed above.
    QScreen* screen = QGuiApplication::screenAt(origin);
    const double ratio = screen ? screen->devicePixelRatio() : 1.0;
    auto frame = new Frame(this);
    frame->setWindowTitle(title);
    // The size is the whole window's, its title bar and borders included,
    // and all of it opens on the screen.
    new ScreenFit(frame, QRect(static_cast<int>(physical.x() / ratio), static_cast<int>(physical.y() / ratio),
                               static_cast<int>(physical.width() / ratio), static_cast<int>(physical.height() / ratio)));
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    _window = frame;
    applyTitleBarTheme(frame);
    applyWindowIcons(frame, dpi);
    return onCreated();
}

void Win32Window::destroy() {
    onDestroyed();
    if (_window) {
        static_cast<Frame*>(_window.data())->detach();
        delete _window.data();
    }
    _window = nullptr;
    _content = nullptr;
}

void Win32Window::setContent(QWidget* content) {
    if (!_window || !content) return;
    _content = content;
    _window->layout()->addWidget(content);
    content->show();
    content->setFocus();
}

QRect Win32Window::getClientArea() const { return _window ? _window->rect() : QRect(); }

bool Win32Window::show() {
    if (!_window) return false;
    _window->showNormal();
    return true;
}

void Win32Window::windowClosed() {
    // The window is still inside its own close handling: the event loop ends
    // here and the window and its engine go when their owner does.
    if (_quitOnClose) QCoreApplication::exit(0);
}

WindowIconSizes Win32Window::applyWindowIcons(QWidget* window, int dpi) {
    const WindowIconSizes sizes = windowIconSizes(dpi);
    if (!window) return sizes;
    // The small image first, then the big one, as the window system asks.
    QIcon icons;
    icons.addPixmap(programIconImage(sizes.small));
    icons.addPixmap(programIconImage(sizes.big));
    window->setWindowIcon(icons);
    return sizes;
}

int Win32Window::dpiOf(const QWidget* window) {
    return windows_services::monitorDpi(window ? window->geometry().center() : QPoint());
}

std::optional<bool> Win32Window::applyTitleBarTheme(QWidget* window) {
    const std::optional<quint32> lightTheme = windows_services::appsUseLightTheme();
    if (!lightTheme || !window) return std::nullopt;
    const bool dark = *lightTheme == 0;
    window->setProperty(kDarkTitleBarProperty, dark);
    setFrameThemeVariant(window, dark);
    return dark;
}

}  // namespace host
