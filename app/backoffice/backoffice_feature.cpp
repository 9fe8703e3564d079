#include "app/backoffice/backoffice_feature.h"

#include "app/firebase/firestore_business_repository.h"
#include "app/firebase/older_pages.h"
#include "app/model/business_time.h"
#include "app/firebase/cloud_connection.h"
#include "app/inventory/inventory_commands.h"
#include "app/shell/home/session_state.h"
#include "app/shell/home/workspace_persistence.h"
#include "app/shell/home/workspaces_state.h"
#include "app/shell/home/sync_status.h"
#include "app/model/notifier.h"
#include "platform/runtime/async.h"
#include "platform/runtime/errors.h"

namespace stallwick_app::backoffice {

namespace {
// Signed out or without a cloud the reports' cloud reads fail as a cloud
// that cannot be reached; the reports then use what this device holds.
[[noreturn]] void noRepository() { throw rt::StateError(QStringLiteral("The cloud repository is not available.")); }

// The repository reads a business date from a value's own year, month and day.
rt::DateTime reportDate(const QDate& date) { return rt::DateTime::fromUtcFields(date.year(), date.month(), date.day(), 0, 0); }
}  // namespace

BackofficeFeature::BackofficeFeature(SharedServices services, Setup setup, QObject* parent)
    : QObject(parent), _services(std::move(services)), _olderPages(setup.olderPages) {
    rt::Clock& c = clock();
    stallwick_app::Notifier& notifier = _services.notifier;
    _reports = std::make_unique<BusinessReports>(*this, c);
    _expenses = std::make_unique<ExpenseBook>(*this, notifier, c);
    _suppliers = std::make_unique<SupplierDirectory>(*this, notifier, c);
    _orders = std::make_unique<PurchaseOrders>(*this, notifier, c);
    _receiving = std::make_unique<PurchaseReceiving>(*this, notifier, setup.inventoryCommands, *_orders, c);
}

BackofficeFeature::~BackofficeFeature() = default;

rt::Clock& BackofficeFeature::clock() { return _services.clock; }

QString BackofficeFeature::money(double amount, int decimals) const {
    const BusinessWorkspace* business = activeBusiness();
    return business ? business_reports::formatCurrency(*business, amount, decimals)
                    : business_reports::formatCurrency(BusinessWorkspace{}, amount, decimals);
}

const BusinessWorkspace* BackofficeFeature::activeBusiness() const { return _services.workspaces.activeBusiness(); }

bool BackofficeFeature::editBusiness(const QString& businessId, RecordKinds kinds,
                                      const std::function<void(BusinessWorkspace&)>& change) {
    return _services.workspaces.edit(businessId, kinds, change);
}

bool BackofficeFeature::isShown() const { return _services.session.isSignedIn(); }

std::optional<QString> BackofficeFeature::signedInUserId() const { return _services.session.signedInUserId(); }

QString BackofficeFeature::staffName() const {
    const accounts::StaffAccess* access = _services.session.staffAccess();
    return access ? access->name : QString();
}

QString BackofficeFeature::cashierName() const { return _services.session.cashierName(); }

QCoro::Task<bool> BackofficeFeature::persistBusinessChildOrNotify(QString businessId, QString field, rt::Map record,
                                                                  bool remove) {
    return _services.persistence.persistBusinessChildOrNotify(std::move(businessId), std::move(field),
                                                             std::move(record), remove);
}

void BackofficeFeature::queueBusinessPersist() {
    rt::startDetached(
        [](WorkspacePersistence& persistence) -> QCoro::Task<> { co_await persistence.persistBusinessesOrNotify(); }(
            _services.persistence),
        QStringLiteral("save the workspaces"));
}

bool BackofficeFeature::canUseCloudPersistence() const { return _services.cloud.canUse(); }

QSet<QString> BackofficeFeature::unconfirmedSaleIds() const { return _services.syncStatus.unconfirmedSaleIds(); }

QSet<QString> BackofficeFeature::needsReviewSaleIds() const { return _services.syncStatus.needsReviewSaleIds(); }

QSet<QString> BackofficeFeature::sharedSaleIdentities() const { return _services.syncStatus.sharedSaleIdentities(); }

std::optional<rt::Map> BackofficeFeature::dailySummary(const QString& businessId) const {
    const rt::Map* summary = _services.syncStatus.dailySummary(businessId);
    return summary ? std::optional<rt::Map>(*summary) : std::nullopt;
}

QCoro::Task<int> BackofficeFeature::recoverMissingLocalSales(QList<SaleRecord> cloudSales,
                                                              QList<SaleRecord> localSales) {
    return _olderPages.recoverMissingLocalSales(std::move(cloudSales), std::move(localSales));
}

std::shared_ptr<firebase::FirestoreBusinessRepository> BackofficeFeature::repository() const {
    std::shared_ptr<firebase::FirestoreBusinessRepository> repository = _services.cloud.repository();
    if (!repository) noRepository();
    return repository;
}

QCoro::Task<rt::List> BackofficeFeature::loadDailySummaries(QString businessId, QDate first, QDate last,
                                                             QString timeZone) {
    // The repository takes an instant inside each end day of the range.
    const rt::DateTime start = business_time::businessDayUtcRange(first, timeZone).start;
    const rt::DateTime end = business_time::businessDayUtcRange(last, timeZone).start;
    return repository()->loadDailySummaries(std::move(businessId), end, start, std::move(timeZone));
}

QCoro::Task<std::optional<rt::Map>> BackofficeFeature::loadLifetimeSummary(QString businessId) {
    return repository()->loadLifetimeSummary(std::move(businessId));
}

QCoro::Task<rt::List> BackofficeFeature::loadSalesForBusinessDate(QString businessId, QDate date, QString timeZone) {
    return repository()->loadSalesForBusinessDate(std::move(businessId), reportDate(date), std::move(timeZone));
}

QCoro::Task<rt::List> BackofficeFeature::loadExpensesForBusinessDate(QString businessId, QDate date,
                                                                      QString timeZone) {
    return repository()->loadExpensesForBusinessDate(std::move(businessId), reportDate(date), std::move(timeZone));
}

QCoro::Task<rt::List> BackofficeFeature::loadOwnerWithdrawalsForBusinessDate(QString businessId, QDate date,
                                                                              QString timeZone) {
    return repository()->loadOwnerWithdrawalsForBusinessDate(std::move(businessId), reportDate(date),
                                                             std::move(timeZone));
}

}  // namespace stallwick_app::backoffice
