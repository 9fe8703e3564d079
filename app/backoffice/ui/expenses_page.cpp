/*
 * Records and lists operating expenses and owner withdrawals. The page opens a dialog in a
 * coroutine; the dialog lets the ExpenseBook turn its raw field texts into a record, and closes as
 * accepted only once that works. The page then takes the record out and gives it to the book to be
 * stored. The tables are filled in `refresh`, which the workspace watch schedules, so the add and
 * remove actions do not touch the tables themselves.
 */
#include "app/backoffice/ui/expenses_page.h"
#include "app/page_contract/page_context.h"
#include "app/tutorial/tutorial_keys.h"
#include "app/ui_kit/text_tone.h"
#include "app/ui_kit/tutorial_targets.h"

#include "app/model/report_dates.h"
#include "app/backoffice/backoffice_feature.h"
#include "app/backoffice/ui/backoffice_widgets.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/display_components.h"
#include "app/page_contract/load_more_button.h"
#include "app/state/session_state.h"
#include "app/state/workspaces_state.h"
#include "app/ui_kit/dialog_awaiter.h"
#include "platform/runtime/async.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>
#include <QVBoxLayout>

namespace quorvel_app::backoffice::ui {

namespace {

QComboBox* choices(const QString& name, const QStringList& entries) {
    auto* combo = new QComboBox;
    combo->setAccessibleName(name);
    combo->addItems(entries);
    return combo;
}

QLineEdit* field(const QString& name) {
    auto* edit = new QLineEdit;
    edit->setAccessibleName(name);
    return edit;
}

// Starts hidden, so an empty line takes no room in the form until showError has something to say.
QLabel* errorText() {
    QLabel* label = textLabel(QString());
    label->setObjectName(QStringLiteral("fieldError"));
    label->setWordWrap(true);
    ui_kit::setTone(label, ui_kit::Tone::error);
    label->hide();
    return label;
}

// Shows a message or, for an empty text, hides the label; callers clear an error by passing an
// empty string.
void showError(QLabel* label, const QString& text) {
    setLabelText(label, text);
    label->setVisible(!text.isEmpty());
}

// Cancel rejects the dialog directly, while the save button runs `save`, which decides whether the
// dialog may close. The dialog is the context of the connection, so `save` cannot run after it is
// destroyed.
void addSaveAndCancel(ui_kit::Dialog* dialog, const QString& saveLabel, const std::function<void()>& save) {
    QPushButton* cancel = dialog->addButton(QStringLiteral("Cancel"));
    QPushButton* ok = dialog->addButton(saveLabel, ui_kit::Dialog::ButtonRole::primary);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(ok, &QPushButton::clicked, dialog, save);
}

}  // namespace

ExpenseDialog::ExpenseDialog(ExpenseBook& book, const QString& mobileMoneyLabel, QWidget* parent)
    : ui_kit::Dialog(parent, QStringLiteral("Record expense")), _book(book) {
    setObjectName(QStringLiteral("expenseDialog"));
    setMinimumWidth(500);
    auto* form = new QFormLayout;
    body()->addLayout(form);
    _category = choices(QStringLiteral("Category"), expense_rules::categories());
    _description = field(QStringLiteral("Description"));
    _amount = field(QStringLiteral("Amount"));
    _amount->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    _error = errorText();
    _paidFrom = choices(QStringLiteral("Paid from"), expense_rules::paidFromChoices(mobileMoneyLabel));
    _method = choices(QStringLiteral("Payment method"), expense_rules::paymentMethods(mobileMoneyLabel));
    form->addRow(QStringLiteral("Category"), _category);
    form->addRow(QStringLiteral("Description"), _description);
    form->addRow(QStringLiteral("Amount"), _amount);
    form->addRow(_error);
    form->addRow(QStringLiteral("Paid from"), _paidFrom);
    form->addRow(QStringLiteral("Payment method"), _method);
    addSaveAndCancel(this, QStringLiteral("Save expense"), [this] { save(); });
    // An old error goes away as soon as the user types. textEdited reacts to the user's edits and
    // not to setText, so code that fills a field leaves the message alone.
    for (QLineEdit* edit : {_description, _amount})
        connect(edit, &QLineEdit::textEdited, this, [this] { showError(_error, QString()); });
    connect(_amount, &QLineEdit::returnPressed, this, &ExpenseDialog::save);
    _description->setFocus();
}

// Passes the texts on unparsed; the book judges them and returns either a record or an error. On
// an error the dialog stays open with the input intact. The choices travel as their shown text, so
// the entries from expense_rules serve as values as well as labels, and changing their wording
// changes what the book receives.
void ExpenseDialog::save() {
    const auto composed = _book.composeExpense({.category = _category->currentText(),
                                                .description = _description->text(),
                                                .amountText = _amount->text(),
                                                .paidFrom = _paidFrom->currentText(),
                                                .paymentMethod = _method->currentText()});
    if (!composed.record) {
        showError(_error, composed.error);
        return;
    }
    // Stored before accept, because the page reads `record()` once the dialog has finished.
    _record = composed.record;
    accept();
}

WithdrawalDialog::WithdrawalDialog(ExpenseBook& book, const QString& mobileMoneyLabel, QWidget* parent)
    : ui_kit::Dialog(parent, QStringLiteral("Record owner withdrawal")), _book(book) {
    setObjectName(QStringLiteral("withdrawalDialog"));
    setMinimumWidth(500);
    auto* form = new QFormLayout;
    body()->addLayout(form);
    _amount = field(QStringLiteral("Amount"));
    _recipient = field(QStringLiteral("Owner / recipient"));
    _reason = field(QStringLiteral("Reason"));
    _source = choices(QStringLiteral("Withdraw from"), expense_rules::withdrawalSources(mobileMoneyLabel));
    // The first source is already selected here, before the change signal is connected below, so
    // its hint has to be set by hand.
    _hint = textLabel(expense_rules::withdrawalSourceHint(_source->currentText()));
    _error = errorText();
    form->addRow(QStringLiteral("Amount"), _amount);
    form->addRow(QStringLiteral("Owner / recipient"), _recipient);
    form->addRow(QStringLiteral("Reason"), _reason);
    form->addRow(QStringLiteral("Withdraw from"), _source);
    form->addRow(_hint);
    form->addRow(_error);
    addSaveAndCancel(this, QStringLiteral("Record withdrawal"), [this] { save(); });
    for (QLineEdit* edit : {_amount, _recipient, _reason})
        connect(edit, &QLineEdit::textEdited, this, [this] { showError(_error, QString()); });
    connect(_reason, &QLineEdit::returnPressed, this, &WithdrawalDialog::save);
    // Keeps the hint in step with the chosen source, its accessible name included.
    connect(_source, &QComboBox::currentTextChanged, this,
            [this](const QString& source) { setLabelText(_hint, expense_rules::withdrawalSourceHint(source)); });
    _amount->setFocus();
}

// Works like the expense dialog's save: a refused withdrawal shows the book's error and keeps the
// dialog open, an accepted one is left in `_record` for addOwnerWithdrawal.
void WithdrawalDialog::save() {
    const auto composed = _book.composeWithdrawal({.amountText = _amount->text(),
                                                   .recipient = _recipient->text(),
                                                   .reason = _reason->text(),
                                                   .source = _source->currentText()});
    if (!composed.record) {
        showError(_error, composed.error);
        return;
    }
    _record = composed.record;
    accept();
}

ExpensesPage::ExpensesPage(PageContext& context, QWidget* parent)
    : ui_kit::Page(parent), _services(context.backoffice) {
    setObjectName(QStringLiteral("expensesPage"));
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    auto* buttons = new QHBoxLayout;
    QPushButton* record = button(QStringLiteral("Record expense"));
    record->setObjectName(QStringLiteral("expenseTools"));
    QPushButton* withdraw = button(QStringLiteral("Owner withdrawal"));
    QPushButton* remove = button(QStringLiteral("Delete expense"));
    remove->setToolTip(QStringLiteral("Delete expense"));
    buttons->addWidget(record);
    buttons->addWidget(withdraw);
    buttons->addStretch(1);
    buttons->addWidget(remove);
    column->addLayout(buttons);
    context.tutorialTargets.attach(tutorial::tutorial_keys::kExpenseTools, record);

    _expenseModel = new TextTableModel({QStringLiteral("Expense"), QStringLiteral("Details"), QStringLiteral("Amount")}, this);
    _expenseTable = makeTable(_expenseModel, QStringLiteral("Operating expenses"));
    _expenseTable->setMinimumHeight(240);
    column->addWidget(_expenseTable);
    // The table and this sentence both sit in the column, and `refresh` shows one of the two.
    _noExpenses = textLabel(QStringLiteral("No operating expenses recorded yet."));
    column->addWidget(_noExpenses);
    column->addWidget(LoadMoreButton::create(context, QStringLiteral("expenses"),
                                             QStringLiteral("Load older expenses")),
                      0, Qt::AlignHCenter);

    auto* withdrawalHeading = new QHBoxLayout;
    QLabel* heading = textLabel(QStringLiteral("Owner withdrawals"));
    heading->setFont(app_theme::font(app_theme::TextStyle::titleMedium, QFont::Bold));
    withdrawalHeading->addWidget(heading, 1);
    _withdrawalTotal = textLabel(QString());
    withdrawalHeading->addWidget(_withdrawalTotal);
    column->addLayout(withdrawalHeading);
    column->addWidget(textLabel(QStringLiteral("Personal cash taken by an owner. These records reduce drawer cash but do "
                                               "not count as operating expenses.")));
    _withdrawalModel = new TextTableModel({QStringLiteral("Recipient"), QStringLiteral("Details"), QStringLiteral("Amount")}, this);
    _withdrawalTable = makeTable(_withdrawalModel, QStringLiteral("Owner withdrawals"));
    _withdrawalTable->setMinimumHeight(200);
    column->addWidget(_withdrawalTable);
    _noWithdrawals = textLabel(QStringLiteral("No owner withdrawals recorded yet."));
    column->addWidget(_noWithdrawals);
    column->addWidget(LoadMoreButton::create(context, QStringLiteral("ownerWithdrawals"),
                                             QStringLiteral("Load older owner withdrawals")),
                      0, Qt::AlignHCenter);

    // The frame is kept because `refresh` puts the metric chips into it. The body moves into the
    // scroll area that is installed on this page.
    _frame = placeInOverview(
        this,
        {.sectionLabel = QStringLiteral("Expenses"),
         .accent = backofficeAccent(this),
         .headline = QStringLiteral("Operating costs and outgoing cash"),
         .description = QStringLiteral("Use this area for store expenses, utilities, transport, and ad-hoc cash-out "
                                       "tracking alongside purchasing costs.")},
        body);
    connect(record, &QPushButton::clicked, this, [this] { rt::startDetached(addExpense(), QStringLiteral("record an expense")); });
    connect(withdraw, &QPushButton::clicked, this,
            [this] { rt::startDetached(addOwnerWithdrawal(), QStringLiteral("record a withdrawal")); });
    connect(remove, &QPushButton::clicked, this,
            [this] { rt::startDetached(removeSelectedExpense(), QStringLiteral("delete an expense")); });
    context.workspaces.watchActive(this, RecordKind::settings | RecordKind::expenses | RecordKind::sales,
                                   [this] { scheduleRefresh(); });
    scheduleRefresh();
}

// Rebuilds the chips, both tables and the withdrawal total from the active business. Without one
// it returns early and leaves the page as it was.
void ExpensesPage::refresh() {
    const BusinessWorkspace* business = _services.activeBusiness();
    if (!business) return;
    // The day for the figures comes from the feature's clock, so the page follows that clock and
    // not the system time directly.
    const ExpenseFigures figures = ExpenseBook::figures(*business, _services.clock().now().date());
    const QColor accent = backofficeAccent(this);
    QList<QWidget*> chips;
    for (const auto& [label, value] : {std::pair{QStringLiteral("Recorded Expenses"), figures.recorded},
                                       std::pair{QStringLiteral("Today"), figures.today},
                                       std::pair{QStringLiteral("Purchase Order Value"), figures.purchaseOrderValue},
                                       std::pair{QStringLiteral("Today's Drawer Outflow"), figures.drawerOutflow}}) {
        auto* tile = new MetricTile(label, _services.money(value), accent);
        tile->setAccessibleName(label);
        chips.append(tile);
    }
    _frame->setMetricChips(chips);

    QList<QStringList> rows;
    // Rows keep the order of `expenses()`, and removeSelectedExpense uses the table row as an
    // index into that list. Sorting or filtering here alone would make it delete a different
    // expense.
    for (const ExpenseRecord& expense : business->expenses()) {
        rows.append({expense.description,
                     QStringList{expense.category, expense.paymentMethod, expense.paidFrom,
                                 report_dates::localSlashDate(expense.createdAt)}
                         .join(QStringLiteral(" • ")),
                     _services.money(expense.amount)});
    }
    // Passed as a copy on purpose: `rows` is still read below to choose between table and
    // sentence, and is then reused for the withdrawals.
    _expenseModel->setRows(rows);
    _expenseTable->setVisible(!rows.isEmpty());
    _noExpenses->setVisible(rows.isEmpty());

    rows.clear();
    // Sums the raw amounts in the same pass that builds the rows and formats once at the end, so
    // rounding in the single rows does not add up. 50 and 25.5 give 75.5; no withdrawals give 0.
    double total = 0.0;
    for (const OwnerWithdrawalRecord& withdrawal : business->ownerWithdrawals()) {
        total += withdrawal.amount;
        rows.append({withdrawal.recipient,
                     QStringList{withdrawal.reason, withdrawal.source, QStringLiteral("Recorded by ") + withdrawal.recordedBy,
                                 report_dates::localSlashDate(withdrawal.createdAt) + QLatin1Char(' ') +
                                     report_dates::localTime(withdrawal.createdAt)}
                         .join(QStringLiteral(" • ")),
                     _services.money(withdrawal.amount)});
    }
    _withdrawalModel->setRows(rows);
    _withdrawalTable->setVisible(!rows.isEmpty());
    _noWithdrawals->setVisible(rows.isEmpty());
    setLabelText(_withdrawalTotal, _services.money(total));
}

// Runs from the click through the dialog to the stored expense. The page, the dialog and the
// session may each change while the dialog is open, so they are checked again after the wait.
// `business` is used only before the wait, as the pointer may no longer be valid afterwards.
QCoro::Task<> ExpensesPage::addExpense() {
    const rt::LifetimeToken alive = _lifetime.token();
    const BusinessWorkspace* business = _services.activeBusiness();
    if (!business) co_return;
    // The dialog is a child of the page and can be destroyed with it; QPointer then turns null
    // instead of dangling.
    QPointer<ExpenseDialog> dialog =
        new ExpenseDialog(_services.expenses(), expense_rules::mobileMoneyLabel(*business), this);
    auto waiting = ui_kit::openAndWait(dialog);
    co_await std::move(waiting);
    // Has to come before any use of a member, since `this` may be gone. The token lives in the
    // coroutine frame and can still be asked.
    if (!alive || !dialog) co_return;
    // Copied out before the dialog is released. deleteLater leaves the deletion to the event loop,
    // so the dialog can finish the event it is in.
    const std::optional<ExpenseRecord> record = dialog->record();
    dialog->deleteLater();
    // No record means the dialog was cancelled. The sign-in is asked for here and not at the
    // click, because the session can end while the dialog is open.
    if (!record || !_services.services().session.isSignedIn()) co_return;
    auto adding = _services.expenses().addExpense(*record);
    co_await std::move(adding);
}

// Follows the same steps as addExpense with the withdrawal dialog: wait, check that page and
// dialog still exist, copy the record, release the dialog, then store it if the user is still
// signed in. A change to that order belongs in both methods.
QCoro::Task<> ExpensesPage::addOwnerWithdrawal() {
    const rt::LifetimeToken alive = _lifetime.token();
    const BusinessWorkspace* business = _services.activeBusiness();
    if (!business) co_return;
    QPointer<WithdrawalDialog> dialog =
        new WithdrawalDialog(_services.expenses(), expense_rules::mobileMoneyLabel(*business), this);
    auto waiting = ui_kit::openAndWait(dialog);
    co_await std::move(waiting);
    if (!alive || !dialog) co_return;
    const std::optional<OwnerWithdrawalRecord> record = dialog->record();
    dialog->deleteLater();
    if (!record || !_services.services().session.isSignedIn()) co_return;
    auto adding = _services.expenses().addOwnerWithdrawal(*record);
    co_await std::move(adding);
}

QCoro::Task<> ExpensesPage::removeSelectedExpense() {
    const BusinessWorkspace* business = _services.activeBusiness();
    const int row = _expenseTable->currentIndex().row();
    // With nothing selected the current index is invalid and its row is -1. The upper bound
    // matters because the refresh is only scheduled: the list may already be shorter than the
    // table. With 3 expenses the rows 0 to 2 pass, and 3 stops here.
    if (!business || row < 0 || row >= business->expenses().size()) co_return;
    auto removing = _services.expenses().removeExpense(business->expenses()[row]);
    co_await std::move(removing);
}

}  // namespace quorvel_app::backoffice::ui
