#pragma once

// The back office feature: reports, expenses, suppliers, purchase orders and
// their receiving. The home state makes one; the back office's pages and
// dialogs get it through their context.

#include "app/backoffice/business_reports.h"
#include "app/backoffice/expense_book.h"
#include "app/backoffice/purchase_orders.h"
#include "app/backoffice/purchase_receiving.h"
#include "app/backoffice/supplier_directory.h"
#include "app/state/shared_services.h"

#include <QObject>

#include <memory>

namespace quorvel_app::inventory { class InventoryCommands; }
namespace quorvel_app {
class Notifier;
namespace firebase { class OlderPages; }
}  // namespace quorvel_app

namespace quorvel_app::backoffice {

class BackofficeFeature final : public QObject {
    Q_OBJECT
public:
    struct Setup {
        // A received purchase order's stock goes through the stock commands.
        inventory::InventoryCommands& inventoryCommands;
        // Sales the reports find in the cloud and not here are recovered there.
        firebase::OlderPages& olderPages;
        // The catalogue view, whose registration form's supplier a supplier's deletion clears.
        inventory::CatalogViewState& catalogView;
    };

    BackofficeFeature(SharedServices services, Setup setup, QObject* parent = nullptr);
    ~BackofficeFeature() override;

    const SharedServices& services() const { return _services; }
    quorvel_app::Notifier& notifier() const { return _services.notifier; }
    BusinessReports& reports() { return *_reports; }
    // The reports' reads of the signed-in owner's cloud.
    ReportsHost& cloudReads() { return *_cloudReads; }
    ExpenseBook& expenses() { return *_expenses; }
    SupplierDirectory& suppliers() { return *_suppliers; }
    PurchaseOrders& orders() { return *_orders; }
    PurchaseReceiving& receiving() { return *_receiving; }
    rt::Clock& clock() { return _services.clock; }
    // The workspace the pages show; null when there is none.
    const BusinessWorkspace* activeBusiness() const;
    // "<code> <amount>" in the active business's currency.
    QString money(double amount, int decimals = kCurrencyDecimals) const;

private:
    class CloudReads;

    SharedServices _services;
    std::unique_ptr<ReportsHost> _cloudReads;
    std::unique_ptr<BusinessReports> _reports;
    std::unique_ptr<ExpenseBook> _expenses;
    std::unique_ptr<SupplierDirectory> _suppliers;
    std::unique_ptr<PurchaseOrders> _orders;
    std::unique_ptr<PurchaseReceiving> _receiving;
};

}  // namespace quorvel_app::backoffice
