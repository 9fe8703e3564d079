#pragma once

// The back office feature: reports, expenses, suppliers, purchase orders and
// their receiving. The home state makes one; the back office's pages and
// dialogs get it through their context.

#include "app/backoffice/backoffice_host.h"
#include "app/backoffice/business_reports.h"
#include "app/backoffice/expense_book.h"
#include "app/backoffice/purchase_orders.h"
#include "app/backoffice/purchase_receiving.h"
#include "app/backoffice/supplier_directory.h"
#include "app/shell/home/shared_services.h"

#include <QObject>

#include <memory>

namespace stallwick_app::firebase { class FirestoreBusinessRepository; }
namespace stallwick_app::inventory { class InventoryCommands; }
namespace stallwick_app {
namespace firebase { class OlderPages; }
}  // namespace stallwick_app

namespace stallwick_app::backoffice {

class BackofficeFeature final : public QObject, public BackofficeHost, public ReportsHost {
    Q_OBJECT
public:
    struct Setup {
        // A received purchase order's stock goes through the stock commands.
        inventory::InventoryCommands& inventoryCommands;
        // Sales the reports find in the cloud and not here are recovered there.
        firebase::OlderPages& olderPages;
    };

    BackofficeFeature(SharedServices services, Setup setup, QObject* parent = nullptr);
    ~BackofficeFeature() override;

    const SharedServices& services() const { return _services; }
    stallwick_app::Notifier& notifier() const { return _services.notifier; }
    BusinessReports& reports() { return *_reports; }
    ExpenseBook& expenses() { return *_expenses; }
    SupplierDirectory& suppliers() { return *_suppliers; }
    PurchaseOrders& orders() { return *_orders; }
    PurchaseReceiving& receiving() { return *_receiving; }
    rt::Clock& clock();
    // "<code> <amount>" in the active business's currency.
    QString money(double amount, int decimals = 2) const;

    // --- BackofficeHost and ReportsHost ---
    const BusinessWorkspace* activeBusiness() const override;
    bool editBusiness(const QString& businessId, RecordKinds kinds,
                      const std::function<void(BusinessWorkspace&)>& change) override;
    bool isShown() const override;
    std::optional<QString> signedInUserId() const override;
    QString staffName() const override;
    QString cashierName() const override;
    QCoro::Task<bool> persistBusinessChildOrNotify(QString businessId, QString field, rt::Map record,
                                                   bool remove) override;
    void queueBusinessPersist() override;
    std::optional<QString> selectedSupplierId() const override { return _selectedSupplierId; }
    void setSelectedSupplierId(std::optional<QString> supplierId) override { _selectedSupplierId = std::move(supplierId); }

    bool canUseCloudPersistence() const override;
    QSet<QString> unconfirmedSaleIds() const override;
    QSet<QString> needsReviewSaleIds() const override;
    QSet<QString> sharedSaleIdentities() const override;
    std::optional<rt::Map> dailySummary(const QString& businessId) const override;
    QCoro::Task<int> recoverMissingLocalSales(QList<SaleRecord> cloudSales, QList<SaleRecord> localSales) override;
    QCoro::Task<rt::List> loadDailySummaries(QString businessId, QDate first, QDate last, QString timeZone) override;
    QCoro::Task<std::optional<rt::Map>> loadLifetimeSummary(QString businessId) override;
    QCoro::Task<rt::List> loadSalesForBusinessDate(QString businessId, QDate date, QString timeZone) override;
    QCoro::Task<rt::List> loadExpensesForBusinessDate(QString businessId, QDate date, QString timeZone) override;
    QCoro::Task<rt::List> loadOwnerWithdrawalsForBusinessDate(QString businessId, QDate date,
                                                              QString timeZone) override;

private:
    // The signed-in owner's cloud repository; throws without one.
    std::shared_ptr<firebase::FirestoreBusinessRepository> repository() const;

    SharedServices _services;
    firebase::OlderPages& _olderPages;
    std::optional<QString> _selectedSupplierId;
    std::unique_ptr<BusinessReports> _reports;
    std::unique_ptr<ExpenseBook> _expenses;
    std::unique_ptr<SupplierDirectory> _suppliers;
    std::unique_ptr<PurchaseOrders> _orders;
    std::unique_ptr<PurchaseReceiving> _receiving;
};

}  // namespace stallwick_app::backoffice
