#include "host/screen_fit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>

namespace host {

namespace {

// How long after it shows a window may still get its frame, and how often
// it is looked at meanwhile: window managers decorate a new window within
// a few event-loop turns, some only once they have placed it.
constexpr auto kFrameWait = std::chrono::seconds(2);
constexpr auto kFrameLook = std::chrono::milliseconds(50);

}  // namespace

QRect fitInside(QRect frame, const QRect& area) {
    if (area.isEmpty()) return frame;
    frame.setWidth(std::min(frame.width(), area.width()));
    frame.setHeight(std::min(frame.height(), area.height()));
    frame.moveLeft(std::clamp(frame.left(), area.left(), area.left() + area.width() - frame.width()));
    frame.moveTop(std::clamp(frame.top(), area.top(), area.top() + area.height() - frame.height()));
    return frame;
}

ScreenFit::ScreenFit(QWidget* window, QRect frame) : ScreenFit(window, frame, true) {}

ScreenFit::ScreenFit(QWidget* window, QSize frame) : ScreenFit(window, QRect(QPoint(), frame), false) {}

ScreenFit::ScreenFit(QWidget* window, QRect frame, bool placed)
    : QObject(window), _window(window), _frame(frame), _placed(placed) {
    window->installEventFilter(this);
    fit();
}

QMargins ScreenFit::frameMargins() const {
    const QWindow* handle = _window ? _window->windowHandle() : nullptr;
    return handle ? handle->frameMargins() : QMargins();
}

void ScreenFit::fit() {
    QWidget* window = _window;
    if (!window || (window->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)))
        return;
    const QMargins margins = frameMargins();
    QScreen* screen = _placed ? QGuiApplication::screenAt(_frame.center()) : nullptr;
    if (!screen) screen = window->screen();
    QRect frame = _frame;
    if (!_placed) frame.moveTopLeft(window->frameGeometry().topLeft());
    const QRect fitted = screen ? fitInside(frame, screen->availableGeometry()) : frame;
    _fittedWith = margins;
    // One the window system places itself keeps its place until it shows.
    if (!_placed && !window->isVisible())
        window->resize(fitted.size().shrunkBy(margins));
    else
        window->setGeometry(fitted.marginsRemoved(margins));
}

bool ScreenFit::eventFilter(QObject* watched, QEvent* event) {
    if (watched != _window) return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Show: {
        // Fitted as it first shows, and again whenever its frame turns out
        // other than counted with, until the frame has had time to come;
        // then the window is the person's to move.
        if (_shown) break;
        _shown = true;
        fit();
        auto* looking = new QTimer(this);
        looking->setInterval(kFrameLook);
        const int looks = static_cast<int>(kFrameWait / kFrameLook);
        connect(looking, &QTimer::timeout, this, [this, looking, left = looks]() mutable {
            if (frameMargins() != _fittedWith) fit();
            if (--left > 0) return;
            looking->deleteLater();
            if (_window) _window->removeEventFilter(this);
        });
        looking->start();
        break;
    }
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::WindowActivate:
        if (_shown && frameMargins() != _fittedWith) fit();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace host
