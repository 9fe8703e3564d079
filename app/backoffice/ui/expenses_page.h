/*
 * Declares the page that lists expenses and owner withdrawals in two tables, and the two dialogs
 * that enter them. Each dialog works on an ExpenseBook passed in by reference and exposes an
 * optional record, so a caller can look at the outcome once the dialog is done. The page's add and
 * remove actions are coroutines that belong to the page, which keeps a lifetime member beside its
 * widgets.
 */
#pragma once

#include "app/ui_kit/themed_dialog.h"

#include "app/backoffice/expense_book.h"
#include "platform/runtime/lifetime.h"
#include "app/ui_kit/page.h"

#include <QCoroTask>

class QComboBox;
class QLabel;
class QLineEdit;
class QTableView;
namespace quorvel_app {
namespace backoffice { class BackofficeFeature; }
class OverviewFrame;
struct PageContext;
}  // namespace quorvel_app

namespace quorvel_app::backoffice::ui {

class TextTableModel;

// "Record expense": category, description, amount, paid from and method.
class ExpenseDialog : public ui_kit::Dialog {
    Q_OBJECT
public:
    ExpenseDialog(ExpenseBook& book, const QString& mobileMoneyLabel, QWidget* parent = nullptr);
    QLineEdit* description() const { return _description; }
    QLineEdit* amount() const { return _amount; }
    QComboBox* paidFrom() const { return _paidFrom; }
    QLabel* error() const { return _error; }
    const std::optional<ExpenseRecord>& record() const { return _record; }
    void save();

private:
    // A reference, so the book has to outlive the dialog.
    ExpenseBook& _book;
    QComboBox* _category;
    QLineEdit* _description;
    QLineEdit* _amount;
    QComboBox* _paidFrom;
    QComboBox* _method;
    QLabel* _error;
    // Starts empty, so a reader of record() must test it before using its value.
    std::optional<ExpenseRecord> _record;
};

// "Record owner withdrawal": amount, recipient, reason and source.
class WithdrawalDialog : public ui_kit::Dialog {
    Q_OBJECT
public:
    WithdrawalDialog(ExpenseBook& book, const QString& mobileMoneyLabel, QWidget* parent = nullptr);
    QLineEdit* amount() const { return _amount; }
    QLineEdit* recipient() const { return _recipient; }
    QLineEdit* reason() const { return _reason; }
    QLabel* error() const { return _error; }
    const std::optional<OwnerWithdrawalRecord>& record() const { return _record; }
    void save();

private:
    ExpenseBook& _book;
    QLineEdit* _amount;
    QLineEdit* _recipient;
    QLineEdit* _reason;
    QComboBox* _source;
    QLabel* _hint;
    QLabel* _error;
    std::optional<OwnerWithdrawalRecord> _record;
};

// "Expenses": operating costs and owner withdrawals.
class ExpensesPage : public ui_kit::Page {
    Q_OBJECT
public:
    explicit ExpensesPage(PageContext& context, QWidget* parent = nullptr);

    // The actions return tasks and may be suspended while the user does something else; code after
    // a suspension cannot assume that the page still exists.
    QCoro::Task<> addExpense();
    QCoro::Task<> addOwnerWithdrawal();
    QCoro::Task<> removeSelectedExpense();
    QTableView* expenseTable() const { return _expenseTable; }
    TextTableModel* expenseModel() const { return _expenseModel; }

protected:
    void refresh() override;

private:
    // Held by reference: the feature has to outlive the page.
    BackofficeFeature& _services;
    OverviewFrame* _frame;
    TextTableModel* _expenseModel;
    TextTableModel* _withdrawalModel;
    QTableView* _expenseTable;
    QTableView* _withdrawalTable;
    QLabel* _noExpenses;
    QLabel* _noWithdrawals;
    QLabel* _withdrawalTotal;
    // Declared last, so it is destroyed before the members above it.
    rt::Lifetime _lifetime;
};

}  // namespace quorvel_app::backoffice::ui
