#pragma once

#include "app/pos/transaction_window_protocol.h"
#include "platform/multi_window/multi_window_client.h"
#include "platform/multi_window/transaction_window_channels.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <coroutine>
#include <memory>
#include <optional>
#include <vector>

namespace quorvel_app::pos::ui {

namespace cash_sale_popup_bridge_desktop {

// The window channel between the main window's engine and the transaction
// window's engine, and the transaction window's channel to the host.
inline constexpr const char* kWindowChannel = "stallwick/transaction_window";
inline constexpr const char* kControlsChannel = multi_window::kTransactionControlsChannel;
inline constexpr const char* kTransactionWindowType = "stallwick_transaction";

// True only for a non-empty text that is a JSON object whose "type" is
// "stallwick_transaction".
bool isTransactionWindow(const QString& argument);

// The argument text a transaction window is created with:
// {"type": "stallwick_transaction", "snapshot": <the snapshot text or null>}.
QString transactionWindowArguments(const std::optional<QString>& snapshotJson);

// A broadcast stream of texts: every connected listener gets each text,
// delivered from the event loop after the handler that received it returned.
class TextStream : public QObject {
    Q_OBJECT
signals:
    void received(const QString& text);
};

// The transaction-window bridge of one app instance (one per engine): the
// window arguments, the window channel with its "snapshot", "action" and
// "feedback" messages, the transaction window's side of the host controls
// channel, and the creation, showing and hiding of the transaction window.
class CashSalePopupBridge : public QObject {
    Q_OBJECT
public:
    explicit CashSalePopupBridge(engine::BinaryMessenger& messenger, QObject* parent = nullptr);
    ~CashSalePopupBridge() override;

    // Reads this engine's window, joins the window channel and, in the
    // transaction window, installs the control handlers. Run once, before
    // anything is drawn.
    QCoro::Task<> initializeCashSalePopupBridge();

    // Keeps the text as the latest snapshot, then sends it as "snapshot".
    void publishCashSalePopupSnapshot(const QString& snapshotJson);
    void publishCashSalePopupAction(const QString& actionJson);
    void publishCashSalePopupFeedback(const QString& feedbackJson);
    // The catalogue's messages (transaction_window_catalogue): "catalogue" and
    // "catalogueChanges" to the window, "catalogueRequest" from it.
    void publishCatalogueMessage(transaction_window_protocol::Message message, const QString& json);

    // Creates the transaction window ahead of time, hidden, unless one
    // exists. Failures are ignored. Done at once in the transaction window.
    QCoro::Task<> prepareCashSalePopupWindow();
    // Shows the transaction window (creating it when needed) and re-sends the
    // latest snapshot. False when it could not be shown.
    QCoro::Task<bool> openCashSalePopupWindow();
    // Hides every transaction window; never destroys one. Failures are ignored.
    QCoro::Task<> hideCashSalePopupWindow();

    // Received snapshots, actions, feedback messages, and the host's window
    // events ("close", "minimize", "restore").
    TextStream& cashSalePopupSnapshotStream() { return _snapshotController; }
    TextStream& cashSalePopupActionStream() { return _actionController; }
    TextStream& cashSalePopupFeedbackStream() { return _feedbackController; }
    TextStream& cashSaleWindowControlStream() { return _windowControlController; }
    // Received catalogue messages, whole, as changes, and the window's requests.
    TextStream& catalogueStream() { return _catalogueController; }
    TextStream& catalogueChangesStream() { return _catalogueChangesController; }
    TextStream& catalogueRequestStream() { return _catalogueRequestController; }

    const std::optional<multi_window::WindowInfo>& thisWindow() const { return _thisWindow; }
    bool runsTransactionWindow() const { return _runsTransactionWindow; }
    const std::optional<QString>& latestSnapshotJson() const { return _latestSnapshotJson; }
    bool windowWanted() const { return _windowWanted; }

private:
    // One running operation whose result any number of callers await.
    class PendingOperation;
    // Not an aggregate, and always awaited as a named variable: GCC 12
    // destroys a braced temporary in a co_await expression twice.
    struct PendingAwaiter {
        explicit PendingAwaiter(std::shared_ptr<PendingOperation> pending) : operation(std::move(pending)) {}
        std::shared_ptr<PendingOperation> operation;
        bool await_ready() const noexcept;
        void await_suspend(std::coroutine_handle<> handle);
        bool await_resume() const noexcept;
    };

    QCoro::Task<> _invokeTransactionMethod(transaction_window_protocol::Message message, QString text);
    TextStream& _streamOf(transaction_window_protocol::Message message);
    void _handleWindowCall(const engine::MethodCall& call, const engine::MethodResult& result);
    void _installTransactionWindowHandlers();
    QCoro::Task<> _runPreparation(std::shared_ptr<PendingOperation> operation);
    QCoro::Task<> _runOpening(std::shared_ptr<PendingOperation> operation);
    QCoro::Task<bool> _openWindow();
    static void _deliverLater(TextStream& stream, const QString& text);

    multi_window::MultiWindowClient _windows;
    multi_window::WindowMethodChannel _windowChannel;
    engine::MethodChannel _controlsChannel;

    std::optional<multi_window::WindowInfo> _thisWindow;
    bool _runsTransactionWindow = false;
    std::optional<QString> _latestSnapshotJson;
    std::shared_ptr<PendingOperation> _prepareInFlight;
    std::shared_ptr<PendingOperation> _openInFlight;
    bool _windowWanted = false;
    TextStream _snapshotController;
    TextStream _actionController;
    TextStream _feedbackController;
    TextStream _windowControlController;
    TextStream _catalogueController;
    TextStream _catalogueChangesController;
    TextStream _catalogueRequestController;
};

}  // namespace cash_sale_popup_bridge_desktop

}  // namespace quorvel_app::pos::ui
