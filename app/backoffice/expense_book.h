#pragma once

// Operating expenses and owner withdrawals of the active business: the
// dialogs' rules, adding and deleting records, and the Expenses page figures.

#include "app/model/business_change.h"
#include "app/model/business_workspace.h"
#include "app/model/expenses.h"
#include "app/state/shared_services.h"

#include <QCoroTask>
#include <QDate>
#include <QStringList>

#include <optional>

namespace quorvel_app::backoffice {

namespace expense_rules {

QStringList categories();
// The mobile-money label is "M-Pesa" or "Mobile Money" after the business.
QStringList paidFromChoices(const QString& mobileMoneyLabel);
QStringList paymentMethods(const QString& mobileMoneyLabel);
QStringList withdrawalSources(const QString& mobileMoneyLabel);
QString mobileMoneyLabel(const BusinessWorkspace& business);

// The hint below "Withdraw from".
QString withdrawalSourceHint(const QString& source);

inline const QString kEnterDescription = QStringLiteral("Enter a description.");
inline const QString kEnterAmount = QStringLiteral("Enter a valid amount greater than zero.");
inline const QString kEnterRecipient = QStringLiteral("Enter the owner or recipient.");
inline const QString kEnterReason = QStringLiteral("Enter a reason.");
inline const QString kDeletionNotSaved = QStringLiteral("Expense deletion could not be saved.");

}  // namespace expense_rules

struct ExpenseForm {
    QString category = QStringLiteral("Store Rent");
    QString description{};
    QString amountText{};
    QString paidFrom = QString::fromUtf16(kCashDrawerSource);
    QString paymentMethod = QStringLiteral("Cash");
};

struct WithdrawalForm {
    QString amountText{};
    QString recipient{};
    QString reason{};
    QString source = QString::fromUtf16(kCashDrawerSource);
};

template <typename Record>
struct Composed {
    std::optional<Record> record{};
    QString error{};
};

// The Expenses page's four figures.
struct ExpenseFigures {
    double recorded = 0.0;
    double today = 0.0;
    double purchaseOrderValue = 0.0;
    double drawerOutflow = 0.0;
};

class ExpenseBook {
public:
    // The services must outlive this object.
    explicit ExpenseBook(const OperationServices& services);

    Composed<ExpenseRecord> composeExpense(const ExpenseForm& form) const;
    Composed<OwnerWithdrawalRecord> composeWithdrawal(const WithdrawalForm& form) const;

    // Inserts the record at the top of its list and saves it; a save that does
    // not succeed takes it out again. True when saved.
    QCoro::Task<bool> addExpense(ExpenseRecord expense);
    QCoro::Task<bool> addOwnerWithdrawal(OwnerWithdrawalRecord withdrawal);
    // Removes the expense and saves the deletion; a failed save puts it back
    // where it was, asks for a whole-workspace save and says so.
    QCoro::Task<bool> removeExpense(ExpenseRecord expense);

    // "Today" is the device's local date; records are dated in device-local time.
    static ExpenseFigures figures(const BusinessWorkspace& business, const QDate& localToday);

private:
    template <typename Record>
    QCoro::Task<bool> addRecord(Record record, QString field, QList<Record>& (*list)(BusinessWorkspace&),
                                ListChanges RecordChanges::*marks);

    OperationServices _s;
};

}  // namespace quorvel_app::backoffice
