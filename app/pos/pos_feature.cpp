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
#include "app/shell/home/session_state.h"
#include "app/shell/home/sync_status.h"
#include "app/shell/home/workspace_persistence.h"
#include "app/shell/home/workspaces_state.h"
#include "app/model/notifier.h"
#include "platform/printing/printing_client.h"
#include "platform/runtime/async.h"

namespace stallwick_app {

// The sale sessions' side: the active business, and the transaction window
// and pages told through the feature's signals.
class PosFeature::SessionsHost final : public SaleSessionsHost {
public:
    SessionsHost(PosFeature& feature) : _feature(feature) {}
    const BusinessWorkspace* activeBusiness() const override {
        return _feature._services.workspaces.activeBusiness();
    }
    void openExternalCashSaleWindow() override { emit _feature.transactionWindowOpenRequested(); }
    void syncCashSalePopupSnapshot() override { emit _feature.transactionWindowSnapshotRequested(); }
    void syncCashSaleSnapshot() override { emit _feature.transactionWindowSaleChanged(); }
    void hideCashSaleWindow() override { emit _feature.transactionWindowHideRequested(); }
    void saleStateChanged() override { emit _feature.saleSessionsChanged(); }

private:
    PosFeature& _feature;
};

class PosFeature::CheckoutHostImpl final : public CheckoutHost {
public:
    CheckoutHostImpl(PosFeature& feature) : _feature(feature), _s(feature._services) {}

    const BusinessWorkspace* businessById(const QString& businessId) const override {
        return _s.workspaces.businessById(businessId);
    }
    bool editBusiness(const QString& businessId, RecordKinds kinds,
                      const std::function<void(BusinessWorkspace&)>& change) override {
        return _s.workspaces.edit(businessId, kinds, change);
    }
    std::optional<CheckoutUser> signedInUser() const override {
        const accounts::StaffAccess* access = _s.session.staffAccess();
        if (!access) return std::nullopt;
        return CheckoutUser{access->userId, access->ownerId};
    }
    QString cashierName() const override { return _s.session.cashierName(); }
    QString printerLabel() const override { return _feature.receiptPrinting().printerNameText(); }
    QString settingsCurrency() const override { return _feature.displayCurrency(); }
    bool isOffline() const override { return _s.syncStatus.isOffline(); }
    QList<BusinessWorkspace> workspaces() const override { return _s.workspaces.businesses(); }
    bool hasPendingWorkspaceSave() const override { return _s.syncStatus.counters().hasPendingLocalPersist; }
    bool canUseCloudPersistence() const override { return _s.cloud.canUse(); }
    void retryPendingWorkspaceSync() override { _s.cloud.requestSync(); }
    void registerPendingCheckout(const rt::List& auditEntries, const QString& businessId, const rt::List& products,
                                 const rt::Map& sale) override {
        _s.cloud.registerPendingCheckout(auditEntries, businessId, products, sale);
    }
    void receiptIssued(const ReceiptData& receipt) override { _feature.receiptPrinting().setLastReceipt(receipt); }
    QCoro::Task<> printReceipt(ReceiptData receipt) override {
        return _feature.receiptPrinting()._printReceipt(std::move(receipt));
    }
    void printLastReceipt() override { _feature.printLastReceipt(); }
    void checkoutStateChanged() override { emit _feature.saleSessionsChanged(); }

private:
    PosFeature& _feature;
    const SharedServices& _s;
};

class PosFeature::ReturnsHost final : public SaleReturnsHost {
public:
    ReturnsHost(PosFeature& feature, inventory::InventoryCommands& commands)
        : _feature(feature), _s(feature._services), _commands(commands) {}

