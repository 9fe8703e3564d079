/*
 * Turns the text of the expense and withdrawal dialogs into checked records, keeps those records
 * in the active business's lists, and sums them for the Expenses page. The compose methods only
 * validate and build, so a record reaches a list when it is passed on to an add method. Adding and
 * removing change the workspace first and save afterwards, so the change is in the lists while the
 * save is awaited, and a failed save reverses it. The business id is taken before the wait, which
 * ties the reversal to the business that was edited.
 */
#include "app/backoffice/expense_book.h"

#include "app/backoffice/background_save.h"
#include "app/model/amount_parser.h"
#include "app/model/business_time.h"
#include "app/model/notifier.h"
#include "app/model/record_ids.h"
#include "app/state/session_state.h"
#include "app/state/workspace_persistence.h"
#include "app/state/workspaces_state.h"
#include "platform/runtime/clock.h"

#include <cmath>

namespace quorvel_app::backoffice {

namespace expense_rules {

QStringList categories() {
    return {QStringLiteral("Store Rent"), QStringLiteral("Utilities"), QStringLiteral("Transport"),
            QStringLiteral("Salaries"),   QStringLiteral("Supplies"),  QStringLiteral("Maintenance"),
            QStringLiteral("Marketing"),  QStringLiteral("Other")};
}

// The drawer entry comes from kCashDrawerSource, the same constant that figures() compares
// paidFrom with. A differently spelled entry would drop those expenses from the drawer outflow.
QStringList paidFromChoices(const QString& mobileMoneyLabel) {
    return {QString::fromUtf16(kCashDrawerSource), QStringLiteral("Petty cash"), QStringLiteral("Bank"),
            mobileMoneyLabel, QStringLiteral("Owner funds"), QStringLiteral("Other")};
}

QStringList paymentMethods(const QString& mobileMoneyLabel) {
    return {QStringLiteral("Cash"), QStringLiteral("Card"), mobileMoneyLabel};
}

QStringList withdrawalSources(const QString& mobileMoneyLabel) {
    return {QString::fromUtf16(kCashDrawerSource), mobileMoneyLabel, QStringLiteral("Bank"),
            QStringLiteral("Petty cash"), QStringLiteral("Other")};
}

QString mobileMoneyLabel(const BusinessWorkspace& business) {
    return business_time::businessMobileMoneyLabel(business.location, business.timeZone);
}

// The source is matched by its exact text. Any other source, an empty one included, gets the
// second hint with its name filled in.
QString withdrawalSourceHint(const QString& source) {
    if (source == QStringView(kCashDrawerSource))
        return QStringLiteral("This reduces expected physical drawer cash but is not a business expense.");
    return QStringLiteral("This is reported against %1 and does not reduce physical drawer cash.").arg(source);
}

}  // namespace expense_rules

namespace {

// None for text that doesn't parse, and for zero, negative, infinite or NaN amounts. The finite
// check is needed because NaN <= 0 is false, so NaN would otherwise pass as positive.
std::optional<double> positiveAmount(const QString& text) {
    const std::optional<double> amount = amount_parser::parseAmount(text);
    if (!amount || !std::isfinite(*amount) || *amount <= 0) return std::nullopt;
    return amount;
}

}  // namespace

ExpenseBook::ExpenseBook(const OperationServices& services) : _s(services) {}

// Stops at the first failing check, so a form with neither description nor amount reports only the
// description. On success the error stays empty and the record is set.
Composed<ExpenseRecord> ExpenseBook::composeExpense(const ExpenseForm& form) const {
    const QString description = form.description.trimmed();
    if (description.isEmpty()) return {.error = expense_rules::kEnterDescription};
    const std::optional<double> amount = positiveAmount(form.amountText);
    if (!amount) return {.error = expense_rules::kEnterAmount};
    // One clock reading serves both the id and createdAt, so the two agree.
    const rt::DateTime now = _s.clock.now();
    ExpenseRecord expense;
    expense.id = record_ids::stamped(u"expense-", now.millisecondsSinceEpoch());
    expense.category = form.category;
    expense.description = description;
    expense.amount = *amount;
    expense.paymentMethod = form.paymentMethod;
    expense.paidFrom = form.paidFrom;
    expense.createdAt = now;
    return {.record = expense};
}

// The amount is checked before the recipient and the reason. Both texts are trimmed first, so
// blanks alone count as empty.
Composed<OwnerWithdrawalRecord> ExpenseBook::composeWithdrawal(const WithdrawalForm& form) const {
    const std::optional<double> amount = positiveAmount(form.amountText);
    if (!amount) return {.error = expense_rules::kEnterAmount};
    const QString recipient = form.recipient.trimmed();
    if (recipient.isEmpty()) return {.error = expense_rules::kEnterRecipient};
    const QString reason = form.reason.trimmed();
    if (reason.isEmpty()) return {.error = expense_rules::kEnterReason};
    const rt::DateTime now = _s.clock.now();
    OwnerWithdrawalRecord withdrawal;
    withdrawal.id = record_ids::stamped(u"owner-withdrawal-", now.microsecondsSinceEpoch());
    withdrawal.amount = *amount;
    withdrawal.recipient = recipient;
    withdrawal.reason = reason;
    withdrawal.source = form.source;
    // The signed-in staff member; without a name, the cashier name.
    const accounts::StaffAccess* access = _s.session.staffAccess();
    withdrawal.recordedBy = access && !access->name.isEmpty() ? access->name : _s.session.cashierName();
    withdrawal.createdAt = now;
    return {.record = withdrawal};
}

// Shared by both kinds of record: `list` picks the list in the workspace and `marks` the change
// notes that belong to it, so the two must name the same kind. Withdrawals are edited under
// RecordKind::expenses as well. False without an active business, with nothing changed.
template <typename Record>
QCoro::Task<bool> ExpenseBook::addRecord(Record record, QString field, QList<Record>& (*list)(BusinessWorkspace&),
                                         ListChanges RecordChanges::*marks) {
    const BusinessWorkspace* business = _s.workspaces.activeBusiness();
    if (!business) co_return false;
    const QString businessId = business->id;
    _s.workspaces.edit(businessId, RecordKind::expenses, [&](BusinessWorkspace& b) {
        record_changes::prepend(list(b), b.changes().*marks, record);
    });
    // The final false marks a record being written; removeExpense passes true for a deletion.
    auto saving = _s.persistence.persistBusinessChildOrNotify(businessId, field, record.toMap(), false);
    if (co_await std::move(saving)) co_return true;
    // Undone in the business it went into, whichever is active now.
    _s.workspaces.edit(businessId, RecordKind::expenses, [&](BusinessWorkspace& b) {
        // Found again by id, not by position, since other edits may have shifted the list during
        // the wait.
        record_changes::removeIf(list(b), b.changes().*marks, [&](const Record& r) { return r.id == record.id; });
    });
    co_return false;
}

namespace {
QList<ExpenseRecord>& expensesOf(BusinessWorkspace& business) { return business.expenses(); }
QList<OwnerWithdrawalRecord>& withdrawalsOf(BusinessWorkspace& business) { return business.ownerWithdrawals(); }
}  // namespace

// Takes the record by value and moves it into addRecord, whose coroutine then owns it for as long
// as the save runs.
QCoro::Task<bool> ExpenseBook::addExpense(ExpenseRecord expense) {
    return addRecord(std::move(expense), QStringLiteral("expenses"), &expensesOf, &RecordChanges::expenses);
}

QCoro::Task<bool> ExpenseBook::addOwnerWithdrawal(OwnerWithdrawalRecord withdrawal) {
    return addRecord(std::move(withdrawal), QStringLiteral("ownerWithdrawals"), &withdrawalsOf,
                     &RecordChanges::ownerWithdrawals);
}

QCoro::Task<bool> ExpenseBook::removeExpense(ExpenseRecord expense) {
    const BusinessWorkspace* business = _s.workspaces.activeBusiness();
    if (!business) co_return false;
    const QString businessId = business->id;
    // Remembers where the expense stood, for putting it back; stays -1 when no id matches.
    qsizetype position = -1;
    _s.workspaces.edit(businessId, RecordKind::expenses, [&](BusinessWorkspace& b) {
        QList<ExpenseRecord>& expenses = b.expenses();
        for (qsizetype i = 0; i < expenses.size(); ++i) {
            if (expenses[i].id == expense.id) {
                position = i;
                // Noted before the removal, so the size passed still counts the expense: taking
                // index 2 out of five notes (2, 5) and leaves four.
                b.changes().expenses.noteRemoved(i, expenses.size());
                expenses.removeAt(i);
                break;
            }
        }
    });
    auto saving =
        _s.persistence.persistBusinessChildOrNotify(businessId, QStringLiteral("expenses"), expense.toMap(), true);
    if (co_await std::move(saving)) co_return true;
    _s.workspaces.edit(businessId, RecordKind::expenses, [&](BusinessWorkspace& b) {
        // An expense that stood at index 2 goes back in at 2; a position of -1 becomes 0, the top
        // of the list.
        record_changes::insert(b.expenses(), b.changes().expenses, std::max<qsizetype>(position, 0), expense);
    });
    saveWorkspacesInBackground(_s.persistence);
    _s.notifier.showMessage(expense_rules::kDeletionNotSaved, quorvel_app::shownFor(4000));
    co_return false;
}

// With 30 from the drawer and 20 from the bank today, 50 yesterday, and 10 withdrawn from the
// drawer today, recorded is 100, today is 50 and drawerOutflow is 40. Withdrawals count in neither
// of the first two.
ExpenseFigures ExpenseBook::figures(const BusinessWorkspace& business, const QDate& localToday) {
    ExpenseFigures figures;
    auto isToday = [&](const rt::DateTime& instant) { return instant.toLocal().date() == localToday; };
    for (const ExpenseRecord& expense : business.expenses()) {
        figures.recorded += expense.amount;
        if (!isToday(expense.createdAt)) continue;
        figures.today += expense.amount;
        if (expense.paidFrom == QStringView(kCashDrawerSource)) figures.drawerOutflow += expense.amount;
    }
    for (const OwnerWithdrawalRecord& withdrawal : business.ownerWithdrawals())
        if (isToday(withdrawal.createdAt) && withdrawal.isFromCashDrawer()) figures.drawerOutflow += withdrawal.amount;
    // Every purchase order counts, whatever its date.
    for (const PurchaseOrder& order : business.purchaseOrders) figures.purchaseOrderValue += order.total;
    return figures;
}

}  // namespace quorvel_app::backoffice
