#pragma once

// The point-of-sale feature: open sales and their carts, checkout, receipts
// and their printing, returns, customers and credit. The home state makes
// one; the pages get it through their context, the transaction window's link
// follows its signals.

#include "app/model/currency_text.h"
#include "app/offline/workspace_store_native.h"
#include "app/state/shared_services.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace quorvel_app::offline {
class SaleOutbox;
class WorkspaceCache;
}  // namespace quorvel_app::offline
namespace printing {
class PrintingService;
}
namespace quorvel_app {
namespace inventory { class InventoryFeature; }
}  // namespace quorvel_app

namespace quorvel_app::pos {

class Checkout;
class SaleReturns;
class SaleSessions;

class DevicePrinterSettings;
class PointOfSale;
class ReceiptPrinting;

class PosFeature final : public QObject {
    Q_OBJECT
public:
    struct Setup {
        inventory::InventoryFeature& inventory;
        offline::SaleOutbox& saleOutbox;
        offline::WorkspaceCache& cache;
        // The printers (never null) and the receipt font of the app's data folder.
        std::shared_ptr<printing::PrintingService> printing;
        QString receiptFontFile;
        // Where this computer keeps its printer choices.
        offline::FileWorkspaceStore printerStore;
        // True while the settings form is being filled from the business.
        std::function<bool()> isSyncingBusinessProfile;
    };

    PosFeature(SharedServices services, Setup setup, QObject* parent = nullptr);
    ~PosFeature() override;

    SaleSessions& saleSessions() { return *_saleSessions; }
    Checkout& checkout() { return *_checkout; }
    ReceiptPrinting& receiptPrinting() { return *_receiptPrinting; }
    SaleReturns& saleReturns() { return *_saleReturns; }
    PointOfSale& pointOfSale() { return *_pointOfSale; }
    DevicePrinterSettings& devicePrinters() { return *_devicePrinters; }

    // The active business's trimmed currency, else the default currency text.
    QString displayCurrency() const;
    // A money text in the display currency ("KES 1,250.00").
    QString formatCurrency(double amount, int decimals = kCurrencyDecimals) const;
    // Prints the last receipt ("Print" of a floating message).
    void printLastReceipt();
    // The transaction window shows a fresh snapshot of everything; hides;
    // is made hidden ahead of use. The window's link follows the sale
    // sessions' window signals and transactionWindowPrepareRequested.
    void requestTransactionSnapshot();
    void hideTransactionWindow();
    void prepareTransactionWindow() { emit transactionWindowPrepareRequested(); }

signals:
    // Carts, sessions, returns or the checkout state changed.
    void saleSessionsChanged();
    // Create the transaction window hidden, ahead of use.
    void transactionWindowPrepareRequested();

private:
    class CheckoutHostImpl;
    class ReturnsHost;

    SharedServices _services;
    std::unique_ptr<CheckoutHostImpl> _checkoutHost;
    std::unique_ptr<ReturnsHost> _returnsHost;
    std::unique_ptr<DevicePrinterSettings> _devicePrinters;
    std::unique_ptr<SaleSessions> _saleSessions;
    std::unique_ptr<ReceiptPrinting> _receiptPrinting;
    std::unique_ptr<Checkout> _checkout;
    std::unique_ptr<SaleReturns> _saleReturns;
    std::unique_ptr<PointOfSale> _pointOfSale;
};

}  // namespace quorvel_app::pos
