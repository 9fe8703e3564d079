/*
 * Links the main window with a separate transaction window, each running its own engine and
 * bridge. Initialization reads the window's arguments to learn which side this is, then installs
 * the channel handlers. Published messages travel as text over the window channel, and incoming
 * ones are passed to a stream per message kind from the event loop. Preparing, opening and hiding
 * act on the native window: callers that overlap share one running operation, and `_windowWanted`
 * holds the latest wish. Coroutines that use the bridge after a wait first check through a
 * QPointer that it still exists.
 */
#include "app/pos/window/cash_sale_popup_bridge_desktop.h"

#include "platform/runtime/json.h"
#include "platform/runtime/logger.h"

#include <QMetaObject>
#include <QPointer>

namespace quorvel_app::pos::ui {

namespace cash_sale_popup_bridge_desktop {

namespace twp = transaction_window_protocol;
using engine::EncodableValue;
using engine::MethodCall;
using engine::MethodResult;

// Text that is not an object, or whose type is missing or not text, counts as not being a
// transaction window.
bool isTransactionWindow(const QString& argument) {
    const std::optional<rt::Map> map = twp::objectOfText(argument);
    const QString* type = map ? map->value(QStringLiteral("type")).ifText() : nullptr;
    return type && *type == QLatin1String(kTransactionWindowType);
}

// The type written here is what isTransactionWindow() looks for, both when the new window starts
// and when the main window later searches for it. The snapshot gives the window its first content
// without a message.
QString transactionWindowArguments(const std::optional<QString>& snapshotJson) {
    return rt::json::encodeText(rt::Map{{QStringLiteral("type"), rt::Value(kTransactionWindowType)},
                                        {QStringLiteral("snapshot"), rt::Value(snapshotJson)}});
}

// A one-time result that several coroutines can wait for. It is held by shared pointers, so it
// stays valid for its waiters even when the bridge is gone. Nothing is locked: waiting and
// finishing have to happen on the same thread.
class CashSalePopupBridge::PendingOperation {
public:
    void finish(bool value) {
        if (done) return;
        // The flag and the result are set before anyone is resumed, because a waiter reads the
        // result as soon as it continues.
        done = true;
        result = value;
        // The list is emptied first: resume() runs the waiter right here, and it must not alter
        // the list being walked.
        for (auto waiter : std::exchange(waiters, {})) waiter.resume();
    }