    const BusinessWorkspace* activeBusiness() const override { return _s.workspaces.activeBusiness(); }
    bool editBusiness(const QString& businessId, RecordKinds kinds,
                      const std::function<void(BusinessWorkspace&)>& change) override {
        return _s.workspaces.edit(businessId, kinds, change);
    }
    bool signedInIsOwner() const override {
        // Signed out (the demo workspaces) the whole menu is open, returns too.
        const accounts::StaffAccess* access = _s.session.staffAccess();
        return !access || access->isOwner;
    }
    std::optional<QString> staffAccessName() const override {
        const accounts::StaffAccess* access = _s.session.staffAccess();
        if (!access) return std::nullopt;
        return access->name;
    }
    QString cashierName() const override { return _s.session.cashierName(); }
    bool isShown() const override { return true; }  // lives as long as the feature
    QString formatCurrency(double amount) const override { return _feature.formatCurrency(amount); }
    QCoro::Task<bool> persistBusinessChildOrNotify(QString field, rt::Map record) override {
        return _s.persistence.persistBusinessChildOrNotify(_s.workspaces.activeBusinessId(), std::move(field),
                                                           std::move(record));
    }
    QCoro::Task<bool> queueInventoryCommand(rt::List changes, QList<Product> products, QString reason, QString type,
                                            inventory::InventoryCommandExtras extras) override {
        return _commands.queueInventoryCommand(std::move(changes), std::move(products), std::move(reason),
                                                std::move(type), std::move(extras));
    }
    void returnsStateChanged() override { emit _feature.saleSessionsChanged(); }

private:
    PosFeature& _feature;
    const SharedServices& _s;
    inventory::InventoryCommands& _commands;
};

PosFeature::PosFeature(SharedServices services, Setup setup, QObject* parent)
    : QObject(parent), _services(std::move(services)) {
    _sessionsHost = std::make_unique<SessionsHost>(*this);
    _checkoutHost = std::make_unique<CheckoutHostImpl>(*this);
    _returnsHost = std::make_unique<ReturnsHost>(*this, setup.inventory.commands());
    _saleSessions = std::make_unique<SaleSessions>(*_sessionsHost, _services.notifier, _services.clock);

    // The printer is a choice of this computer, kept beside the workspaces.
    _devicePrinters = std::make_unique<DevicePrinterSettings>(std::move(setup.printerStore), _services.clock);
    _receiptPrinting = std::make_unique<ReceiptPrinting>(
        _services.notifier, _services.workspaces, *_devicePrinters,
        ReceiptPrinting::Setup{.service = std::move(setup.printing),
                               .fontFile = setup.receiptFontFile,
                               .isSyncingBusinessProfile = std::move(setup.isSyncingBusinessProfile)});
    connect(_receiptPrinting.get(), &ReceiptPrinting::stateChanged, this, &PosFeature::saleSessionsChanged);
    _checkout = std::make_unique<Checkout>(*_checkoutHost, _services.notifier, *_saleSessions, setup.saleOutbox, setup.cache,
                                           _services.clock, _services.random);
    _saleReturns = std::make_unique<SaleReturns>(*_returnsHost, _services.notifier, _services.clock);
    _pointOfSale = std::make_unique<PointOfSale>(
        _services, PointOfSale::Setup{.sessions = *_saleSessions,
                                      .checkout = *_checkout,
                                      .printing = *_receiptPrinting,
                                      .formatCurrency = [this](double amount) { return formatCurrency(amount); }});
    // Products a deletion took away leave the open carts too.
    connect(&setup.inventory, &inventory::InventoryFeature::productsDeleted, this,
            [this](const QString& businessId, const QList<Product>& products) {
                _saleSessions->_removeDeletedProducts(businessId, products);
            });
}

PosFeature::~PosFeature() = default;

QString PosFeature::displayCurrency() const {
    return _saleSessions->_displayCurrency(QStringLiteral("KES - Kenyan Shilling"));
}

QString PosFeature::formatCurrency(double amount, int decimals) const {
    return _formatCurrencyDisplay(displayCurrency(), amount, decimals);
}

void PosFeature::printLastReceipt() {
    rt::startDetached(_receiptPrinting->_printLastReceipt(), QStringLiteral("print the last receipt"));
}

}  // namespace stallwick_app
