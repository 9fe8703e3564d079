/*
 * Manages a separate transaction window and carries JSON text between it and the main window. The
 * same class serves both sides: initializeCashSalePopupBridge() reads the launch argument to learn
 * its role, then joins the shared channel, so incoming messages need that call first. Outgoing
 * text passes through _invokeTransactionMethod(), incoming text through _handleWindowCall() to one
 * stream per kind. Preparing and opening are coroutines whose callers can overlap; latecomers wait
 * on the run's PendingOperation, while _windowWanted holds the latest open or hide request.
 */
#include "app/pos/cash_sale_popup_bridge_desktop.h"

#include "app/pos/transaction_window_catalogue.h"

#include "platform/runtime/json.h"
#include "platform/runtime/logger.h"

#include <QMetaObject>
#include <QPointer>

namespace cash_sale_popup_bridge_desktop {

using engine::EncodableValue;
using engine::MethodCall;
using engine::MethodResult;

// Recognises the window by the "type" entry of its launch argument. Empty text, malformed JSON, a
// non-map value or a non-text type all count as some other window.
bool _isTransactionWindow(const QString& argument) {
    if (argument.isEmpty()) return false;
    try {
        const rt::Value parsed = rt::json::decodeText(argument);
        const rt::Map* map = parsed.ifMap();
        if (!map) return false;
        const QString* type = map->value(QStringLiteral("type")).ifText();
        return type && *type == QLatin1String(kTransactionWindowType);
    } catch (const rt::FormatException&) {
        return false;
    }
}

// Builds the launch argument that _isTransactionWindow() and initializeCashSalePopupBridge() read
// back, so the keys and value kinds must stay in step across all three.
QString transactionWindowArguments(const std::optional<QString>& snapshotJson) {
    return rt::json::encodeText(rt::Map{{QStringLiteral("type"), rt::Value(kTransactionWindowType)},
                                        {QStringLiteral("snapshot"), rt::Value(snapshotJson)}});
}

// One run of preparing or opening, shared by every caller that awaits it. Coroutines suspended on
// it stay in `waiters` until finish() resumes them.
class CashSalePopupBridge::PendingOperation {
public:
    void finish(bool value) {
        if (done) return;
        // Both fields are set before anyone resumes: a resumed waiter reads `result` at once, and
        // one that awaits this operation again must find it done instead of suspending with nobody
        // left to wake it.
        done = true;
        result = value;
        // The list is moved out first, so resumed code that touches `waiters` cannot disturb this
        // loop.
        for (auto waiter : std::exchange(waiters, {})) waiter.resume();
    }

    bool done = false;
    bool result = false;
    std::vector<std::coroutine_handle<>> waiters;
};

// An operation that has already finished is not waited for; the caller carries on with its stored
// result.
bool CashSalePopupBridge::PendingAwaiter::await_ready() const noexcept { return operation->done; }
void CashSalePopupBridge::PendingAwaiter::await_suspend(std::coroutine_handle<> handle) {
    operation->waiters.push_back(handle);
}
bool CashSalePopupBridge::PendingAwaiter::await_resume() const noexcept { return operation->result; }

CashSalePopupBridge::CashSalePopupBridge(engine::BinaryMessenger& messenger, QObject* parent)
    : QObject(parent),
      _windows(messenger),
      _windowChannel(_windows, QString::fromLatin1(kWindowChannel)),
      _controlsChannel(messenger, QString::fromLatin1(kControlsChannel)) {}

CashSalePopupBridge::~CashSalePopupBridge() {
    _windowChannel.setMethodCallHandler(nullptr);
    // The other two handlers are installed only in the transaction window, so only there are they
    // removed.
    if (_runsTransactionWindow) {
        _controlsChannel.setMethodCallHandler(nullptr);
        _windows.setWindowControlHandler(nullptr);
    }
}

QCoro::Task<> CashSalePopupBridge::initializeCashSalePopupBridge() {
    // The bridge can be destroyed while a coroutine is suspended. The QPointer lives in the
    // coroutine frame and turns null then, so it is checked after a wait before members are
    // touched.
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

    const QString argument = window ? window->argument : QString();
    if (!argument.isEmpty()) {
        try {
            const rt::Value parsed = rt::json::decodeText(argument);
            if (const rt::Map* map = parsed.ifMap()) {
                const rt::Value* snapshot = map->find(QStringLiteral("snapshot"));
                // A snapshot may be absent, null or text. Any other kind, such as {"snapshot": 5},
                // rejects the whole argument, and the role is not set even if the type matches.
                if (!snapshot || snapshot->isNull() || snapshot->isText()) {
                    const QString* type = map->value(QStringLiteral("type")).ifText();
                    _runsTransactionWindow = type && *type == QLatin1String(kTransactionWindowType);
                    _latestSnapshotJson =
                        snapshot && snapshot->isText() ? std::optional<QString>(snapshot->asText()) : std::nullopt;
                }
            }
        } catch (const rt::FormatException&) {
            // Arguments that cannot be read make this engine a main window.
        }
    }

    // The handler is in place before the channel is registered, so a message arriving straight
    // after registration finds it.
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
        // A failed registration is only logged. The role's handlers below are still installed,
        // because window controls do not travel over this channel.
        rt::logFailure(QStringLiteral("join the transaction window channel"), error);
    }
    if (!self) co_return;
    if (_runsTransactionWindow) _installTransactionWindowHandlers();
}

