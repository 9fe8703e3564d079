#pragma once

#include "platform/runtime/lifetime.h"

#include "app/model/business_workspace.h"
#include "app/model/enumerations.h"
#include "app/model/sale_record.h"
#include "platform/printing/printing_client.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace stallwick_app {

// The home page's receipt printing and printer settings: print a receipt or
// the last one, check ("connect") the configured printer, and keep the
// printer type and installed-printer name of the active business.
//
// The home page state owns it and gives it what it needs through Hooks. The
// operations check, after every wait, that this object and the page are still
// there before they touch state or show a message.
class ReceiptPrinting {
public:
    struct Hooks {
        // A floating message; a duration, when given, replaces the default.
        std::function<void(const QString& message, std::optional<std::chrono::milliseconds> duration)> showMessage;
        // Whether the page is still shown.
        std::function<bool()> isMounted;
        // State changed: rebuild what shows it.
        std::function<void()> stateChanged;
        // The active business, or nullptr.
        std::function<const BusinessWorkspace*()> activeBusiness;
        // Changes the active business's printer fields (its settings).
        std::function<void(const std::function<void(BusinessWorkspace&)>& change)> editActiveBusiness;
        // Requests a whole-workspace save.
        std::function<void()> queueBusinessPersist;
        // True while the settings form is being filled from the business.
        std::function<bool()> isSyncingBusinessProfile;
        // The printer chosen on this computer for a business, and where a new
        // choice goes. When set, the printer fields are a choice of this
        // computer: a change is kept here and never written into the shared
        // business, whose fields only give the default.
        std::function<std::optional<std::pair<PrinterConnectionType, QString>>(const QString& businessId)> devicePrinter;
        std::function<void(const QString& businessId, PrinterConnectionType type, const QString& name)>
            storeDevicePrinter;
    };

    static constexpr std::chrono::milliseconds kShortMessage{4000};

    // `fontFile`: the receipt font asset (ReceiptPrinter::kFontAsset in the
    // app's data folder).
    ReceiptPrinting(std::shared_ptr<printing::PrintingService> service, QString fontFile, Hooks hooks);
    ~ReceiptPrinting();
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
    QCoro::Task<> _printReceipt(ReceiptData receipt, std::optional<double> outstandingBalance = std::nullopt);
    QCoro::Task<> _printLastReceipt();
    // The "Connect printer" button.
    QCoro::Task<> _connectPrinter();
    // Every change of the "Installed printer name" field, with its text.
    void _handlePrinterEndpointChanged(const QString& text);
    // A "Printer type" choice; nothing chosen is ignored.
    void _handlePrinterTypeChanged(std::optional<PrinterConnectionType> choice);

    // The settings form is filled from `business`: this computer's choice for
    // it when there is one, else the business's own printer fields.
    void syncFromBusiness(const BusinessWorkspace& business);
    // The business settings save copies the printer settings into `business`.
    void applyToBusiness(BusinessWorkspace& business);

private:
    // Keeps the current type and name for the active business: on this
    // computer, or in the business with a save request.
    void storeChoice();
    // Whether the page is shown; callable after a wait, once `alive` said
    // this object still exists.
    bool mounted() const { return !_hooks.isMounted || _hooks.isMounted(); }
    void changed() {
        if (_hooks.stateChanged) _hooks.stateChanged();
    }
    void message(const QString& text, std::optional<std::chrono::milliseconds> duration = std::nullopt) {
        if (_hooks.showMessage) _hooks.showMessage(text, duration);
    }

    std::shared_ptr<printing::PrintingService> _service;
    QString _fontFile;
    Hooks _hooks;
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

}  // namespace stallwick_app
