/*
 * Gives the back-office parts (reports, expenses, suppliers, purchase orders and receiving) one
 * object through which they reach the workspaces, the session, messages, sync state and the cloud.
 * The home page state owns the object: `of` finds it among the home's children or creates it on
 * first use. Local questions are answered straight from the page context. Cloud reads go through
 * `repository`, which throws when there is no repository, so a caller has to be ready for a
 * failure as well as a result.
 */
#include "app/backoffice/ui/backoffice_services.h"

#include "app/firebase/firestore_business_repository.h"
#include "app/firebase/older_pages.h"
#include "app/model/business_time.h"
#include "app/shell/home/stallwick_home_page_state.h"
#include "app/shell/home/sync_status.h"
#include "app/ui_kit/notifier.h"
#include "platform/runtime/async.h"
#include "platform/runtime/errors.h"

namespace stallwick_app {

namespace {
// Both the lookup in `of` and the constructor use this name; if they differed, each call of `of`
// would build another object.
const QString kObjectName = QStringLiteral("backofficeServices");

// Signed out or without a cloud the reports' cloud reads fail as a cloud
// that cannot be reached; the reports then use what this device holds.
[[noreturn]] void noRepository() { throw rt::StateError(QStringLiteral("The cloud repository is not available.")); }

// The repository reads a business date from a value's own year, month and day.
rt::DateTime reportDate(const QDate& date) { return rt::DateTime::fromUtcFields(date.year(), date.month(), date.day(), 0, 0); }
}  // namespace

// Looks among the home's direct children for the named object and otherwise creates it. The bare
// `new` does not leak, because the constructor passes the home as QObject parent. The context of
// the first call is the one kept, so it has to live as long as the object does.
BackofficeServices& BackofficeServices::of(PageContext& context) {
    if (auto* existing = context.home.findChild<BackofficeServices*>(kObjectName, Qt::FindDirectChildrenOnly))
        return *existing;
    return *new BackofficeServices(context);
}

// `_context` is set in the initializer list, so `clock()` already works in the body. The parts
// receive `*this` while it is still being built, and `_orders` has to exist before `_receiving`,
// which is given a reference to it.
BackofficeServices::BackofficeServices(PageContext& context) : QObject(&context.home), _context(context) {
    setObjectName(kObjectName);
    rt::Clock& c = clock();
    _reports = std::make_unique<BusinessReports>(*this, c);
    _expenses = std::make_unique<ExpenseBook>(*this, c);
    _suppliers = std::make_unique<SupplierDirectory>(*this, c);
    _orders = std::make_unique<PurchaseOrders>(*this, c);
    _receiving = std::make_unique<PurchaseReceiving>(*this, _context.home.inventoryCommands(), *_orders, c);
}

// Defaulted in this file, where the types of the parts built with make_unique are complete.
BackofficeServices::~BackofficeServices() = default;

rt::Clock& BackofficeServices::clock() { return _context.home.clock(); }

// Without an active business the amount is formatted with the settings of a default-constructed
// workspace, so callers get a text in either case and need no check of their own.
QString BackofficeServices::money(double amount, int decimals) const {
    const BusinessWorkspace* business = activeBusiness();
    return business ? business_reports::formatCurrency(*business, amount, decimals)
                    : business_reports::formatCurrency(BusinessWorkspace{}, amount, decimals);
}

const BusinessWorkspace* BackofficeServices::activeBusiness() const { return _context.workspaces.activeBusiness(); }

bool BackofficeServices::editBusiness(const QString& businessId, RecordKinds kinds,
                                      const std::function<void(BusinessWorkspace&)>& change) {
    return _context.workspaces.edit(businessId, kinds, change);
}

bool BackofficeServices::isShown() const { return _context.session.isSignedIn(); }

std::optional<QString> BackofficeServices::signedInUserId() const { return _context.session.signedInUserId(); }

QString BackofficeServices::staffName() const {
    const StaffAccess* access = _context.session.staffAccess();
    return access ? access->name : QString();
}

QString BackofficeServices::cashierName() const { return _context.session.cashierName(); }

QCoro::Task<bool> BackofficeServices::persistBusinessChildOrNotify(QString businessId, QString field, rt::Map record,
                                                                  bool remove) {
    return _context.persistence.persistBusinessChildOrNotify(std::move(businessId), std::move(field),
                                                             std::move(record), remove);
}

// Starts the save and returns without waiting for it. The lambda takes the persistence as a
// parameter because the lambda object is gone after this statement: a capture would dangle at the
// first suspension, while a parameter lives in the coroutine frame. It is still a reference, so
// the persistence must outlive the save.
void BackofficeServices::queueBusinessPersist() {
    rt::startDetached(
        [](WorkspacePersistence& persistence) -> QCoro::Task<> { co_await persistence.persistBusinessesOrNotify(); }(
            _context.persistence),
        QStringLiteral("save the workspaces"));
}

void BackofficeServices::showMessage(const QString& text, std::optional<int> durationMs) {
    ui_kit::MessageOptions options;
    // Without a duration the default of MessageOptions stays in force.
    if (durationMs) options.duration = std::chrono::milliseconds(*durationMs);
    _context.notifier.showMessage(text, options);
}

bool BackofficeServices::canUseCloudPersistence() const { return _context.home._canUseCloudPersistence(); }

QSet<QString> BackofficeServices::unconfirmedSaleIds() const { return _context.syncStatus.unconfirmedSaleIds(); }

QSet<QString> BackofficeServices::needsReviewSaleIds() const { return _context.syncStatus.needsReviewSaleIds(); }

QSet<QString> BackofficeServices::sharedSaleIdentities() const { return _context.syncStatus.sharedSaleIdentities(); }

// Turns the pointer from the sync status into a value of the caller's own; a null pointer, meaning
// no summary for this business, becomes nullopt.
std::optional<rt::Map> BackofficeServices::dailySummary(const QString& businessId) const {
    const rt::Map* summary = _context.syncStatus.dailySummary(businessId);
    return summary ? std::optional<rt::Map>(*summary) : std::nullopt;
}

QCoro::Task<int> BackofficeServices::recoverMissingLocalSales(QList<SaleRecord> cloudSales,
                                                              QList<SaleRecord> localSales) {
    return _context.home.olderPages().recoverMissingLocalSales(std::move(cloudSales), std::move(localSales));
}

// Returns a usable pointer or throws, so the loaders below call through it unchecked. They are
// plain functions without co_await, so the error leaves the call itself, before there is a task to
// await.
std::shared_ptr<FirestoreBusinessRepository> BackofficeServices::repository() const {
    std::shared_ptr<FirestoreBusinessRepository> repository = _context.home.businessRepository();
    if (!repository) noRepository();
    return repository;
}

QCoro::Task<rt::List> BackofficeServices::loadDailySummaries(QString businessId, QDate first, QDate last,
                                                             QString timeZone) {
    // The repository takes an instant inside each end day of the range.
    const rt::DateTime start = business_time::businessDayUtcRange(first, timeZone).start;
    // The start of the last day, not its end, keeps this instant inside that day. For a single-day
    // report `first` equals `last` and both instants are the same.
    const rt::DateTime end = business_time::businessDayUtcRange(last, timeZone).start;
    return repository()->loadDailySummaries(std::move(businessId), end, start, std::move(timeZone));
}

QCoro::Task<std::optional<rt::Map>> BackofficeServices::loadLifetimeSummary(QString businessId) {
    return repository()->loadLifetimeSummary(std::move(businessId));
}

QCoro::Task<rt::List> BackofficeServices::loadSalesForBusinessDate(QString businessId, QDate date, QString timeZone) {
    return repository()->loadSalesForBusinessDate(std::move(businessId), reportDate(date), std::move(timeZone));
}

QCoro::Task<rt::List> BackofficeServices::loadExpensesForBusinessDate(QString businessId, QDate date,
                                                                      QString timeZone) {
    return repository()->loadExpensesForBusinessDate(std::move(businessId), reportDate(date), std::move(timeZone));
}

QCoro::Task<rt::List> BackofficeServices::loadOwnerWithdrawalsForBusinessDate(QString businessId, QDate date,
                                                                              QString timeZone) {
    return repository()->loadOwnerWithdrawalsForBusinessDate(std::move(businessId), reportDate(date),
                                                             std::move(timeZone));
}

}  // namespace stallwick_app
