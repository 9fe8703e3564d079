#include "app/backoffice/backoffice_feature.h"

#include "app/firebase/cloud_connection.h"
#include "app/firebase/firestore_business_repository.h"
#include "app/firebase/older_pages.h"
#include "app/model/business_time.h"
#include "app/state/workspaces_state.h"
#include "platform/runtime/errors.h"

namespace quorvel_app::backoffice {

namespace {
// Signed out or without a cloud the reports' cloud reads fail as a cloud
// that cannot be reached; the reports then use what this device holds.
[[noreturn]] void noRepository() { throw rt::StateError(QStringLiteral("The cloud repository is not available.")); }

// The repository reads a business date from a value's own year, month and day.
rt::DateTime reportDate(const QDate& date) { return rt::DateTime::fromUtcFields(date.year(), date.month(), date.day(), 0, 0); }
}  // namespace

// The reports' cloud reads go to the signed-in owner's repository; their
// recovery of missing sales goes to the older pages.
class BackofficeFeature::CloudReads final : public ReportsHost {
public:
    CloudReads(firebase::CloudConnection& cloud, firebase::OlderPages& olderPages)
        : _cloud(cloud), _olderPages(olderPages) {}

    QCoro::Task<int> recoverMissingLocalSales(QList<SaleRecord> cloudSales, QList<SaleRecord> localSales) override {
        return _olderPages.recoverMissingLocalSales(std::move(cloudSales), std::move(localSales));
    }

    QCoro::Task<rt::List> loadDailySummaries(QString businessId, QDate first, QDate last, QString timeZone) override {
        // The repository takes an instant inside each end day of the range.
        const rt::DateTime start = business_time::businessDayUtcRange(first, timeZone).start;
        const rt::DateTime end = business_time::businessDayUtcRange(last, timeZone).start;
        return repository()->loadDailySummaries(std::move(businessId), end, start, std::move(timeZone));
    }

    QCoro::Task<std::optional<rt::Map>> loadLifetimeSummary(QString businessId) override {
        return repository()->loadLifetimeSummary(std::move(businessId));
    }

    QCoro::Task<rt::List> loadSalesForBusinessDate(QString businessId, QDate date, QString timeZone) override {
        return repository()->loadSalesForBusinessDate(std::move(businessId), reportDate(date), std::move(timeZone));
    }

    QCoro::Task<rt::List> loadExpensesForBusinessDate(QString businessId, QDate date, QString timeZone) override {
        return repository()->loadExpensesForBusinessDate(std::move(businessId), reportDate(date),
                                                         std::move(timeZone));
    }

    QCoro::Task<rt::List> loadOwnerWithdrawalsForBusinessDate(QString businessId, QDate date,
                                                              QString timeZone) override {
        return repository()->loadOwnerWithdrawalsForBusinessDate(std::move(businessId), reportDate(date),
                                                                 std::move(timeZone));
    }

private:
    // The signed-in owner's cloud repository; throws without one.
    std::shared_ptr<firebase::FirestoreBusinessRepository> repository() const {
        std::shared_ptr<firebase::FirestoreBusinessRepository> repository = _cloud.repository();
        if (!repository) noRepository();
        return repository;
    }

    firebase::CloudConnection& _cloud;
    firebase::OlderPages& _olderPages;
};

BackofficeFeature::BackofficeFeature(SharedServices services, Setup setup, QObject* parent)
    : QObject(parent), _services(std::move(services)) {
    const OperationServices operations = OperationServices::of(_services);
    _cloudReads = std::make_unique<CloudReads>(_services.cloud, setup.olderPages);
    _reports = std::make_unique<BusinessReports>(operations, _services.syncStatus, _services.cloud, *_cloudReads);
    _expenses = std::make_unique<ExpenseBook>(operations);
    _suppliers = std::make_unique<SupplierDirectory>(operations, setup.catalogView);
    _orders = std::make_unique<PurchaseOrders>(operations);
    _receiving = std::make_unique<PurchaseReceiving>(operations, setup.inventoryCommands, *_orders);
}

BackofficeFeature::~BackofficeFeature() = default;

const BusinessWorkspace* BackofficeFeature::activeBusiness() const { return _services.workspaces.activeBusiness(); }

QString BackofficeFeature::money(double amount, int decimals) const {
    const BusinessWorkspace* business = activeBusiness();
    return business ? business_reports::formatCurrency(*business, amount, decimals)
                    : business_reports::formatCurrency(BusinessWorkspace{}, amount, decimals);
}

}  // namespace quorvel_app::backoffice