// Routes text from the other window to the stream for its method. A call without text is answered
// with no value and delivered nowhere; a text call is answered with true even when its method
// matches no branch.
void CashSalePopupBridge::_handleWindowCall(const MethodCall& call, const MethodResult& result) {
    const QString* text = call.arguments.ifText();
    if (!text) {
        result.success();
        return;
    }
    if (call.method == QLatin1String("snapshot")) {
        // Kept as well as delivered, so a window created or shown later from here starts from this
        // snapshot.
        _latestSnapshotJson = *text;
        _deliverLater(_snapshotController, *text);
    } else if (call.method == QLatin1String("action")) {
        _deliverLater(_actionController, *text);
    } else if (call.method == QLatin1String("feedback")) {
        _deliverLater(_feedbackController, *text);
    } else if (call.method == QLatin1String(transaction_window_catalogue::kCatalogueMethod)) {
        _deliverLater(_catalogueController, *text);
    } else if (call.method == QLatin1String(transaction_window_catalogue::kChangesMethod)) {
        _deliverLater(_catalogueChangesController, *text);
    } else if (call.method == QLatin1String(transaction_window_catalogue::kRequestMethod)) {
        _deliverLater(_catalogueRequestController, *text);
    }
    result.success(EncodableValue(true));
}

void CashSalePopupBridge::_installTransactionWindowHandlers() {
    QPointer<CashSalePopupBridge> self(this);
    _controlsChannel.setMethodCallHandler([self](const MethodCall& call, MethodResult result) {
        const QString& method = call.method;
        // Only these three names reach the stream, but every call is answered with success.
        if (self && (method == QLatin1String("close") || method == QLatin1String("minimize") ||
                     method == QLatin1String("restore"))) {
            _deliverLater(self->_windowControlController, method);
        }
        result.success();
    });
    // The main window asks this window to come back; the host restores and
    // raises the native window.
    _windows.setWindowControlHandler([self](const MethodCall& call, MethodResult result) {
        if (call.method != QLatin1String("restore")) {
            result.notImplemented();
            return;
        }
        // The host is asked without waiting for its reply, so the success below means the request
        // was passed on, not that the window is back.
        if (self) self->_controlsChannel.invokeMethod(QStringLiteral("restore"));
        result.success();
    });
}

// Emits from the event loop instead of inside the channel call, so listeners do not run in the
// middle of it. The lambda holds its own copy of the text, and with the stream as context object
// Qt drops the delivery if the stream is destroyed first.
void CashSalePopupBridge::_deliverLater(TextStream& stream, const QString& text) {
    QMetaObject::invokeMethod(
        &stream, [stream = &stream, text] { emit stream->received(text); }, Qt::QueuedConnection);
}

