/*
 * Connects sale sessions, checkout, returns, inventory commands, stock counts and spa appointments
 * to the home page state, each through a host of its own. The hosts work through `_home`: they
 * read the session and the workspaces, make edits there, pass saves to the persistence, and report
 * to the screen by signals or notifier messages. Editing and saving are separate methods, so an
 * operation that changes records in memory also has to ask for the save. Workspaces, session and
 * notifier are shared, so what one host edits is what the others read next.
 */
#include "app/shell/home/operation_hosts.h"

#include "app/firebase/firestore_business_repository.h"
#include "app/model/currency_text.h"
#include "app/pos/receipt_printing.h"
#include "app/shell/home/stallwick_home_page_state.h"
#include "app/ui_kit/dialog_awaiter.h"

namespace stallwick_app {

namespace {

// Turns a plain number of milliseconds into the notifier's type: 4000 becomes 4000 ms. An absent
// value stays absent, and 0 is passed on as 0 ms, not treated as absent.
std::optional<std::chrono::milliseconds> duration(std::optional<int> ms) {
    if (!ms) return std::nullopt;
    return std::chrono::milliseconds(*ms);
}

}  // namespace

// --- sale sessions ---

const BusinessWorkspace* SaleSessionsHostImpl::activeBusiness() const { return _home.workspaces().activeBusiness(); }
void SaleSessionsHostImpl::showCashSaleMessage(const QString& text) { _home.notifier().showCashSaleMessage(text); }
// The transaction window is not touched from here: this and the next three methods emit signals of
// the home state. Without a connected receiver they do nothing, and the sale session gets no
// answer either way.
void SaleSessionsHostImpl::openExternalCashSaleWindow() { emit _home.transactionWindowOpenRequested(); }
void SaleSessionsHostImpl::syncCashSalePopupSnapshot() { emit _home.transactionWindowSnapshotRequested(); }
void SaleSessionsHostImpl::syncCashSaleSnapshot() { emit _home.transactionWindowSaleChanged(); }
void SaleSessionsHostImpl::hideCashSaleWindow() { emit _home.transactionWindowHideRequested(); }
// Checkout and returns emit this same signal for their own state, so a receiver cannot tell from
// it which of the three changed and has to read again what it shows.
void SaleSessionsHostImpl::saleStateChanged() { emit _home.saleSessionsChanged(); }

// --- checkout ---

const BusinessWorkspace* CheckoutHostImpl::businessById(const QString& businessId) const {
    return _home.workspaces().businessById(businessId);
}
// `kinds` names the sorts of records that `change` touches, and the result of the edit is handed
// back as it is. Nothing is saved by this method itself.
bool CheckoutHostImpl::editBusiness(const QString& businessId, RecordKinds kinds,
                                    const std::function<void(BusinessWorkspace&)>& change) {
    return _home.workspaces().edit(businessId, kinds, change);
}

std::optional<CheckoutUser> CheckoutHostImpl::signedInUser() const {
    const StaffAccess* access = _home.session().staffAccess();
    // Signed out there is no access record, so checkout gets no user at all instead of one with
    // empty ids.
    if (!access) return std::nullopt;
    return CheckoutUser{access->userId, access->ownerId};
}

QString CheckoutHostImpl::cashierName() const { return _home.session().cashierName(); }
QString CheckoutHostImpl::printerLabel() const { return _home.receiptPrinting().printerNameText(); }
QString CheckoutHostImpl::settingsCurrency() const { return _home.displayCurrency(); }
bool CheckoutHostImpl::isOffline() const { return _home.syncStatus().isOffline(); }

// Returned by value: the list shares its data until one side changes it, so changes made to this
// copy do not reach the home state.
QList<BusinessWorkspace> CheckoutHostImpl::workspaces() const { return _home.workspaces().businesses(); }

// True from the start of a local save until one succeeds with no other still running. A failed
// save leaves it true, so it also means that a save is still owed.
bool CheckoutHostImpl::hasPendingWorkspaceSave() const {
    return _home.syncStatus().counters().hasPendingLocalPersist;
}
bool CheckoutHostImpl::canUseCloudPersistence() const { return _home._canUseCloudPersistence(); }
// Only asks for a cycle: there is no task to wait for and no result, so checkout cannot learn here
// whether the sync worked.
void CheckoutHostImpl::retryPendingWorkspaceSync() { _home.requestSyncCycle(); }
void CheckoutHostImpl::registerPendingCheckout(const rt::List& auditEntries, const QString& businessId,
                                               const rt::List& products, const rt::Map& sale) {
    // Without a repository the registration is skipped silently. It is looked up at each call, so
    // checkout need not know whether there is one.
    if (const auto& repository = _home.businessRepository())
        repository->registerPendingCheckout(auditEntries, businessId, products, sale);
}

// Kept as the last receipt, so that it can be printed after checkout has let go of it.
void CheckoutHostImpl::receiptIssued(const ReceiptData& receipt) { _home.receiptPrinting().setLastReceipt(receipt); }
void CheckoutHostImpl::showCashSaleMessage(const QString& text) { _home.notifier().showCashSaleMessage(text); }

void CheckoutHostImpl::showFloatingMessage(const QString& text, bool printAction, std::optional<int> durationMs) {
    ui_kit::MessageOptions options{.duration = duration(durationMs)};
    if (printAction) {
        options.actionLabel = QStringLiteral("Print");
        // Runs when the user presses Print, possibly long after this call. It captures the home
        // state and not this host, so it does not depend on the host still being there. No receipt
        // is handed over: what gets printed is settled at the press, not when the message appears.
        options.action = [&home = _home] { home.printLastReceipt(); };
    }
    _home.notifier().showCashSaleMessage(text, options);
}

// Not a coroutine itself: the receipt is moved on and the printing task is returned directly, so
// the host is not used again once this call has returned.
QCoro::Task<> CheckoutHostImpl::printReceipt(ReceiptData receipt) {
    return _home.receiptPrinting()._printReceipt(std::move(receipt));
}

void CheckoutHostImpl::checkoutStateChanged() { emit _home.saleSessionsChanged(); }

// --- returns ---

const BusinessWorkspace* SaleReturnsHostImpl::activeBusiness() const { return _home.workspaces().activeBusiness(); }
bool SaleReturnsHostImpl::editBusiness(const QString& businessId, RecordKinds kinds,
                                       const std::function<void(BusinessWorkspace&)>& change) {
    return _home.workspaces().edit(businessId, kinds, change);
}
bool SaleReturnsHostImpl::signedInIsOwner() const {
    // Signed out (the demo workspaces) the whole menu is open, returns too.
    const StaffAccess* access = _home.session().staffAccess();
    return !access || access->isOwner;
}
// No value means signed out, which the caller can tell apart from a user whose name is empty.
std::optional<QString> SaleReturnsHostImpl::staffAccessName() const {
    const StaffAccess* access = _home.session().staffAccess();
    if (!access) return std::nullopt;
    return access->name;
}
QString SaleReturnsHostImpl::cashierName() const { return _home.session().cashierName(); }
QString SaleReturnsHostImpl::formatCurrency(double amount) const { return _home._formatCurrency(amount); }

// The active business is read when the save is requested and its id is passed by value, so
// switching workspaces during the save does not redirect the record. The delete argument is left
// at its default of false: through this host a record is written, never deleted.
QCoro::Task<bool> SaleReturnsHostImpl::persistBusinessChildOrNotify(QString field, rt::Map record) {
    return _home.persistence().persistBusinessChildOrNotify(_home.workspaces().activeBusinessId(), std::move(field),
                                                            std::move(record));
}

QCoro::Task<bool> SaleReturnsHostImpl::queueInventoryCommand(rt::List changes, QList<Product> products, QString reason,
                                                             QString type, InventoryCommandExtras extras) {
    return _home.inventoryCommands()._queueInventoryCommand(std::move(changes), std::move(products),
                                                            std::move(reason), std::move(type), std::move(extras));
}

void SaleReturnsHostImpl::showMessage(const QString& text, std::optional<int> durationMs) {
    _home.notifier().showMessage(text, {.duration = duration(durationMs)});
}
void SaleReturnsHostImpl::returnsStateChanged() { emit _home.saleSessionsChanged(); }

// --- inventory commands ---

std::optional<QString> InventoryCommandHostImpl::signedInUserId() const { return _home.session().signedInUserId(); }
// Goes through the active business and gives an empty id when there is none, so callers have to
// expect an empty id.
QString InventoryCommandHostImpl::activeBusinessId() const {
    const BusinessWorkspace* business = _home.workspaces().activeBusiness();
    return business ? business->id : QString();
}
InventoryCommandOutbox& InventoryCommandHostImpl::inventoryCommandOutbox() { return _home.inventoryCommandOutbox(); }
// Like the two registrations below, this does nothing when there is no repository, and the caller
// is not told.
void InventoryCommandHostImpl::registerPendingInventoryProducts(const QString& businessId, const rt::List& products) {
    if (const auto& repository = _home.businessRepository())
        repository->registerPendingInventoryProducts(businessId, products);
}
void InventoryCommandHostImpl::registerPendingInventoryAuditEntries(const QString& businessId,
                                                                   const rt::List& entries) {
    if (const auto& repository = _home.businessRepository())
        repository->registerPendingInventoryAuditEntries(businessId, entries);
}
void InventoryCommandHostImpl::registerPendingInventoryDocument(const QString& businessId, const QString& field,
                                                               const rt::Map& record) {
    if (const auto& repository = _home.businessRepository())
        repository->registerPendingInventoryDocument(businessId, field, record);
}
// Saves whole workspaces, not a single record. On failure the persistence has already shown its
// message, so false needs no second one for the save.
QCoro::Task<bool> InventoryCommandHostImpl::persistBusinessesOrNotify() {
    return _home.persistence().persistBusinessesOrNotify();
}
void InventoryCommandHostImpl::showInventoryCommandError(const QString& text) {
    _home.notifier().showMessage(text);
}

// --- stock counts ---

QList<Product> StockCountsHostImpl::products() const {
    const BusinessWorkspace* business = _home.workspaces().activeBusiness();
    // With no active business the list is empty, not an error. It is a copy in any case: stock
    // changes go through the edit methods below.
    return business ? business->products : QList<Product>();
}
QList<StockCount> StockCountsHostImpl::stockCounts() const {
    const BusinessWorkspace* business = _home.workspaces().activeBusiness();
    return business ? business->stockCounts() : QList<StockCount>();
}
const StaffAccess* StockCountsHostImpl::staffAccess() const { return _home.session().staffAccess(); }
QString StockCountsHostImpl::activeWorkspaceRoleLabel() const {
    const BusinessWorkspace* business = _home.workspaces().activeBusiness();
    return business ? business->roleLabel : QString();
}
QString StockCountsHostImpl::cashierName() const { return _home.session().cashierName(); }

// New counts go in front, so the list runs from the latest inserted to the oldest. This changes
// the workspace only; the save is a separate call.
void StockCountsHostImpl::insertStockCount(const StockCount& count) {
    _home.workspaces().editActive(RecordKind::stockCounts,
                                  [&](BusinessWorkspace& business) { business.stockCounts().prepend(count); });
}

// Puts an approval into the active workspace: new stock, the approved count and its audit entries.
// All three kinds go into one edit, so the workspace is not left between edits with new stock but
// an unapproved count.
void StockCountsHostImpl::applyStockCountApproval(const QList<Product>& changedProducts,
                                                  const StockCount& approvedCount,
                                                  const QList<InventoryAuditEntry>& auditEntries) {
    const RecordKinds kinds = RecordKind::stock | RecordKind::stockCounts | RecordKind::auditLog;
    _home.workspaces().editActive(kinds, [&](BusinessWorkspace& business) {
        for (const Product& changed : changedProducts) {
            for (Product& product : business.products) {
                // Matches by product code and replaces the whole product, not just its quantity.
                // With A at 10 and B at 3, a changed A at 7 gives A at 7 and leaves B alone. A
                // changed product whose code is not in the list is skipped, not added.
                if (product.productCode == changed.productCode) product = changed;
            }
        }
        for (StockCount& count : business.stockCounts()) {
            if (count.id == approvedCount.id) count = approvedCount;
        }
        // The new entries go in front in their given order: n1, n2 before an existing o1 gives n1,
        // n2, o1.
        business.auditLog = auditEntries + business.auditLog;
    });
}

// Undoes applyStockCountApproval() with the same three kinds in one edit. The caller has to keep
// the products and the count as they were before the approval, since nothing here remembers them.
void StockCountsHostImpl::revertStockCountApproval(const QList<Product>& restoredProducts,
                                                   const QList<InventoryAuditEntry>& removedEntries,
                                                   const std::optional<StockCount>& restoredCount) {
    const RecordKinds kinds = RecordKind::stock | RecordKind::stockCounts | RecordKind::auditLog;
    _home.workspaces().editActive(kinds, [&](BusinessWorkspace& business) {
        for (const Product& restored : restoredProducts) {
            for (Product& product : business.products) {
                // The earlier product replaces the current one whole, so every field goes back and
                // not only the stock.
                if (product.productCode == restored.productCode) product = restored;
            }
        }
        // Entries are found by equality and not by their place at the front, so others added since
        // the approval stay, wherever the removed ones now sit.
        business.auditLog.removeIf([&](const InventoryAuditEntry& entry) { return removedEntries.contains(entry); });
        // Without an earlier count the stock and the audit log are still put back, while the count
        // in the list stays as it is.
        if (restoredCount) {
            for (StockCount& count : business.stockCounts()) {
                if (count.id == restoredCount->id) count = *restoredCount;
            }
        }
    });
}

// The persistence tells the user about a failed save itself; the result is there for the caller to
// decide whether the change in memory may stand.
QCoro::Task<bool> StockCountsHostImpl::persistBusinessChildOrNotify(QString field, rt::Map record) {
    return _home.persistence().persistBusinessChildOrNotify(_home.workspaces().activeBusinessId(), std::move(field),
                                                            std::move(record));
}
QCoro::Task<bool> StockCountsHostImpl::persistBusinessesOrNotify() {
    return _home.persistence().persistBusinessesOrNotify();
}
// The task ends with the user's answer, so whoever awaits it must expect products and counts to
// have changed while the dialog was open.
QCoro::Task<bool> StockCountsHostImpl::confirm(QString title, QString text, QString confirmLabel) {
    return ui_kit::confirm(_home.dialogParent(), {.title = title, .text = text, .confirmLabel = confirmLabel});
}
void StockCountsHostImpl::showMessage(const QString& text) { _home.notifier().showMessage(text); }

// --- spa ---

const BusinessWorkspace* SpaAppointmentsHostImpl::activeBusiness() const { return _home.workspaces().activeBusiness(); }
bool SpaAppointmentsHostImpl::editBusiness(const QString& businessId, RecordKinds kinds,
                                           const std::function<void(BusinessWorkspace&)>& change) {
    return _home.workspaces().edit(businessId, kinds, change);
}
// The caller names the business here, unlike in returns and stock counts, which use the active
// one. An appointment can so be saved to its own business after the user has switched to another,
// and it can be deleted as well.
QCoro::Task<bool> SpaAppointmentsHostImpl::persistBusinessChildOrNotify(QString businessId, QString field,
                                                                        rt::Map value, bool deleteRecord) {
    return _home.persistence().persistBusinessChildOrNotify(std::move(businessId), std::move(field), std::move(value),
                                                            deleteRecord);
}
void SpaAppointmentsHostImpl::showMessage(const QString& text, std::optional<int> durationMs) {
    _home.notifier().showMessage(text, {.duration = duration(durationMs)});
}
// Books an appointment as a service sale through the checkout. Only the customer's name is taken
// from the appointment; the service name and the amount are the caller's and go in unchanged. The
// parameters are held by value, so they last through the wait.
QCoro::Task<bool> SpaAppointmentsHostImpl::recordCheckoutSale(QString businessId, SpaAppointment appointment, QString serviceName,
                                                              double amount) {
    auto record = _home.checkout().recordServiceSale(ServiceSale{.businessId = businessId,
                                                                 .customerName = appointment.customerName,
                                                                 .serviceName = serviceName,
                                                                 .amount = amount});
    const std::optional<QString> reference = co_await std::move(record);
    // A reference means that the sale was recorded. The caller learns only whether there was one;
    // the reference itself is dropped here.
    co_return reference.has_value();
}

}  // namespace stallwick_app
