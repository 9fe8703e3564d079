/*
 * Carries out what the cashier asks for around a sale: actions from the transaction window, new
 * customers, later payments on credit sales and receipt reprints. A window action arrives as JSON
 * and is applied to the sale sessions, and the follow-up this returns decides whether checkout,
 * printing or customer creation runs next. New customers and payments go into the shared
 * workspaces first and are saved afterwards; a failed save takes them back. A wait may outlast
 * this object, so a lifetime token is taken beforehand and tested before members are used again.
 */
#include "app/pos/point_of_sale.h"

#include "app/pos/checkout.h"
#include "app/pos/credit_payments.h"
#include "app/pos/customers.h"
#include "app/pos/receipt_printing.h"
#include "app/pos/sale_sessions.h"
#include "app/pos/transaction_window_messages.h"
#include "app/state/session_state.h"
#include "app/state/workspace_persistence.h"
#include "app/state/workspaces_state.h"
#include "app/model/notifier.h"
#include "platform/runtime/logger.h"

namespace quorvel_app::pos {

namespace twm = transaction_window_messages;

PointOfSale::PointOfSale(const SharedServices& services, Setup setup, QObject* parent)
    : QObject(parent), _s(services), _d(std::move(setup)) {
    // Another business: a window still open shows that business's sale at
    // once, so no edit meant for the old one is applied to it.
    connect(&_s.workspaces, &WorkspacesState::activeBusinessChanged, this, [this] {
        if (_s.workspaces.activeBusiness() == nullptr) return;
        // Loaded before the snapshot is pushed, so that the window gets the new business's sale
        // and not the old one.
        _d.sessions.loadActiveSaleSessionDetails();
        if (_d.sessions.cashSaleWindowVisible()) _d.sessions.pushSnapshot();
        emit salesStateChanged();
    });
}

PointOfSale::~PointOfSale() = default;

bool PointOfSale::signedInIsOwner() const { return _s.session.isOwner(); }

bool PointOfSale::canRecordCreditPayments() const {
    // Without staff access the answer is no; an owner needs no separate permission.
    const accounts::StaffAccess* access = _s.session.staffAccess();
    return access && (access->isOwner || access->hasPermission(accounts::WorkspacePermission::pointOfSale));
}

// --- transaction window actions ---

QCoro::Task<> PointOfSale::handleCashSalePopupAction(QString actionJson) {
    const std::optional<CashSalePopupAction> action = CashSalePopupAction::tryParse(actionJson);
    if (!action) {
        rt::logDebug(QStringLiteral("The transaction window sent an action without a type; it was dropped."));
        co_return;
    }
    if (_s.workspaces.activeBusiness() == nullptr) co_return;
    // Taken before the first wait. Once it tests false this object is gone, and neither _d nor _s
    // may be touched.
    const rt::LifetimeToken token = _lifetime.token();
    switch (twm::applyCashSalePopupAction(_d.sessions, *action)) {
    case twm::ActionFollowUp::none:
        co_return;
    case twm::ActionFollowUp::checkout: {
        co_await _d.checkout.checkout();
        if (!token) co_return;
        // A refused checkout completes normally as well, so the window is brought up to date after
        // either outcome.
        _d.sessions.pushSnapshot();
        co_return;
    }
    case twm::ActionFollowUp::printReceipt: {
        // The receipt the window shows as completed, never another one that
        // became the last receipt meanwhile (a reprint from Sales History).
        const std::optional<ReceiptData>& last = _d.printing.lastReceipt();
        if (!last || last->reference != action->fields.receiptReference.value_or(QString())) {
            _s.notifier.showCashSaleMessage(
                QStringLiteral("That receipt is no longer the last one. Print it from Sales History."));
            co_return;
        }
        co_await _d.printing.printLastReceipt();
        co_return;
    }
    case twm::ActionFollowUp::addCustomer: {
        // Both ids are noted before the wait: the cashier may switch business or sale while the
        // customer is being saved, and useNewCustomerFor() compares them with the active ones
        // afterwards.
        const QString businessId = _s.workspaces.activeBusinessId();
        const QString saleId = _d.sessions.activeSaleSessionId();
        const QString name = action->fields.newCustomerName.value_or(QString()).trimmed();
        if (name.isEmpty()) {
            // Without a name there is nothing to create yet, so a dialog is asked for; it gets
            // both ids so that its customer can be tied to the same sale.
            emit addCustomerDialogRequested(businessId, saleId);
            co_return;
        }
        auto creating = createCustomer(name, action->fields.newCustomerPhone.value_or(QString()),
                                       action->fields.newCustomerEmail.value_or(QString()),
                                       action->fields.newCustomerAddress.value_or(QString()));
        const std::optional<Customer> customer = co_await std::move(creating);
        if (!token) co_return;
        useNewCustomerFor(businessId, saleId, customer);
        co_return;
    }
    }
}

// --- customers ---

void PointOfSale::useNewCustomerFor(const QString& businessId, const QString& saleSessionId,
                                    const std::optional<Customer>& customer) {
    // Only for the sale the cashier asked from.
    if (customer && _s.workspaces.activeBusinessId() == businessId &&
        _d.sessions.activeSaleSessionId() == saleSessionId)
        twm::applyPickedCustomer(_d.sessions, customer->name, customer->id);
    // Pushed in every case, also when no customer was made or the cashier has moved on to another
    // sale, so the window shows the sessions as they are now.
    _d.sessions.pushSnapshot();
}

QCoro::Task<std::optional<Customer>> PointOfSale::createCustomer(QString name, QString phone, QString email,
                                                                 QString address) {
    const QString businessId = _s.workspaces.activeBusinessId();
    if (businessId.isEmpty()) co_return std::nullopt;
    const Customer customer = customers::newCustomer(name, phone, email, address, _s.clock.now());
    // The customer is in the list while the save is still running, so a failure has to take it out
    // again below.
    _s.workspaces.edit(businessId, RecordKind::customers, [&](BusinessWorkspace& business) {
        record_changes::prepend(business.customers, business.changes().customers, customer);
    });
    const rt::LifetimeToken token = _lifetime.token();
    const bool saved = co_await _s.persistence.persistBusinessChildOrNotify(businessId, QStringLiteral("customers"),
                                                                            customer.toMap());
    // None here says only that this object has ended, not that the save failed.
    if (!token) co_return std::nullopt;
    if (!saved) {
        // Removed by id, since the list may have changed during the save and the customer need not
        // be first any more.
        _s.workspaces.edit(businessId, RecordKind::customers, [&](BusinessWorkspace& business) {
            record_changes::removeIf(business.customers, business.changes().customers,
                                     [&](const Customer& c) { return c.id == customer.id; });
        });
        co_return std::nullopt;
    }
    _s.notifier.showMessage(customer.name + QStringLiteral(" added"));
    co_return customer;
}

// --- credit payments ---

namespace {

// Finds a sale by its identity, because a position holds only until the list next changes; -1 when
// no loaded sale has that identity.
qsizetype saleIndex(const BusinessWorkspace& business, const QString& identity) {
    for (qsizetype i = 0; i < business.recentSales.size(); ++i)
        if (saleSharingIdentity(business.recentSales[i]) == identity) return i;
    return -1;
}

}  // namespace

// Adds one payment to a credit sale. The sale passed in serves only to find the loaded one, which
// the payment is checked against and added to before the result is saved. Ends without a message
// when the business or the sale is no longer loaded.
QCoro::Task<> PointOfSale::recordCreditPayment(SaleRecord sale, CreditPaymentRecord payment) {
    const QString businessId = _s.workspaces.activeBusinessId();
    const BusinessWorkspace* business = _s.workspaces.businessById(businessId);
    if (!business) co_return;
    const QString identity = saleSharingIdentity(sale);
    const qsizetype index = saleIndex(*business, identity);
    if (index < 0) co_return;
    // Against the sale as loaded now: payments and returns merged in since
    // the dialog opened stay, and the balance cannot be overpaid.
    const SaleRecord current = business->recentSales[index];
    // The same half-cent margin as in acceptedAmount(). If 50.00 was outstanding when the dialog
    // opened and 30.00 has been paid since, a payment of 50.00 is compared with 20.005 and
    // refused.
    if (payment.amount > current.creditOutstanding() + 0.005) {
        _s.notifier.showMessage(credit_payments::amountRangeMessage(formatCurrency(current.creditOutstanding())));
        co_return;
    }
    // The payment goes into a copy; current stays as it was, as the state to return to when the
    // save fails.
    const SaleRecord updated = current.copyWith({.creditPayments = current.creditPayments + QList{payment}});
    // index still holds here because nothing has waited since it was looked up; after the save it
    // must be looked up again.
    _s.workspaces.edit(businessId, RecordKind::sales, [&](BusinessWorkspace& b) {
        record_changes::replace(b.recentSales, b.changes().sales, index, updated);
    });
    emit salesStateChanged();

    const rt::LifetimeToken token = _lifetime.token();
    const bool saved = co_await _s.persistence.persistBusinessChildOrNotify(businessId, QStringLiteral("recentSales"),
                                                                            updated.toMap());
    if (!token) co_return;
    if (!saved) {
        // Not kept anywhere: take it back, or later whole saves would write
        // a payment the cashier was told failed. The save told the cashier.
        _s.workspaces.edit(businessId, RecordKind::sales, [&](BusinessWorkspace& b) {
            // The sale is put back only while it still equals what was set above. If something
            // else has changed it during the save, going back to current would lose that change
            // too.
            const qsizetype at = saleIndex(b, identity);
            if (at >= 0 && b.recentSales[at] == updated) record_changes::replace(b.recentSales, b.changes().sales, at, current);
        });
        emit salesStateChanged();
        co_return;
    }
    // Both texts speak of the sale as this payment left it, not of changes that came in during the
    // save.
    _s.notifier.showMessage(updated.isCreditSettled()
                                ? QStringLiteral("Payment recorded. Credit sale is now paid in full.")
                                : QStringLiteral("Payment recorded. Balance: ") +
                                      formatCurrency(updated.creditOutstanding()) + QLatin1Char('.'));
}

// --- receipts ---

std::optional<SaleRecord> PointOfSale::loadedSaleOf(const ReceiptData& receipt) const {
    // Only the active business is searched. Issue times are compared as epoch microseconds, so the
    // same instant matches whatever zone it is stated in.
    const BusinessWorkspace* business = _s.workspaces.activeBusiness();
    if (!business) return std::nullopt;
    // The receipt's own sale: its reference and issue time, since a
    // reference alone may repeat across terminals.
    for (const SaleRecord& sale : business->recentSales)
        if (sale.receipt && sale.receipt->reference == receipt.reference &&
            sale.receipt->issuedAt.microsecondsSinceEpoch() == receipt.issuedAt.microsecondsSinceEpoch())
            return sale;
    return std::nullopt;
}

void PointOfSale::setLastReceiptOf(const SaleRecord& sale) {
    if (!sale.receipt) return;
    // A credit sale passes its balance as it stands now: after 30.00 paid on 50.00 the printing
    // gets 20.00. Other sales pass none.
    _d.printing.setLastReceipt(*sale.receipt,
                               sale.isCreditSale() ? std::optional(sale.creditOutstanding()) : std::nullopt);
    emit salesStateChanged();
}

QCoro::Task<> PointOfSale::printSaleReceipt(SaleRecord sale) {
    if (!sale.receipt) co_return;
    // Must come first, since printLastReceipt() takes no receipt and prints the one set last.
    setLastReceiptOf(sale);
    co_await _d.printing.printLastReceipt();
}

}  // namespace quorvel_app::pos
