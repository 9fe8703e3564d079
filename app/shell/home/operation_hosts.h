/*
 * Lets the sale, checkout, returns, inventory, stock count and spa operations run against one home
 * page state without depending on its type. An operation calls its host interface, and the
 * matching adapter answers through the single reference it was built with. The adapters therefore
 * share the home's state, and a change made through one can be seen by the others. Short calls
 * return directly, while saving, printing and confirming are coroutines whose result the operation
 * must await.
 */
#pragma once

// The home state's side of each operation: small adapters, one per
// operation, that answer the operation's host interface from the state
// slices, the notifier and the persistence. They hold no state of their own.

#include "app/inventory/inventory_commands.h"
#include "app/inventory/stock_counts.h"
#include "app/pos/checkout.h"
#include "app/pos/sale_returns.h"
#include "app/pos/sale_sessions.h"
#include "app/spa/spa_appointments.h"

namespace stallwick_app {

// A forward declaration is enough because the adapters hold only references. Code that calls into
// the home needs its full definition.
class StallwickHomePageState;

class SaleSessionsHostImpl final : public SaleSessionsHost {
public:
    explicit SaleSessionsHostImpl(StallwickHomePageState& home) : _home(home) {}
    const BusinessWorkspace* activeBusiness() const override;
    void showCashSaleMessage(const QString& text) override;
    void openExternalCashSaleWindow() override;
    void syncCashSalePopupSnapshot() override;
    void syncCashSaleSnapshot() override;
    void hideCashSaleWindow() override;
    void saleStateChanged() override;

private:
    // Bound once in the constructor and not owned, so the home must outlive the adapter. A
    // reference member also rules out assigning one adapter to another.
    StallwickHomePageState& _home;
};

class CheckoutHostImpl final : public CheckoutHost {
public:
    explicit CheckoutHostImpl(StallwickHomePageState& home) : _home(home) {}
    // Looks up by id rather than taking the active business, so a checkout can keep to one
    // business if another becomes active while it waits. The result is a pointer, so check it for
    // null before use.
    const BusinessWorkspace* businessById(const QString& businessId) const override;
    // The callback is only borrowed for this call. Code that needs it later must copy it.
    bool editBusiness(const QString& businessId, RecordKinds kinds,
                      const std::function<void(BusinessWorkspace&)>& change) override;
    std::optional<CheckoutUser> signedInUser() const override;
    QString cashierName() const override;
    QString printerLabel() const override;
    QString settingsCurrency() const override;
    bool isOffline() const override;
    // Returns a list by value, so a caller holding it across a wait does not see later changes to
    // the list.
    QList<BusinessWorkspace> workspaces() const override;
    bool hasPendingWorkspaceSave() const override;
    bool canUseCloudPersistence() const override;
    void retryPendingWorkspaceSync() override;
    // The audit entries and the products have the same type, so swapping them still compiles. Keep
    // the order when calling.
    void registerPendingCheckout(const rt::List& auditEntries, const QString& businessId, const rt::List& products,
                                 const rt::Map& sale) override;
    void receiptIssued(const ReceiptData& receipt) override;
    void showCashSaleMessage(const QString& text) override;
    void showFloatingMessage(const QString& text, bool printAction, std::optional<int> durationMs) override;
    // The receipt is taken by value so the coroutine owns it while suspended. A reference could
    // dangle once the caller moves on.
    QCoro::Task<> printReceipt(ReceiptData receipt) override;
    void checkoutStateChanged() override;

private:
    StallwickHomePageState& _home;
};

class SaleReturnsHostImpl final : public SaleReturnsHost {
public:
    explicit SaleReturnsHostImpl(StallwickHomePageState& home) : _home(home) {}
    const BusinessWorkspace* activeBusiness() const override;
    bool editBusiness(const QString& businessId, RecordKinds kinds,
                      const std::function<void(BusinessWorkspace&)>& change) override;
    bool signedInIsOwner() const override;
    std::optional<QString> staffAccessName() const override;
    QString cashierName() const override;
    bool isShown() const override { return true; }  // lives as long as the page
    QString formatCurrency(double amount) const override;
    QCoro::Task<bool> persistBusinessChildOrNotify(QString field, rt::Map record) override;
    // The reason and the type are both strings side by side, so a swapped pair compiles silently.
    QCoro::Task<bool> queueInventoryCommand(rt::List changes, QList<Product> products, QString reason, QString type,
                                            InventoryCommandExtras extras) override;
    void showMessage(const QString& text, std::optional<int> durationMs) override;
    void returnsStateChanged() override;

private:
    StallwickHomePageState& _home;
};

class InventoryCommandHostImpl final : public InventoryCommandHost {
public:
    explicit InventoryCommandHostImpl(StallwickHomePageState& home) : _home(home) {}
    std::optional<QString> signedInUserId() const override;
    QString activeBusinessId() const override;
    // Hands out the queue itself, not a copy, so what the caller does to it takes effect at once.
    InventoryCommandOutbox& inventoryCommandOutbox() override;
    // A constant answer: an operation that asks after a wait is told to go on, even if the user
    // has signed out meanwhile.
    bool isShown() const override { return true; }
    void registerPendingInventoryProducts(const QString& businessId, const rt::List& products) override;
    void registerPendingInventoryAuditEntries(const QString& businessId, const rt::List& entries) override;
    void registerPendingInventoryDocument(const QString& businessId, const QString& field,
                                          const rt::Map& record) override;
    QCoro::Task<bool> persistBusinessesOrNotify() override;
    void showInventoryCommandError(const QString& text) override;

private:
    StallwickHomePageState& _home;
};

class StockCountsHostImpl final : public StockCountsHost {
public:
    explicit StockCountsHostImpl(StallwickHomePageState& home) : _home(home) {}
    QList<Product> products() const override;
    QList<StockCount> stockCounts() const override;
    const StaffAccess* staffAccess() const override;
    QString activeWorkspaceRoleLabel() const override;
    QString cashierName() const override;
    bool isShown() const override { return true; }
    void insertStockCount(const StockCount& count) override;
    void applyStockCountApproval(const QList<Product>& changedProducts, const StockCount& approvedCount,
                                 const QList<InventoryAuditEntry>& auditEntries) override;
    // Takes products and audit entries as the approval call above does, but the count is optional,
    // so the case with no count to restore must be handled.
    void revertStockCountApproval(const QList<Product>& restoredProducts,
                                  const QList<InventoryAuditEntry>& removedEntries,
                                  const std::optional<StockCount>& restoredCount) override;
    QCoro::Task<bool> persistBusinessChildOrNotify(QString field, rt::Map record) override;
    QCoro::Task<bool> persistBusinessesOrNotify() override;
    QCoro::Task<bool> confirm(QString title, QString text, QString confirmLabel) override;
    void showMessage(const QString& text) override;

private:
    StallwickHomePageState& _home;
};

class SpaAppointmentsHostImpl final : public SpaAppointmentsHost {
public:
    explicit SpaAppointmentsHostImpl(StallwickHomePageState& home) : _home(home) {}
    const BusinessWorkspace* activeBusiness() const override;
    bool editBusiness(const QString& businessId, RecordKinds kinds,
                      const std::function<void(BusinessWorkspace&)>& change) override;
    bool isPageShown() const override { return true; }
    // Unlike the returns and stock count versions, this names the business explicitly and carries
    // a delete flag, so the target does not depend on which business is active when the coroutine
    // resumes.
    QCoro::Task<bool> persistBusinessChildOrNotify(QString businessId, QString field, rt::Map value,
                                                   bool deleteRecord) override;
    void showMessage(const QString& text, std::optional<int> durationMs) override;
    // Appointment and strings are copied into the coroutine, so later edits to the caller's
    // appointment do not alter the sale being recorded.
    QCoro::Task<bool> recordCheckoutSale(QString businessId, SpaAppointment appointment, QString serviceName, double amount) override;

private:
    StallwickHomePageState& _home;
};

}  // namespace stallwick_app
