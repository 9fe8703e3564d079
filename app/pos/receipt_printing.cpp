/*
 * Runs receipt printing and printer checks as coroutines and keeps the printer type, name, ready
 * flag and busy flag that the pages read. Each operation takes a lifetime token before its first
 * wait and tests it afterwards, because the object may be destroyed meanwhile. Outcomes reach the
 * user through the notifier, and changes to the flags are mostly announced with stateChanged.
 * Editing the type or name drops the ready flag and stores the pair for the active business,
 * except while the form is being filled.
 */
#include "app/pos/receipt_printing.h"

#include "app/model/notifier.h"
#include "app/pos/device_printer_settings.h"
#include "app/pos/receipt_printer.h"
#include "app/state/workspaces_state.h"
#include "platform/runtime/errors.h"

namespace quorvel_app::pos {

// Rethrows the stored exception so that the catch clauses can sort it by type. `error` must hold
// an exception, since rethrowing a null pointer is undefined.
QString receiptFailureText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const rt::StateError& e) {
        return QStringLiteral("Bad state: ") + e.message();
    } catch (...) {
        return rt::errorText(std::current_exception());
    }
}

ReceiptPrinting::ReceiptPrinting(Notifier& notifier, const WorkspacesState& workspaces,
                                 DevicePrinterSettings& devicePrinters, Setup setup, QObject* parent)
    : QObject(parent),
      _notifier(notifier),
      _workspaces(workspaces),
      _devicePrinters(devicePrinters),
      _setup(std::move(setup)) {}

ReceiptPrinting::~ReceiptPrinting() = default;

void ReceiptPrinting::message(const QString& text, std::optional<std::chrono::milliseconds> duration) {
    _notifier.showCashSaleMessage(text, {.duration = duration});
}

QCoro::Task<> ReceiptPrinting::printReceipt(ReceiptData receipt, std::optional<double> outstandingBalance) {
    const rt::LifetimeToken alive = _lifetime.token();
    _isPrintingReceipt = true;
    emit stateChanged();
    // Type and name are read once, before the wait, so an edit made during printing changes
    // neither this job nor the message that names its printer.
    const bool useSystemDialog = _printerType == PrinterConnectionType::system;
    const QString printerName = _printerNameController.trimmed();

    // The dialog's message comes as the dialog opens (the service says so
    // once), while the cashier is still in it.
    auto announceDialog = [this, alive] {
        // The lambda carries its own copy of the token, as the dialog may open after this object
        // is gone.
        if (alive) message(QStringLiteral("Print dialog opened for the receipt."));
    };
    // Kept for later instead of being handled in the catch, so that success and failure both reach
    // the reset of the busy flag.
    std::exception_ptr failure;
    try {
        auto printing = ReceiptPrinter::printReceipt(_setup.service, std::move(receipt), printerName, useSystemDialog,
                                                    _setup.fontFile, outstandingBalance, announceDialog);
        co_await std::move(printing);
        if (!useSystemDialog && alive) message(QStringLiteral("Receipt sent to ") + printerName + QLatin1Char('.'));
    } catch (...) {
        failure = std::current_exception();
    }
    // An exception from the notifier is held back too; thrown at once, it would leave
    // _isPrintingReceipt true.
    std::exception_ptr messageFailure;
    if (failure && alive) {
        try {
            message(QStringLiteral("Unable to print receipt: ") + receiptFailureText(failure));
        } catch (...) {
            messageFailure = std::current_exception();
        }
    }
    if (alive) {
        _isPrintingReceipt = false;
        emit stateChanged();
    }
    if (messageFailure) std::rethrow_exception(messageFailure);
}

QCoro::Task<> ReceiptPrinting::printLastReceipt() {
    if (!_lastReceipt) {
        message(kNoCompletedReceipt, kShortMessage);
        co_return;
    }
    // The receipt is copied into the coroutine's parameter, so clearing or replacing the last
    // receipt during the print doesn't disturb the job.
    auto printing = printReceipt(*_lastReceipt, _lastReceiptBalance);
    co_await std::move(printing);
}

QCoro::Task<> ReceiptPrinting::connectPrinter() {
    const rt::LifetimeToken alive = _lifetime.token();
    const QString name = _printerNameController.trimmed();
    const bool direct = _printerType != PrinterConnectionType::system;
    // Only direct printing needs a name; the system dialog is checked without one.
    if (direct && name.isEmpty()) {
        _printerReady = false;
        emit stateChanged();
        message(QStringLiteral("Enter an installed printer name before connecting."), kShortMessage);
        co_return;
    }
    try {
        if (!direct) {
            auto asking = ReceiptPrinter::systemPrintingAvailable(_setup.service);
            const bool available = co_await std::move(asking);
            // `available` lives in the coroutine, but everything below touches members, so a dead
            // object ends the operation here.
            if (!alive) co_return;
            _printerReady = available;
            emit stateChanged();
            message(available ? QStringLiteral("System printing is ready.")
                              : QStringLiteral("System printing is not available on this device."));
        } else {
            auto lookup = ReceiptPrinter::findPrinter(_setup.service, name);
            const std::optional<printing::Printer> printer = co_await std::move(lookup);
            if (!alive) co_return;
            _printerReady = printer.has_value();
            emit stateChanged();
            message(printer ? QStringLiteral("Printer ready: ") + printer->name
                            : QStringLiteral("No available installed printer matched \"") + name + QStringLiteral("\"."));
        }
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        // The exception may have come out of a wait, so the token is tested here as well before
        // the ready flag is cleared.
        if (!alive) co_return;
        _printerReady = false;
        emit stateChanged();
        message(QStringLiteral("Unable to discover printers: ") + receiptFailureText(failure));
    }
}

void ReceiptPrinting::handlePrinterEndpointChanged(const QString& text) {
    _printerNameController = text;
    // The new text is already kept, but text filled in from the business stops here; otherwise
    // storeChoice would save the business's default as this computer's choice. An unset callback
    // counts as not syncing.
    if (_setup.isSyncingBusinessProfile && _setup.isSyncingBusinessProfile()) return;
    if (_printerReady) {
        _printerReady = false;
        emit stateChanged();
    }
    storeChoice();
}

void ReceiptPrinting::handlePrinterTypeChanged(std::optional<PrinterConnectionType> choice) {
    if (!choice) return;
    _printerType = *choice;
    // A check made for the previous type says nothing about the new one.
    _printerReady = false;
    emit stateChanged();
    storeChoice();
}

// Without an active business there is no id to store under, so the choice stays in this object
// only. The name is stored trimmed, while the field keeps its spaces.
void ReceiptPrinting::storeChoice() {
    const BusinessWorkspace* business = _workspaces.activeBusiness();
    if (!business) return;
    _devicePrinters.setChoice(business->id, {_printerType, _printerNameController.trimmed()});
}

// Name and type come from the same source: a stored choice with an empty name still wins over the
// business's fields. No signal is sent, so the caller must refresh what shows the ready flag.
void ReceiptPrinting::syncFromBusiness(const BusinessWorkspace& business) {
    const std::optional<DevicePrinterSettings::Choice> device = _devicePrinters.choiceFor(business.id);
    _printerNameController = device ? device->name : business.printerEndpoint;
    _printerType = device ? device->type : business.printerType;
    _printerReady = false;
}

void ReceiptPrinting::applyToBusiness(BusinessWorkspace& business) {
    business.printerEndpoint = _printerNameController.trimmed();
    business.printerType = _printerType;
    _printerReady = false;
}

}  // namespace quorvel_app::pos
