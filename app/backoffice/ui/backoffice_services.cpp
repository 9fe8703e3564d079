#include "app/backoffice/ui/backoffice_services.h"

#include "app/shell/home/stallwick_home_page_state.h"
#include "app/ui_kit/notifier.h"
#include "platform/runtime/async.h"
#include "platform/runtime/errors.h"

namespace stallwick_app {

namespace {
const QString kObjectName = QStringLiteral("backofficeServices");

// The cloud reads of the reports go through the cloud repository of the sync;
// until the home state offers one they answer as a cloud that cannot be reached.
[[noreturn]] void noRepository() { throw rt::StateError(QStringLiteral("The cloud repository is not available.")); }
}  // namespace

BackofficeServices& BackofficeServices::of(PageContext& context) {
    if (auto* existing = context.home.findChild<BackofficeServices*>(kObjectName, Qt::FindDirectChildrenOnly))
        return *existing;
    return *new BackofficeServices(context);
}

BackofficeServices::BackofficeServices(PageContext& context) : QObject(&context.home), _context(context) {
    setObjectName(kObjectName);
    rt::Clock& c = clock();
    _reports = std::make_unique<BusinessReports>(*this, c);
    _expenses = std::make_unique<ExpenseBook>(*this, c);
    _suppliers = std::make_unique<SupplierDirectory>(*this, c);
    _orders = std::make_unique<PurchaseOrders>(*this, c);
    _receiving = std::make_unique<PurchaseReceiving>(*this, _context.home.inventoryCommands(), *_orders, c);
}

BackofficeServices::~BackofficeServices() = default;

rt::Clock& BackofficeServices::clock() { return _context.home.clock(); }

QString BackofficeServices::money(double amount, int decimals) const {
    const BusinessWorkspace* business = activeBusiness();
    return business ? business_reports::formatCurrency(*business, amount, decimals)
                    : business_reports::formatCurrency(BusinessWorkspace{}, amount, decimals);
}

const BusinessWorkspace* BackofficeServices::activeBusiness() const { return _context.workspaces.activeBusiness(); }

bool BackofficeServices::mutate(const QString& businessId, const std::function<void(BusinessWorkspace&)>& change) {
    return _context.workspaces.mutate(businessId, change);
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

void BackofficeServices::queueBusinessPersist() {
    rt::startDetached(
        [](WorkspacePersistence& persistence) -> QCoro::Task<> { co_await persistence.persistBusinessesOrNotify(); }(
            _context.persistence),
        QStringLiteral("save the workspaces"));
}

void BackofficeServices::showMessage(const QString& text, std::optional<int> durationMs) {
    ui_kit::MessageOptions options;
    if (durationMs) options.duration = std::chrono::milliseconds(*durationMs);
    _context.notifier.showMessage(text, options);
}

bool BackofficeServices::canUseCloudPersistence() const { return _context.home._canUseCloudPersistence(); }

QCoro::Task<int> BackofficeServices::recoverMissingLocalSales(QList<SaleRecord>, QList<SaleRecord>) { co_return 0; }

QCoro::Task<rt::List> BackofficeServices::loadDailySummaries(QString, QDate, QDate, QString) {
    noRepository();
    co_return rt::List();
}
QCoro::Task<std::optional<rt::Map>> BackofficeServices::loadLifetimeSummary(QString) {
    noRepository();
    co_return std::nullopt;
}
QCoro::Task<rt::List> BackofficeServices::loadSalesForBusinessDate(QString, QDate, QString) {
    noRepository();
    co_return rt::List();
}
QCoro::Task<rt::List> BackofficeServices::loadExpensesForBusinessDate(QString, QDate, QString) {
    noRepository();
    co_return rt::List();
}
QCoro::Task<rt::List> BackofficeServices::loadOwnerWithdrawalsForBusinessDate(QString, QDate, QString) {
    noRepository();
    co_return rt::List();
}

}  // namespace stallwick_app
