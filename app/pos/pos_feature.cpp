/*
 * Builds the parts of the point of sale and wires them together: sale sessions, printer choices,
 * receipt printing, checkout, returns and the remaining operations. Two small host adapters let
 * checkout and returns call back into the feature, so a receipt issued by the checkout travels
 * through its host to the receipt printing. State changes of sessions, printing, checkout and
 * returns leave as the single signal saleSessionsChanged. The order in the constructor matters,
 * because later parts take references to earlier ones.
 */
#include "app/pos/pos_feature.h"

#include "app/firebase/cloud_connection.h"
#include "app/inventory/inventory_feature.h"
#include "app/model/currency_text.h"
#include "app/pos/checkout.h"
#include "app/pos/device_printer_settings.h"
#include "app/pos/point_of_sale.h"
#include "app/pos/receipt_printing.h"
#include "app/pos/sale_returns.h"
#include "app/pos/sale_sessions.h"
#include "app/state/session_state.h"
#include "app/state/sync_status.h"
#include "app/state/workspace_persistence.h"
#include "app/state/workspaces_state.h"
#include "app/model/notifier.h"
#include "platform/printing/printing_client.h"
#include "platform/runtime/async.h"

namespace quorvel_app::pos {

// The checkout's receipts go to the feature's printing; its cloud side to
// the shared connection.
class PosFeature::CheckoutHostImpl final : public CheckoutHost {
public:
    // Takes the cloud connection from the feature's services, so those must be set before the host
    // is made. The feature itself is only stored here, since its receipt printing does not exist
    // yet.
    CheckoutHostImpl(PosFeature& feature) : _feature(feature), _cloud(feature._services.cloud) {}

    QString printerLabel() const override { return _feature.receiptPrinting().printerNameText(); }
    bool canUseCloudPersistence() const override { return _cloud.canUse(); }
    void retryPendingWorkspaceSync() override { _cloud.requestSync(); }
    void registerPendingCheckout(const rt::List& auditEntries, const QString& businessId, const rt::List& products,
                                 const rt::Map& sale) override {
        _cloud.registerPendingCheckout(auditEntries, businessId, products, sale);
    }
    void receiptIssued(const ReceiptData& receipt) override { _feature.receiptPrinting().setLastReceipt(receipt); }
    QCoro::Task<> printReceipt(ReceiptData receipt) override {
        // Hands back the printing's own task, so the caller awaits the print itself and receives
        // whatever it throws.
        return _feature.receiptPrinting().printReceipt(std::move(receipt));
    }
    // Unlike printReceipt this returns at once: the feature starts the print detached, and the
    // checkout does not learn how it ended.
    void printLastReceipt() override { _feature.printLastReceipt(); }

private:
    PosFeature& _feature;
    firebase::CloudConnection& _cloud;
};

// The returns' money text is the feature's; their stock goes to the
// inventory's command queue.
class PosFeature::ReturnsHost final : public SaleReturnsHost {
public:
    // Both references are kept for later calls, so the feature and the inventory's commands must
    // outlive this host.
    ReturnsHost(PosFeature& feature, inventory::InventoryCommands& commands) : _feature(feature), _commands(commands) {}

    QString formatCurrency(double amount) const override { return _feature.formatCurrency(amount); }
    QCoro::Task<bool> queueInventoryCommand(rt::List changes, QList<Product> products, QString reason, QString type,
                                            inventory::InventoryCommandExtras extras) override {
        return _commands.queueInventoryCommand(std::move(changes), std::move(products), std::move(reason),
                                                std::move(type), std::move(extras));
    }

private:
    PosFeature& _feature;
    inventory::InventoryCommands& _commands;
};

// The services parameter is moved from at once, so the body reads _services. The printer store,
// printing service and syncing callback are likewise moved out of setup and can be handed on only
// once.
PosFeature::PosFeature(SharedServices services, Setup setup, QObject* parent)
    : QObject(parent), _services(std::move(services)) {
    // The hosts come first because checkout and returns take them by reference. The header also
    // declares them before those two, so they are destroyed after them.
    _checkoutHost = std::make_unique<CheckoutHostImpl>(*this);
    _returnsHost = std::make_unique<ReturnsHost>(*this, setup.inventory.commands());
    _saleSessions = std::make_unique<SaleSessions>(_services.workspaces, _services.notifier, _services.clock);
    // The transaction window's link follows the feature's signals.
    connect(_saleSessions.get(), &SaleSessions::stateChanged, this, &PosFeature::saleSessionsChanged);

    // The printer is a choice of this computer, kept beside the workspaces.
    _devicePrinters = std::make_unique<DevicePrinterSettings>(std::move(setup.printerStore), _services.clock);
    // Needs the printer choices made just above, which it takes by reference.
    _receiptPrinting = std::make_unique<ReceiptPrinting>(
        _services.notifier, _services.workspaces, *_devicePrinters,
        ReceiptPrinting::Setup{.service = std::move(setup.printing),
                               .fontFile = setup.receiptFontFile,
                               .isSyncingBusinessProfile = std::move(setup.isSyncingBusinessProfile)});
    connect(_receiptPrinting.get(), &ReceiptPrinting::stateChanged, this, &PosFeature::saleSessionsChanged);
    // Takes the host and the sale sessions by reference, so both must exist by now.
    _checkout = std::make_unique<Checkout>(Checkout::Services{.workspaces = _services.workspaces,
                                                              .session = _services.session,
                                                              .syncStatus = _services.syncStatus,
                                                              .notifier = _services.notifier,
                                                              .clock = _services.clock,
                                                              .random = _services.random},
                                           *_checkoutHost, *_saleSessions, setup.saleOutbox, setup.cache);
    connect(_checkout.get(), &Checkout::stateChanged, this, &PosFeature::saleSessionsChanged);
    _saleReturns = std::make_unique<SaleReturns>(OperationServices::of(_services), *_returnsHost);
    connect(_saleReturns.get(), &SaleReturns::stateChanged, this, &PosFeature::saleSessionsChanged);
    // The callback takes the amount alone, so formatCurrency's default number of decimals applies.
    // It captures this, which holds because the feature owns the PointOfSale.
    _pointOfSale = std::make_unique<PointOfSale>(
        _services, PointOfSale::Setup{.sessions = *_saleSessions,
                                      .checkout = *_checkout,
                                      .printing = *_receiptPrinting,
                                      .formatCurrency = [this](double amount) { return formatCurrency(amount); }});
    // Products a deletion took away leave the open carts too.
    connect(&setup.inventory, &inventory::InventoryFeature::productsDeleted, this,
            [this](const QString& businessId, const QList<Product>& products) {
                _saleSessions->removeDeletedProducts(businessId, products);
            });
}

// Defined here because the header only forward-declares the owned types, and unique_ptr needs them
// complete to delete them.
PosFeature::~PosFeature() = default;

QString PosFeature::displayCurrency() const {
    return _saleSessions->displayCurrency(SaleSessions::kDefaultCurrency);
}

// The currency is looked up for each text, not kept.
QString PosFeature::formatCurrency(double amount, int decimals) const {
    return formatCurrencyDisplay(displayCurrency(), amount, decimals);
}

void PosFeature::requestTransactionSnapshot() { _saleSessions->pushSnapshot(); }

void PosFeature::hideTransactionWindow() { _saleSessions->hideWindow(); }

// Does not wait for the print; the text names the task for startDetached.
void PosFeature::printLastReceipt() {
    rt::startDetached(_receiptPrinting->printLastReceipt(), QStringLiteral("print the last receipt"));
}

}  // namespace quorvel_app::pos