    bool done = false;
    bool result = false;
    std::vector<std::coroutine_handle<>> waiters;
};

// A finished operation lets the caller continue without suspending; finish() has already run and
// would not wake it.
bool CashSalePopupBridge::PendingAwaiter::await_ready() const noexcept { return operation->done; }
void CashSalePopupBridge::PendingAwaiter::await_suspend(std::coroutine_handle<> handle) {
    operation->waiters.push_back(handle);
}
bool CashSalePopupBridge::PendingAwaiter::await_resume() const noexcept { return operation->result; }

// `_windowChannel` is built on `_windows`, and members are initialized in the order of their
// declaration, so `_windows` has to be declared first in the class.
CashSalePopupBridge::CashSalePopupBridge(engine::BinaryMessenger& messenger, QObject* parent)
    : QObject(parent),
      _windows(messenger),
      _windowChannel(_windows, QString::fromLatin1(kWindowChannel)),
      _controlsChannel(messenger, QString::fromLatin1(kControlsChannel)) {}

CashSalePopupBridge::~CashSalePopupBridge() {
    _windowChannel.setMethodCallHandler(nullptr);
    // These two handlers are installed only on the transaction window's side, so only that side
    // removes them.
    if (_runsTransactionWindow) {
        _controlsChannel.setMethodCallHandler(nullptr);
        _windows.setWindowControlHandler(nullptr);
    }
}

QCoro::Task<> CashSalePopupBridge::initializeCashSalePopupBridge() {
    QPointer<CashSalePopupBridge> self(this);
    std::optional<multi_window::WindowInfo> window;
    try {
        window = co_await _windows.currentWindow();
    } catch (const std::exception& error) {
        // Without the service's answer this engine can only be the main window.
        rt::logFailure(QStringLiteral("read this window's arguments"), error);
    }
    if (!self) co_return;
    _thisWindow = window;

    // Arguments that cannot be read make this engine a main window.
    if (const std::optional<rt::Map> arguments = twp::objectOfText(window ? window->argument : QString())) {
        const rt::Value* snapshot = arguments->find(QStringLiteral("snapshot"));
        // A snapshot of another type rejects the arguments as a whole: with the right type but the
        // number 5 as snapshot, this engine stays a main window.
        if (!snapshot || snapshot->isNull() || snapshot->isText()) {
            _runsTransactionWindow = isTransactionWindow(window->argument);
            _latestSnapshotJson =
                snapshot && snapshot->isText() ? std::optional<QString>(snapshot->asText()) : std::nullopt;
        }
    }

    // Set before the channel is registered, so that no message can arrive without a handler. When
    // the bridge is gone the call is still answered, which keeps the sender from waiting on it.
    _windowChannel.setMethodCallHandler([self](const MethodCall& call, MethodResult result) {
        if (!self) {
            result.success();
            return;
        }
        self->_handleWindowCall(call, result);
    });
    try {
        co_await _windowChannel.registerChannel();
    } catch (const std::exception& error) {
        // Failing to register is logged and does not end the setup; the control handlers below are
        // still installed.
        rt::logFailure(QStringLiteral("join the transaction window channel"), error);
    }
    if (!self) co_return;
    if (_runsTransactionWindow) _installTransactionWindowHandlers();
}

TextStream& CashSalePopupBridge::_streamOf(twp::Message message) {
    switch (message) {
    case twp::Message::snapshot:
        return _snapshotController;
    case twp::Message::action:
        return _actionController;
    case twp::Message::feedback:
        return _feedbackController;
    case twp::Message::catalogue:
        return _catalogueController;
    case twp::Message::catalogueChanges:
        return _catalogueChangesController;
    case twp::Message::catalogueRequest:
        return _catalogueRequestController;
    }
    // A value that matches none of the cases falls back to the action stream.
    return _actionController;
}

// The reply depends on the argument, not on the message kind. An unknown message with text is
// answered with true though nothing is delivered; a known one without text delivers nothing and
// gets an empty success.
void CashSalePopupBridge::_handleWindowCall(const MethodCall& call, const MethodResult& result) {
    const QString* text = call.arguments.ifText();
    const std::optional<twp::Message> message = enumTryFromName<twp::Message>(call.method);
    if (!message) {
        // A newer window's message: answered as before, so the sender goes on.
        rt::logDebug(QStringLiteral("The transaction window channel got a message of an unknown kind: ") + call.method);
    } else if (text) {
        // Stored before the queued delivery, so by the time listeners hear of the snapshot the
        // latest value is already in place.
        if (*message == twp::Message::snapshot) _latestSnapshotJson = *text;
        _deliverLater(_streamOf(*message), *text);
    }
    if (text) {
        result.success(EncodableValue(true));
    } else {
        result.success();
    }
}

void CashSalePopupBridge::_installTransactionWindowHandlers() {
    QPointer<CashSalePopupBridge> self(this);
    _controlsChannel.setMethodCallHandler([self](const MethodCall& call, MethodResult result) {
        // Names that are not window events are dropped here but still answered with success.
        if (self && enumTryFromName<twp::WindowEvent>(call.method))
            _deliverLater(self->_windowControlController, call.method);
        result.success();
    });
    // The main window asks this window to come back; the host restores and
    // raises the native window.
    _windows.setWindowControlHandler([self](const MethodCall& call, MethodResult result) {
        if (enumTryFromName<twp::WindowEvent>(call.method) != twp::WindowEvent::restore) {
            result.notImplemented();
            return;
        }
        // The host's answer is not awaited, so success tells the sender that the request arrived,
        // not that the window is back.
        if (self) self->_controlsChannel.invokeMethod(enumName(twp::WindowEvent::restore));
        result.success();
    });
}

// Queuing lets the channel handler reply before listeners run. The stream is also the context
// object, so Qt discards the call if the stream is destroyed first; the text is copied into the
// call.
void CashSalePopupBridge::_deliverLater(TextStream& stream, const QString& text) {
    QMetaObject::invokeMethod(
        &stream, [stream = &stream, text] { emit stream->received(text); }, Qt::QueuedConnection);
}

// The text is taken by value because the coroutine can outlive the caller's string. No member is
// used after the wait, so no check for a destroyed bridge is needed.
QCoro::Task<> CashSalePopupBridge::_invokeTransactionMethod(twp::Message message, QString text) {
    try {
        co_await _windowChannel.invokeMethod(enumName(message), EncodableValue(std::move(text)));
    } catch (const engine::PlatformException& error) {
        // No transaction window yet is the usual case, not worth a line.
        if (error.code() != QLatin1String(multi_window::kChannelNotRegistered)) {
            rt::logFailure(QStringLiteral("send a message to the transaction window"), error);
        }
    } catch (const std::exception& error) {
        rt::logFailure(QStringLiteral("send a message to the transaction window"), error);
    }
}

void CashSalePopupBridge::publishCashSalePopupSnapshot(const QString& snapshotJson) {
    // Kept even when no window exists yet: a window created later receives it in its arguments,
    // and an existing one gets it again on opening.
    _latestSnapshotJson = snapshotJson;
    // The task is not awaited. It runs at once up to its first wait and logs its own failures, so
    // publishing neither blocks nor throws on a failed send.
    _invokeTransactionMethod(twp::Message::snapshot, snapshotJson);
}

void CashSalePopupBridge::publishCashSalePopupAction(const QString& actionJson) {
    _invokeTransactionMethod(twp::Message::action, actionJson);
}

void CashSalePopupBridge::publishCashSalePopupFeedback(const QString& feedbackJson) {
    _invokeTransactionMethod(twp::Message::feedback, feedbackJson);
}

void CashSalePopupBridge::publishCatalogueMessage(twp::Message message, const QString& json) {
    _invokeTransactionMethod(message, json);
}

// Does nothing inside the transaction window itself. Otherwise it returns when the running
// preparation ends, whether this call started it or joined it.
QCoro::Task<> CashSalePopupBridge::prepareCashSalePopupWindow() {
    if (_runsTransactionWindow) co_return;
    std::shared_ptr<PendingOperation> operation = _prepareInFlight;
    if (!operation) {
        operation = std::make_shared<PendingOperation>();
        // Stored before the run starts, because a QCoro task begins immediately. If the run
        // finished without waiting, a later assignment would put back an operation that is already
        // over.
        _prepareInFlight = operation;
        _runPreparation(operation);
    }
    PendingAwaiter finished(operation);
    co_await finished;
}

QCoro::Task<> CashSalePopupBridge::_runPreparation(std::shared_ptr<PendingOperation> operation) {
    QPointer<CashSalePopupBridge> self(this);
    try {
        const QList<multi_window::WindowInfo> windows = co_await _windows.windows();
        bool exists = false;
        for (const auto& window : windows) exists = exists || isTransactionWindow(window.argument);
        // A window found in the list is left alone. A new one is only created here; showing it is
        // left to the opening.
        if (self && !exists) co_await _windows.createWindow(transactionWindowArguments(_latestSnapshotJson));
    } catch (const std::exception& error) {
        rt::logFailure(QStringLiteral("prepare the transaction window"), error);
    }
    // Cleared before finish(), which resumes the waiters on the spot: one that prepares again has
    // to start a new run instead of joining this finished one. The comparison keeps a newer
    // operation from being cleared.
    if (self && _prepareInFlight == operation) _prepareInFlight.reset();
    // Reached after a failure and after the bridge is gone as well, since waiters would otherwise
    // stay suspended for good. The value means "over", not "succeeded".
    operation->finish(true);
}

QCoro::Task<bool> CashSalePopupBridge::openCashSalePopupWindow() {
    // Set even when the call joins a running opening, so it revokes a hide that came in between.
    _windowWanted = true;
    std::shared_ptr<PendingOperation> operation = _openInFlight;
    if (!operation) {
        operation = std::make_shared<PendingOperation>();
        _openInFlight = operation;
        _runOpening(operation);
    }
    PendingAwaiter finished(operation);
    // True means the opening ended without an error. It is also true when a hide overtook it and
    // the window is not visible.
    const bool shown = co_await finished;
    co_return shown;
}

QCoro::Task<> CashSalePopupBridge::_runOpening(std::shared_ptr<PendingOperation> operation) {
    QPointer<CashSalePopupBridge> self(this);
    const bool shown = co_await _openWindow();
    if (self && _openInFlight == operation) _openInFlight.reset();
    operation->finish(shown);
}

// One opening. `_windowWanted` is read again after every wait, so that the
// last request wins: a hide that arrives meanwhile leaves the window hidden.
QCoro::Task<bool> CashSalePopupBridge::_openWindow() {
    QPointer<CashSalePopupBridge> self(this);
    try {
        // A preparation may be creating the window right now. Without this wait the list below
        // could still lack it, and a second window would be created.
        if (std::shared_ptr<PendingOperation> preparation = _prepareInFlight) {
            PendingAwaiter prepared(preparation);
            co_await prepared;
            if (!self) co_return false;
        }
        if (!_windowWanted) co_return true;

        const QList<multi_window::WindowInfo> windows = co_await _windows.windows();
        if (!self) co_return false;
        std::optional<qint64> existing;
        for (const auto& window : windows) {
            if (isTransactionWindow(window.argument)) {
                existing = window.id;
                break;
            }
        }

        if (existing) {
            if (!_windowWanted) co_return true;
            co_await _windows.showWindow(*existing);
            if (!self) co_return false;
            // A failed restore gets its own handler because the window has already been shown; it
            // is logged and the opening goes on.
            try {
                co_await _windows.invokeWindowControl(*existing, enumName(twp::WindowEvent::restore));
            } catch (const std::exception& error) {
                rt::logFailure(QStringLiteral("restore the transaction window"), error);
            }
            if (!self) co_return false;
            // Covers a hide that ran during the waits above. Its hideWindow() call may have come
            // before the show took effect, so the window is hidden once more here.
            if (!_windowWanted) {
                co_await _windows.hideWindow(*existing);
                if (!self) co_return false;
            }
            // An existing window was created with older arguments, so it is sent the current
            // snapshot. An error here ends in the outer handler and makes the opening return
            // false.
            if (_latestSnapshotJson) {
                co_await _windowChannel.invokeMethod(enumName(twp::Message::snapshot),
                                                     EncodableValue(*_latestSnapshotJson));
            }
            co_return true;
        }

        const qint64 created = co_await _windows.createWindow(transactionWindowArguments(_latestSnapshotJson));
        if (!self) co_return false;
        // Creating the window is a wait too, so the wish is read again: a hide during it sends the
        // new window straight to hideWindow().
        if (_windowWanted) {
            co_await _windows.showWindow(created);
        } else {
            co_await _windows.hideWindow(created);
        }
        co_return true;
    } catch (const std::exception& error) {
        rt::logFailure(QStringLiteral("open the transaction window"), error);
    }
    co_return false;
}

QCoro::Task<> CashSalePopupBridge::hideCashSalePopupWindow() {
    QPointer<CashSalePopupBridge> self(this);
    // Cleared before the first wait, so that an opening already under way sees it at its next
    // check.
    _windowWanted = false;
    try {
        const QList<multi_window::WindowInfo> windows = co_await _windows.windows();
        if (!self) co_return;
        // Hides each window with the transaction type, not just the first. Each hide is a wait,
        // after which the bridge may be gone, hence the check in the loop.
        for (const auto& window : windows) {
            if (!self) co_return;
            if (isTransactionWindow(window.argument)) co_await _windows.hideWindow(window.id);
        }
    } catch (const std::exception& error) {
        rt::logFailure(QStringLiteral("hide the transaction window"), error);
    }
}

}  // namespace cash_sale_popup_bridge_desktop

}  // namespace quorvel_app::pos::ui
