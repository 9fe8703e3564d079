#include "app/pos/receipt_printing.h"

#include "app/pos/receipt_printer.h"
#include "platform/runtime/errors.h"

namespace stallwick_app {

QString receiptFailureText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const rt::StateError& e) {
        return QStringLiteral("Bad state: ") + e.message();
    } catch (...) {
        return rt::errorText(std::current_exception());
    }
}

ReceiptPrinting::ReceiptPrinting(std::shared_ptr<printing::PrintingService> service, QString fontFile, Hooks hooks)
    : _service(std::move(service)), _fontFile(std::move(fontFile)), _hooks(std::move(hooks)) {}

ReceiptPrinting::~ReceiptPrinting() = default;

QCoro::Task<> ReceiptPrinting::_printReceipt(ReceiptData receipt, std::optional<double> outstandingBalance) {
    const rt::LifetimeToken alive = _lifetime.token();
    auto stillShown = [alive, this] { return alive && mounted(); };
    _isPrintingReceipt = true;
    changed();
    const bool useSystemDialog = _printerType == PrinterConnectionType::system;
    const QString printerName = _printerNameController.trimmed();

    std::exception_ptr failure;
    try {
        auto printing = ReceiptPrinter::printReceipt(_service, std::move(receipt), printerName, useSystemDialog,
                                                    _fontFile, outstandingBalance);
        co_await std::move(printing);
        if (stillShown()) {
            message(useSystemDialog ? QStringLiteral("Print dialog opened for the receipt.")
                                    : QStringLiteral("Receipt sent to ") + printerName + QLatin1Char('.'));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    std::exception_ptr messageFailure;
    if (failure && stillShown()) {
        try {
            message(QStringLiteral("Unable to print receipt: ") + receiptFailureText(failure));
        } catch (...) {
            messageFailure = std::current_exception();
        }
    }
    if (stillShown()) {
        _isPrintingReceipt = false;
        changed();
    }
    if (messageFailure) std::rethrow_exception(messageFailure);
}

QCoro::Task<> ReceiptPrinting::_printLastReceipt() {
    if (!_lastReceipt) {
        message(QStringLiteral("No completed receipt available yet."), kShortMessage);
        co_return;
    }
    auto printing = _printReceipt(*_lastReceipt, _lastReceiptBalance);
    co_await std::move(printing);
}

QCoro::Task<> ReceiptPrinting::_connectPrinter() {
    const rt::LifetimeToken alive = _lifetime.token();
    auto stillShown = [alive, this] { return alive && mounted(); };
    const QString name = _printerNameController.trimmed();
    const bool direct = _printerType != PrinterConnectionType::system;
    if (direct && name.isEmpty()) {
        _printerReady = false;
        changed();
        message(QStringLiteral("Enter an installed printer name before connecting."), kShortMessage);
        co_return;
    }
    try {
        if (!direct) {
            auto asking = ReceiptPrinter::systemPrintingAvailable(_service);
            const bool available = co_await std::move(asking);
            if (!stillShown()) co_return;
            _printerReady = available;
            changed();
            message(available ? QStringLiteral("System printing is ready.")
                              : QStringLiteral("System printing is not available on this device."));
        } else {
            auto lookup = ReceiptPrinter::findPrinter(_service, name);
            const std::optional<printing::Printer> printer = co_await std::move(lookup);
            if (!stillShown()) co_return;
            _printerReady = printer.has_value();
            changed();
            message(printer ? QStringLiteral("Printer ready: ") + printer->name
                            : QStringLiteral("No available installed printer matched \"") + name + QStringLiteral("\"."));
        }
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (!stillShown()) co_return;
        _printerReady = false;
        changed();
        message(QStringLiteral("Unable to discover printers: ") + receiptFailureText(failure));
    }
}

void ReceiptPrinting::_handlePrinterEndpointChanged(const QString& text) {
    _printerNameController = text;
    if (_hooks.isSyncingBusinessProfile && _hooks.isSyncingBusinessProfile()) return;
    if (_printerReady && mounted()) {
        _printerReady = false;
        changed();
    }
    storeChoice();
}

void ReceiptPrinting::_handlePrinterTypeChanged(std::optional<PrinterConnectionType> choice) {
    if (!choice) return;
    _printerType = *choice;
    _printerReady = false;
    changed();
    storeChoice();
}

void ReceiptPrinting::storeChoice() {
    const BusinessWorkspace* business = _hooks.activeBusiness ? _hooks.activeBusiness() : nullptr;
    if (!business) return;
    if (_hooks.storeDevicePrinter) {
        _hooks.storeDevicePrinter(business->id, _printerType, _printerNameController.trimmed());
        return;
    }
    if (!_hooks.editActiveBusiness) return;
    _hooks.editActiveBusiness([&](BusinessWorkspace& active) {
        active.printerEndpoint = _printerNameController.trimmed();
        active.printerType = _printerType;
    });
    if (_hooks.queueBusinessPersist) _hooks.queueBusinessPersist();
}

void ReceiptPrinting::syncFromBusiness(const BusinessWorkspace& business) {
    const auto device = _hooks.devicePrinter ? _hooks.devicePrinter(business.id) : std::nullopt;
    _printerNameController = device ? device->second : business.printerEndpoint;
    _printerType = device ? device->first : business.printerType;
    _printerReady = false;
}

void ReceiptPrinting::applyToBusiness(BusinessWorkspace& business) {
    business.printerEndpoint = _printerNameController.trimmed();
    business.printerType = _printerType;
    _printerReady = false;
}

}  // namespace stallwick_app
