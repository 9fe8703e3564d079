#pragma once

#include "platform/runtime/lifetime.h"

#include "app/model/business_workspace.h"
#include "app/model/enumerations.h"
#include "app/model/sale_record.h"
#include "platform/printing/printing_client.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace quorvel_app {
class Notifier;
class WorkspacesState;
}  // namespace quorvel_app

namespace quorvel_app::pos {

class DevicePrinterSettings;

// What "print the last receipt" says when there is none, in either window.
inline const QString kNoCompletedReceipt = QStringLiteral("No completed receipt available yet.");

// The point of sale's receipt printing and printer settings: print a receipt
// or the last one, check ("connect") the configured printer, and keep the
// printer type and installed-printer name of the active business as this
// computer's choice.
//
// The operations check, after every wait, that this object is still there
// before they touch state or show a message.
class ReceiptPrinting final : public QObject {
    Q_OBJECT
public:
    struct Setup {
        // The printers (never null).
        std::shared_ptr<printing::PrintingService> service;
        // The receipt font asset (ReceiptPrinter::kFontAsset in the app's data folder).
        QString fontFile;
        // True while the settings form is being filled from the business:
        // what it types then is not a choice.
        std::function<bool()> isSyncingBusinessProfile{};
    };

    static constexpr std::chrono::milliseconds kShortMessage{4000};

    // Receipts are mostly printed from the transaction window, which stands
    // in front of the main window: the messages go to both. The printer
    // chosen for a business is kept in `devicePrinters`, never written into
    // the shared business, whose fields only give the default.
    ReceiptPrinting(Notifier& notifier, const WorkspacesState& workspaces, DevicePrinterSettings& devicePrinters,
                    Setup setup, QObject* parent = nullptr);
    ~ReceiptPrinting() override;
    ReceiptPrinting(const ReceiptPrinting&) = delete;
    ReceiptPrinting& operator=(const ReceiptPrinting&) = delete;

    // State read by the settings page, the notifications and the Point of Sale page.
    const std::optional<ReceiptData>& lastReceipt() const { return _lastReceipt; }
    // `outstandingBalance`: what the receipt's sale owes now, printed as its
    // outstanding balance (none: the receipt's total less its amount paid).
    // Logout: the next user cannot reprint the previous user's receipt.
    void clearLastReceipt() {
        _lastReceipt.reset();
        _lastReceiptBalance.reset();
    }
    void setLastReceipt(ReceiptData receipt, std::optional<double> outstandingBalance = std::nullopt) {
        _lastReceipt = std::move(receipt);
        _lastReceiptBalance = outstandingBalance;
    }
    PrinterConnectionType printerType() const { return _printerType; }
    // The text of the "Installed printer name" field, as typed.
    const QString& printerNameText() const { return _printerNameController; }
    bool printerReady() const { return _printerReady; }
    bool isPrintingReceipt() const { return _isPrintingReceipt; }

    // Prints `receipt` through the dialog (system type) or on the named printer.
    QCoro::Task<> printReceipt(ReceiptData receipt, std::optional<double> outstandingBalance = std::nullopt);
    QCoro::Task<> printLastReceipt();
    // The "Connect printer" button.
    QCoro::Task<> connectPrinter();
    // Every change of the "Installed printer name" field, with its text.
    void handlePrinterEndpointChanged(const QString& text);
    // A "Printer type" choice; nothing chosen is ignored.
    void handlePrinterTypeChanged(std::optional<PrinterConnectionType> choice);

    // The settings form is filled from `business`: this computer's choice for
    // it when there is one, else the business's own printer fields.
    void syncFromBusiness(const BusinessWorkspace& business);
    // The business settings save copies the printer settings into `business`.
    void applyToBusiness(BusinessWorkspace& business);

signals:
    // What the pages show of the printing changed.
    void stateChanged();

private:
    // Keeps the current type and name as this computer's choice for the active business.
    void storeChoice();
    void message(const QString& text, std::optional<std::chrono::milliseconds> duration = std::nullopt);

    Notifier& _notifier;
    const WorkspacesState& _workspaces;
    DevicePrinterSettings& _devicePrinters;
    Setup _setup;
    // Ends with this object; operations in flight stop at their next step.
    rt::Lifetime _lifetime;

    std::optional<ReceiptData> _lastReceipt;
    std::optional<double> _lastReceiptBalance;
    PrinterConnectionType _printerType = PrinterConnectionType::system;
    QString _printerNameController = QStringLiteral("Front Desk Printer");
    bool _printerReady = false;
    bool _isPrintingReceipt = false;
};

// A failure as the messages show it: a refusal as "Bad state: " and its
// message, any other failure by its message.
QString receiptFailureText(const std::exception_ptr& error);

}  // namespace quorvel_app::pos
