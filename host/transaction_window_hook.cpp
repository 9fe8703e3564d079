/*
 * Ties each transaction window to the app in its engine over one method channel that carries calls
 * both ways. A newly created window gets its title, screen fit and icons, then a
 * TransactionWindowState that filters its events and sends the app "close", "minimize" and
 * "restore". The app in turn calls "restore" to bring the window back, which works after a close
 * too, because closing only hides it.
 */
#include "host/transaction_window_hook.h"

#include "host/screen_fit.h"
#include "host/win32_window.h"

#include <QEvent>
#include <QWindowStateChangeEvent>

namespace host {

TransactionWindowState::TransactionWindowState(QWidget* window, engine::Engine* engine)
    : QObject(window), _window(window), _engine(engine) {
    // The handler lives in the engine's messenger and goes with it.
    engine::MethodChannel(engine->messenger(), QString::fromLatin1(multi_window::kTransactionControlsChannel))
        .setMethodCallHandler([target = QPointer<QWidget>(window)](const engine::MethodCall& call,
                                                                   engine::MethodResult result) {
            // The guarded pointer is null once the window is gone; such a late call changes
            // nothing and is still answered with success.
            handleTransactionControlCall(target, call, result);
        });
    window->installEventFilter(this);
}

void TransactionWindowState::send(const QString& method) const {
    if (!_engine || _engine->isShutDown()) return;
    // No answer is expected or read.
    engine::MethodChannel(_engine->messenger(), QString::fromLatin1(multi_window::kTransactionControlsChannel))
        .invokeMethod(method);
}

bool TransactionWindowState::eventFilter(QObject* watched, QEvent* event) {
    if (watched != _window) return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Close:
        // Returning true below also keeps the event from the widget's own close handler, which by
        // default would accept it again.
        event->ignore();
        _window->hide();
        send(QStringLiteral("close"));
        return true;
    case QEvent::ScreenChangeInternal:
        // Icons drawn for the DPI of the monitor it moved to.
        Win32Window::applyWindowIcons(_window, Win32Window::dpiOf(_window));
        break;
    case QEvent::WindowStateChange:
        if (_window->windowState() & Qt::WindowMinimized) {
            _minimized = true;
            send(QStringLiteral("minimize"));
        } else if (_minimized) {
            // The flag limits "restore" to a window that was minimised before: maximising a normal
            // one sends nothing, while going from minimised to maximised does report it.
            _minimized = false;
            send(QStringLiteral("restore"));
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void handleTransactionControlCall(QWidget* window, const engine::MethodCall& call, const engine::MethodResult& result) {
    if (call.method != QStringLiteral("restore")) {
        result.notImplemented();
        return;
    }
    if (window) {
        // On a minimised window this causes a state change that the event filter reports back to
        // the app as "restore".
        window->setWindowState((window->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized)) |
                               Qt::WindowActive);
        window->showNormal();
        window->raise();
        window->activateWindow();
    }
    result.success();
}

void onTransactionWindowCreated(const multi_window::CreatedWindow& created) {
    if (!created.window || !created.engine) return;
    QWidget* window = created.window->window();
    window->setWindowTitle(kTransactionWindowTitle);
    // Opens inside the screen with its frame, wherever the window system puts it.
    new ScreenFit(window, window->size());
    Win32Window::applyWindowIcons(window, Win32Window::dpiOf(window));
    new TransactionWindowState(window, created.engine);
}

}  // namespace host