// Both strings are taken by value because the publish methods do not await this task, and their
// references may be gone before it resumes. For the same reason failures end here in the log
// instead of reaching a caller.
QCoro::Task<> CashSalePopupBridge::_invokeTransactionMethod(QString method, QString text) {
    try {
        co_await _windowChannel.invokeMethod(std::move(method), EncodableValue(std::move(text)));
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
    // Stored whether or not the send succeeds: with no window registered yet, the text still
    // travels in the arguments of the next window created.
    _latestSnapshotJson = snapshotJson;
    _invokeTransactionMethod(QStringLiteral("snapshot"), snapshotJson);
}

void CashSalePopupBridge::publishCashSalePopupAction(const QString& actionJson) {
    _invokeTransactionMethod(QStringLiteral("action"), actionJson);
}

void CashSalePopupBridge::publishCashSalePopupFeedback(const QString& feedbackJson) {
    _invokeTransactionMethod(QStringLiteral("feedback"), feedbackJson);
}

void CashSalePopupBridge::publishCatalogueMessage(const QString& method, const QString& json) {
    _invokeTransactionMethod(method, json);
}

QCoro::Task<> CashSalePopupBridge::prepareCashSalePopupWindow() {
    if (_runsTransactionWindow) co_return;
    std::shared_ptr<PendingOperation> operation = _prepareInFlight;
    if (!operation) {
        operation = std::make_shared<PendingOperation>();
        // Stored before the run starts. If the run ended without suspending, its reset would
        // otherwise come first and leave a finished operation here for later callers to join.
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
        for (const auto& window : windows) exists = exists || _isTransactionWindow(window.argument);
        // `self` is tested before `_windows`, which belongs to the bridge and is gone with it.
        if (self && !exists) co_await _windows.createWindow(transactionWindowArguments(_latestSnapshotJson));
    } catch (const std::exception& error) {
        rt::logFailure(QStringLiteral("prepare the transaction window"), error);
    }
    if (self && _prepareInFlight == operation) _prepareInFlight.reset();
    // Finishes after a failure and after the bridge's destruction too, or the waiters would stay
    // suspended. The value is true in each case, so it says only that the run has ended.
    operation->finish(true);
}

QCoro::Task<bool> CashSalePopupBridge::openCashSalePopupWindow() {
    // Set before looking for a run to join. With open, hide, open during one run the flag goes
    // true, false, true, and the run's next check sees the last request.
    _windowWanted = true;
    std::shared_ptr<PendingOperation> operation = _openInFlight;
    if (!operation) {
        operation = std::make_shared<PendingOperation>();
        _openInFlight = operation;
        _runOpening(operation);
    }
    PendingAwaiter finished(operation);
    const bool shown = co_await finished;
    co_return shown;
}

QCoro::Task<> CashSalePopupBridge::_runOpening(std::shared_ptr<PendingOperation> operation) {
    QPointer<CashSalePopupBridge> self(this);
    const bool shown = co_await _openWindow();
    // Cleared before finish() resumes the waiters, so one that opens again at once starts a new
    // run instead of joining this finished one.
    if (self && _openInFlight == operation) _openInFlight.reset();
    operation->finish(shown);
}

// One opening. `_windowWanted` is read again after every wait, so that the
// last request wins: a hide that arrives meanwhile leaves the window hidden.
QCoro::Task<bool> CashSalePopupBridge::_openWindow() {
    QPointer<CashSalePopupBridge> self(this);
    try {
        // A preparation under way may be about to create the window. Listing the windows without
        // waiting for it could miss that window and create a second.
        if (std::shared_ptr<PendingOperation> preparation = _prepareInFlight) {
            PendingAwaiter prepared(preparation);
            co_await prepared;
            if (!self) co_return false;
        }
        // A hide that came during the wait ends the opening here. The result is still true: it
        // reports that nothing failed, not that the window is visible.
        if (!_windowWanted) co_return true;

        const QList<multi_window::WindowInfo> windows = co_await _windows.windows();
        if (!self) co_return false;
        std::optional<qint64> existing;
        for (const auto& window : windows) {
            if (_isTransactionWindow(window.argument)) {
                existing = window.id;
                break;
            }
        }

        if (existing) {
            if (!_windowWanted) co_return true;
            co_await _windows.showWindow(*existing);
            if (!self) co_return false;
            // Restoring has its own catch, so a window that does not answer the request is still
            // sent the snapshot below.
            try {
                co_await _windows.invokeWindowControl(*existing, QStringLiteral("restore"));
            } catch (const std::exception& error) {
                rt::logFailure(QStringLiteral("restore the transaction window"), error);
            }
            if (!self) co_return false;
            if (!_windowWanted) {
                co_await _windows.hideWindow(*existing);
                if (!self) co_return false;
            }
            // An existing window was launched with an older snapshot or none, so the current one
            // is sent. A new window gets it in its launch arguments instead.
            if (_latestSnapshotJson) {
                co_await _windowChannel.invokeMethod(QStringLiteral("snapshot"), EncodableValue(*_latestSnapshotJson));
            }
            co_return true;
        }

        const qint64 created = co_await _windows.createWindow(transactionWindowArguments(_latestSnapshotJson));
        if (!self) co_return false;
        if (_windowWanted) {
            co_await _windows.showWindow(created);
        } else {
            // The hide came while the window was being created and may have listed the windows too
            // early to find it, so it is hidden here.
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
    // Cleared before the first wait, so an opening already under way sees the request at its next
    // check.
    _windowWanted = false;
    try {
        const QList<multi_window::WindowInfo> windows = co_await _windows.windows();
        if (!self) co_return;
        for (const auto& window : windows) {
            // Covers the wait of the previous round: the loop goes on past the first match and
            // hides each transaction window listed.
            if (!self) co_return;
            if (_isTransactionWindow(window.argument)) co_await _windows.hideWindow(window.id);
        }
    } catch (const std::exception& error) {
        rt::logFailure(QStringLiteral("hide the transaction window"), error);
    }
}

}  // namespace cash_sale_popup_bridge_desktop
