#include "app/pos/point_of_sale.h"

#include "app/model/currency_text.h"
#include "app/pos/credit_payments.h"
#include "app/pos/customers.h"
#include "app/pos/transaction_window_messages.h"
#include "app/shell/home/session_state.h"
#include "app/shell/home/sync_status.h"
#include "app/shell/home/workspace_persistence.h"
#include "app/shell/home/workspaces_state.h"
#include "app/ui_kit/notifier.h"
#include "platform/runtime/async.h"

namespace stallwick_app {

namespace twm = transaction_window_messages;

PointOfSale::PointOfSale(Dependencies dependencies, QObject* parent)
    : QObject(parent),
      _d(std::move(dependencies)),
      _sessions(*this, _d.clock),
      _checkout(*this, _sessions, _d.saleOutbox, _d.cache, _d.clock, _d.random),
      _returns(*this, _d.clock),
      _printing(_d.printing, _d.receiptFontFile,
                ReceiptPrinting::Hooks{
                    .showMessage =
                        [this](const QString& text, std::optional<std::chrono::milliseconds> duration) {
                            _d.notifier.showMessage(text, {.duration = duration});
                        },
                    .isMounted = [] { return true; },
                    .stateChanged = [this] { emit salesStateChanged(); },
                    .activeBusiness = [this] { return activeBusiness(); },
                    .queueBusinessPersist =
                        [this] {
                            rt::startDetached(
                                [](WorkspacePersistence& persistence) -> QCoro::Task<> {
                                    co_await persistence.persistBusinessesOrNotify();
                                }(_d.persistence),
                                QStringLiteral("save the printer settings"));
                        },
                    .isSyncingBusinessProfile = [] { return false; },
                }) {
    // Another business: its own active sale is what the window now shows.
    connect(&_d.workspaces, &WorkspacesState::activeBusinessChanged, this, [this] {
        if (_d.workspaces.activeBusiness() == nullptr) return;
        _sessions._loadActiveSaleSessionDetails();
        // A window still open shows the new business's sale at once, so no
        // edit meant for the old one is applied to it; a hidden window gets
        // its snapshot when it opens.
        if (_sessions.cashSaleWindowVisible()) syncCashSalePopupSnapshot();
        emit saleStateChanged();
        emit salesStateChanged();
    });
}

PointOfSale::~PointOfSale() = default;

// --- hosts ---

const BusinessWorkspace* PointOfSale::activeBusiness() const { return _d.workspaces.activeBusiness(); }

BusinessWorkspace* PointOfSale::activeBusiness() {
    // The operations change the active workspace in place and then say so
    // through businessTouched, which the workspace's listeners hear.
    return const_cast<BusinessWorkspace*>(_d.workspaces.activeBusiness());
}

BusinessWorkspace* PointOfSale::businessById(const QString& businessId) {
    return const_cast<BusinessWorkspace*>(_d.workspaces.businessById(businessId));
}

void PointOfSale::businessTouched(const QString& businessId) {
    _d.workspaces.mutate(businessId, [](BusinessWorkspace&) {});
}

void PointOfSale::showCashSaleMessage(const QString& text) {
    _d.notifier.showMessage(text);
    if (_link) _link->publishFeedback(twm::buildCashSaleFeedbackJson(text, _d.clock.now()));
}

void PointOfSale::syncCashSalePopupSnapshot() {
    if (!_link || _d.workspaces.activeBusiness() == nullptr) return;
    _link->publishSnapshot(
        twm::_buildCashSalePopupSnapshotJson(_sessions, {_d.useLightTheme(), _d.settingsCurrency()}));
}

void PointOfSale::openExternalCashSaleWindow() {
    syncCashSalePopupSnapshot();
    if (!_link) return;
    rt::startDetached(
        [](PointOfSale* self, ui_kit::LifetimeToken token) -> QCoro::Task<> {
            const bool shown = co_await self->_link->open();
            if (token && !shown) self->_sessions._reportCashSaleWindowBlocked();
        }(this, _lifetime.token()),
        QStringLiteral("open the transaction window"));
}

void PointOfSale::hideCashSaleWindow() {
    if (!_link) return;
    rt::startDetached(_link->hide(), QStringLiteral("hide the transaction window"));
}

std::optional<CheckoutUser> PointOfSale::signedInUser() const {
    const std::optional<QString> user = _d.session.signedInUserId();
    if (!user) return std::nullopt;
    return CheckoutUser{*user, _d.session.ownerId().value_or(*user)};
}

QString PointOfSale::cashierName() const { return _d.session.cashierName(); }
QString PointOfSale::printerLabel() const { return _printing.printerNameText(); }
QString PointOfSale::settingsCurrency() const { return _d.settingsCurrency(); }
bool PointOfSale::isOffline() const { return _d.syncStatus.isOffline(); }
bool PointOfSale::canUseCloudPersistence() const { return _d.canUseCloudPersistence(); }

QList<rt::Map> PointOfSale::workspaceMaps() const {
    QList<rt::Map> maps;
    for (const BusinessWorkspace& business : _d.workspaces.businesses()) maps.append(business.toMap());
    return maps;
}

void PointOfSale::retryPendingWorkspaceSync() {
    if (_d.retryPendingWorkspaceSync) _d.retryPendingWorkspaceSync();
}

void PointOfSale::saleQueued(const QString&) {
    SyncStatus::Counters counters = _d.syncStatus.counters();
    counters.pendingSales += 1;
    _d.syncStatus.setCounters(counters);
}

void PointOfSale::showFloatingMessage(const QString& text, bool printAction, std::optional<int> durationMs) {
    ui_kit::MessageOptions options;
    if (durationMs) options.duration = std::chrono::milliseconds(*durationMs);
    if (printAction) {
        options.actionLabel = QStringLiteral("Print");
        options.action = [this, token = _lifetime.token()] {
            if (token) rt::startDetached(_printing._printLastReceipt(), QStringLiteral("print the last receipt"));
        };
    }
    _d.notifier.showMessage(text, options);
}

QCoro::Task<> PointOfSale::printReceipt(ReceiptData receipt) { return _printing._printReceipt(std::move(receipt)); }

void PointOfSale::receiptIssued(const ReceiptData& receipt) {
    // A new checkout's receipt is the one "Print last receipt" prints.
    _printing.setLastReceipt(receipt);
}

void PointOfSale::checkoutStateChanged() {
    if (const BusinessWorkspace* business = _d.workspaces.activeBusiness()) businessTouched(business->id);
    emit saleStateChanged();
    emit salesStateChanged();
}

std::optional<QString> PointOfSale::staffAccessName() const {
    if (const StaffAccess* access = _d.session.staffAccess()) return access->name;
    return std::nullopt;
}

bool PointOfSale::signedInIsOwner() const { return _d.session.isOwner(); }

bool PointOfSale::canRecordCreditPayments() const {
    const StaffAccess* access = _d.session.staffAccess();
    return access && (access->isOwner || access->hasPermission(WorkspacePermission::pointOfSale));
}

QString PointOfSale::formatCurrency(double amount) const {
    return _formatCurrencyDisplay(_currencyCodeFromDisplay(_sessions._displayCurrency(_d.settingsCurrency())), amount);
}

QCoro::Task<bool> PointOfSale::persistBusinessChildOrNotify(QString field, rt::Map record) {
    // Called right after the change, before any wait: the active business is the changed one.
    co_return co_await _d.persistence.persistBusinessChildOrNotify(_d.workspaces.activeBusinessId(), field, record);
}

QCoro::Task<bool> PointOfSale::queueInventoryCommand(rt::List changes, QList<Product> products, QString reason,
                                                     QString type, InventoryCommandExtras extras) {
    if (!_d.queueInventoryCommand) co_return false;
    co_return co_await _d.queueInventoryCommand(std::move(changes), std::move(products), std::move(reason),
                                                std::move(type), std::move(extras));
}

void PointOfSale::showMessage(const QString& text, std::optional<int> durationMs) {
    ui_kit::MessageOptions options;
    if (durationMs) options.duration = std::chrono::milliseconds(*durationMs);
    _d.notifier.showMessage(text, options);
}

void PointOfSale::returnsStateChanged() {
    if (const BusinessWorkspace* business = _d.workspaces.activeBusiness()) businessTouched(business->id);
    emit salesStateChanged();
}

// --- transaction window actions ---

QCoro::Task<> PointOfSale::handleCashSalePopupAction(QString actionJson) {
    const std::optional<CashSalePopupAction> action = CashSalePopupAction::tryParse(actionJson);
    if (!action || _d.workspaces.activeBusiness() == nullptr) co_return;
    const ui_kit::LifetimeToken token = _lifetime.token();
    switch (twm::applyCashSalePopupAction(_sessions, *action)) {
    case twm::ActionFollowUp::none:
        co_return;
    case twm::ActionFollowUp::checkout: {
        co_await _checkout._checkout();
        if (!token) co_return;
        syncCashSalePopupSnapshot();
        co_return;
    }
    case twm::ActionFollowUp::addCustomer: {
        const QString businessId = _d.workspaces.activeBusinessId();
        const QString saleId = _sessions._activeSaleSessionId();
        std::optional<Customer> customer;
        const QString name = action->newCustomerName.value_or(QString()).trimmed();
        if (!name.isEmpty()) {
            customer = co_await createCustomer(name, action->newCustomerPhone.value_or(QString()),
                                               action->newCustomerEmail.value_or(QString()),
                                               action->newCustomerAddress.value_or(QString()));
        } else if (addCustomerDialog) {
            customer = co_await addCustomerDialog();
        }
        if (!token) co_return;
        // Only for the sale the cashier asked from.
        if (customer && _d.workspaces.activeBusinessId() == businessId && _sessions._activeSaleSessionId() == saleId)
            twm::applyPickedCustomer(_sessions, customer->name, customer->id);
        syncCashSalePopupSnapshot();
        co_return;
    }
    }
}

// --- customers ---

QCoro::Task<std::optional<Customer>> PointOfSale::createCustomer(QString name, QString phone, QString email,
                                                                 QString address) {
    const QString businessId = _d.workspaces.activeBusinessId();
    if (businessId.isEmpty()) co_return std::nullopt;
    const Customer customer = customers::newCustomer(name, phone, email, address, _d.clock.now());
    _d.workspaces.mutate(businessId, [&](BusinessWorkspace& business) { business.customers.prepend(customer); });
    const ui_kit::LifetimeToken token = _lifetime.token();
    const bool saved = co_await _d.persistence.persistBusinessChildOrNotify(businessId, QStringLiteral("customers"),
                                                                            customer.toMap());
    if (!token) co_return std::nullopt;
    if (!saved) {
        _d.workspaces.mutate(businessId, [&](BusinessWorkspace& business) {
            business.customers.removeIf([&](const Customer& c) { return c.id == customer.id; });
        });
        co_return std::nullopt;
    }
    _d.notifier.showMessage(customer.name + QStringLiteral(" added"));
    co_return customer;
}

// --- credit payments ---

namespace {

qsizetype saleIndex(const BusinessWorkspace& business, const QString& identity) {
    for (qsizetype i = 0; i < business.recentSales.size(); ++i)
        if (_saleSharingIdentity(business.recentSales[i]) == identity) return i;
    return -1;
}

}  // namespace

QCoro::Task<> PointOfSale::recordCreditPayment(SaleRecord sale, CreditPaymentRecord payment) {
    const QString businessId = _d.workspaces.activeBusinessId();
    const BusinessWorkspace* business = _d.workspaces.businessById(businessId);
    if (!business) co_return;
    const QString identity = _saleSharingIdentity(sale);
    const qsizetype index = saleIndex(*business, identity);
    if (index < 0) co_return;
    // Against the sale as loaded now: payments and returns merged in since
    // the dialog opened stay, and the balance cannot be overpaid.
    const SaleRecord current = business->recentSales[index];
    if (payment.amount > current.creditOutstanding() + 0.005) {
        _d.notifier.showMessage(credit_payments::amountRangeMessage(formatCurrency(current.creditOutstanding())));
        co_return;
    }
    const SaleRecord updated = current.copyWith({.creditPayments = current.creditPayments + QList{payment}});
    _d.workspaces.mutate(businessId, [&](BusinessWorkspace& b) { b.recentSales[index] = updated; });
    emit salesStateChanged();

    const ui_kit::LifetimeToken token = _lifetime.token();
    const bool saved = co_await _d.persistence.persistBusinessChildOrNotify(businessId, QStringLiteral("recentSales"),
                                                                            updated.toMap());
    if (!token) co_return;
    if (!saved) {
        // Not kept anywhere: take it back, or later whole saves would write
        // a payment the cashier was told failed. The save told the cashier.
        _d.workspaces.mutate(businessId, [&](BusinessWorkspace& b) {
            const qsizetype at = saleIndex(b, identity);
            if (at >= 0 && b.recentSales[at] == updated) b.recentSales[at] = current;
        });
        emit salesStateChanged();
        co_return;
    }
    _d.notifier.showMessage(updated.isCreditSettled()
                                ? QStringLiteral("Payment recorded. Credit sale is now paid in full.")
                                : QStringLiteral("Payment recorded. Balance: ") +
                                      formatCurrency(updated.creditOutstanding()) + QLatin1Char('.'));
}

// --- receipts ---

void PointOfSale::setLastReceiptOf(const SaleRecord& sale) {
    if (!sale.receipt) return;
    _printing.setLastReceipt(*sale.receipt, sale.isCreditSale() ? std::optional(sale.creditOutstanding()) : std::nullopt);
    emit salesStateChanged();
}

QCoro::Task<> PointOfSale::printSaleReceipt(SaleRecord sale) {
    if (!sale.receipt) co_return;
    setLastReceiptOf(sale);
    co_await _printing._printLastReceipt();
}

}  // namespace stallwick_app
