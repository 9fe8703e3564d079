#pragma once

#include "app/inventory/inventory_commands.h"
#include "app/pos/checkout.h"
#include "app/pos/receipt_printing.h"
#include "app/pos/sale_returns.h"
#include "app/pos/sale_sessions.h"
#include "app/ui_kit/lifetime.h"
#include "platform/printing/printing_client.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/random_source.h"

#include <QCoroTask>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

class SaleOutbox;
class WorkspaceCache;

namespace ui_kit {
class Notifier;
}

namespace stallwick_app {

class SessionState;
class SyncStatus;
class WorkspacePersistence;
class WorkspacesState;

// The main window's side of the transaction window: snapshots and feedback
// out, and showing or hiding the window.
class CashSaleWindowLink {
public:
    virtual ~CashSaleWindowLink() = default;
    virtual void publishSnapshot(const QString& snapshotJson) = 0;
    virtual void publishFeedback(const QString& feedbackJson) = 0;
    // False when the window could not be shown.
    virtual QCoro::Task<bool> open() = 0;
    virtual QCoro::Task<> hide() = 0;
};

// The point of sale of the main window: the sale sessions and their cart,
// the checkout, receipts and printing, returns, credit payments and
// customers, and the handling of the transaction window's actions. The home
// state owns one; the POS pages reach it through the home state.
class PointOfSale : public QObject,
                    private SaleSessionsHost,
                    private CheckoutHost,
                    private SaleReturnsHost {
    Q_OBJECT
public:
    using QueueInventoryCommand = std::function<QCoro::Task<bool>(rt::List changes, QList<Product> products,
                                                                  QString reason, QString type,
                                                                  InventoryCommandExtras extras)>;

    struct Dependencies {
        WorkspacesState& workspaces;
        SessionState& session;
        SyncStatus& syncStatus;
        ui_kit::Notifier& notifier;
        WorkspacePersistence& persistence;
        SaleOutbox& saleOutbox;
        WorkspaceCache& cache;
        rt::Clock& clock;
        rt::RandomSource& random;
        std::shared_ptr<printing::PrintingService> printing;  // may be null: printing then fails with a message
        QString receiptFontFile;
        std::function<bool()> canUseCloudPersistence = [] { return false; };
        std::function<bool()> useLightTheme = [] { return true; };
        // The business settings form's currency, for a business without one.
        std::function<QString()> settingsCurrency = [] { return QStringLiteral("KES"); };
        // Queues the stock change of a return; none: a return restocks locally only.
        QueueInventoryCommand queueInventoryCommand{};
        // Starts the retry cycle after a checkout's local save.
        std::function<void()> retryPendingWorkspaceSync{};
    };

    explicit PointOfSale(Dependencies dependencies, QObject* parent = nullptr);
    ~PointOfSale() override;

    // The transaction window; null (the default) sends nothing.
    void setWindowLink(CashSaleWindowLink* link) { _link = link; }

    SaleSessions& sessions() { return _sessions; }
    Checkout& checkout() { return _checkout; }
    SaleReturns& returns() { return _returns; }
    ReceiptPrinting& printing() { return _printing; }
    WorkspacesState& workspaces() { return _d.workspaces; }
    const SessionState& session() const { return _d.session; }
    const SyncStatus& syncStatus() const { return _d.syncStatus; }
    rt::Clock& clock() const { return _d.clock; }

    // --- the transaction window ---
    QCoro::Task<> handleCashSalePopupAction(QString actionJson);
    void syncCashSalePopupSnapshot() override;
    // A floating message here and feedback in the transaction window.
    void showCashSaleMessage(const QString& text) override;

    // --- customers ---
    // Adds the customer to the active business and saves it; none (and the
    // list as before) when the save failed.
    QCoro::Task<std::optional<Customer>> createCustomer(QString name, QString phone, QString email, QString address);
    // The "Add Customer" dialog, set by the Customers page's library.
    std::function<QCoro::Task<std::optional<Customer>>()> addCustomerDialog{};

    // --- sales ---
    // "<code> <amount>" in the active business's currency.
    QString formatCurrency(double amount) const override;
    QString mobileMoneyLabel() const { return _sessions._mobileMoneyLabel(); }
    // The owner, or staff with the pointOfSale permission.
    bool canRecordCreditPayments() const;
    bool signedInIsOwner() const override;
    // Appends the payment to the sale as loaded now and saves that sale; a
    // failed save puts the sale back.
    QCoro::Task<> recordCreditPayment(SaleRecord sale, CreditPaymentRecord payment);
    // Prints a receipt with what its sale owes now.
    QCoro::Task<> printSaleReceipt(SaleRecord sale);
    void setLastReceiptOf(const SaleRecord& sale);

signals:
    // Sessions, cart, form or window flags changed.
    void saleStateChanged();
    // Sales, receipts or the printing state changed.
    void salesStateChanged();

private:
    // SaleSessionsHost
    const BusinessWorkspace* activeBusiness() const override;
    void openExternalCashSaleWindow() override;
    void hideCashSaleWindow() override;
    // CheckoutHost
    BusinessWorkspace* businessById(const QString& businessId) override;
    std::optional<CheckoutUser> signedInUser() const override;
    QString cashierName() const override;
    QString printerLabel() const override;
    QString settingsCurrency() const override;
    bool isOffline() const override;
    QList<rt::Map> workspaceMaps() const override;
    bool hasPendingWorkspaceSave() const override { return false; }
    bool canUseCloudPersistence() const override;
    void retryPendingWorkspaceSync() override;
    void registerPendingCheckout(const rt::List&, const QString&, const rt::List&, const rt::Map&) override {}
    void saleQueued(const QString& saleId) override;
    void showFloatingMessage(const QString& text, bool printAction, std::optional<int> durationMs) override;
    QCoro::Task<> printReceipt(ReceiptData receipt) override;
    void receiptIssued(const ReceiptData& receipt) override;
    void checkoutStateChanged() override;
    // SaleReturnsHost
    BusinessWorkspace* activeBusiness() override;
    std::optional<QString> staffAccessName() const override;
    bool isShown() const override { return true; }
    QCoro::Task<bool> persistBusinessChildOrNotify(QString field, rt::Map record) override;
    QCoro::Task<bool> queueInventoryCommand(rt::List changes, QList<Product> products, QString reason, QString type,
                                            InventoryCommandExtras extras) override;
    void showMessage(const QString& text, std::optional<int> durationMs) override;
    void returnsStateChanged() override;

    // Tells the workspace's listeners that an operation changed it in place.
    void businessTouched(const QString& businessId);

    Dependencies _d;
    ui_kit::Lifetime _lifetime;
    CashSaleWindowLink* _link = nullptr;
    SaleSessions _sessions;
    Checkout _checkout;
    SaleReturns _returns;
    ReceiptPrinting _printing;
};

}  // namespace stallwick_app
