/*
 * Manages staff logins on a page that is a stack of two views: a restricted notice and the owner's
 * table. The session's owner flag decides which one refresh shows, and changes in the staff
 * directory, the session or the workspaces ask for a redraw through scheduleRefresh. In the other
 * direction, a button or a table cell starts a detached coroutine that opens a dialog, reloads the
 * list or asks the directory to change an account. The dialog coroutines share the _dialog
 * pointer, so a second request returns at once while a dialog is open.
 */
#include "app/accounts/ui/employees_page.h"

#include "app/accounts/admin/staff_directory.h"
#include "app/accounts/ui/accounts_widgets.h"
#include "app/accounts/ui/staff_dialogs.h"
#include "app/accounts/ui/staff_table_model.h"
#include "app/ui_kit/app_palette.h"
#include "app/ui_kit/display_components.h"
#include "app/page_contract/overview_frame.h"
#include "app/page_contract/page_context.h"
#include "app/state/session_state.h"
#include "app/accounts/admin/accounts_feature.h"
#include "app/ui_kit/tutorial_targets.h"
#include "app/state/workspaces_state.h"
#include "app/tutorial/tutorial_keys.h"
#include "app/ui_kit/dialog_awaiter.h"
#include "app/ui_kit/keyboard_table.h"
#include "app/model/notifier.h"
#include "app/ui_kit/tutorial_targets.h"
#include "platform/runtime/async.h"
#include "platform/runtime/logger.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace quorvel_app {
namespace {

}  // namespace
}  // namespace quorvel_app

namespace quorvel_app::accounts::ui {

// Builds both views whoever is signed in, so a later change of access needs no more than a switch
// of the stack in refresh. The context and the directory are kept as references and must outlive
// the page.
EmployeesPage::EmployeesPage(PageContext& context, QWidget* parent)
    : ui_kit::Page(parent), _context(context), _directory(context.accounts.staff()) {
    setObjectName(QStringLiteral("employeesPage"));
    _views = new QStackedWidget;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_views);

    auto* restrictedFrame = new OverviewFrame(
        {.sectionLabel = QStringLiteral("Restricted"),
         .accent = QColor::fromRgba(0xFFDC2626),
         .headline = QStringLiteral("Owner access required"),
         .description = QStringLiteral("Only the business owner can manage staff accounts.")},
        nullptr);
    _restricted = ui_kit::scrollAreaFor(restrictedFrame);
    _views->addWidget(_restricted);

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    auto* tools = new QHBoxLayout;
    _addUser = accounts_ui::pushButton(QStringLiteral("Add user"));
    context.tutorialTargets.attach(tutorial::tutorial_keys::kEmployeeTools, _addUser);
    _refresh = accounts_ui::pushButton(QStringLiteral("Refresh"));
    auto* toolRow = new QWidget;
    toolRow->setObjectName(QStringLiteral("employee_tools"));
    toolRow->setLayout(tools);
    tools->setContentsMargins(0, 0, 0, 0);
    tools->addWidget(_addUser);
    tools->addWidget(_refresh);
    tools->addStretch(1);
    column->addWidget(toolRow);
    column->addWidget(accounts_ui::divider());
    _loading = new QProgressBar;
    // With minimum and maximum both 0, Qt draws a moving busy bar instead of a percentage.
    _loading->setRange(0, 0);
    _loading->setAccessibleName(QStringLiteral("Loading staff"));
    _loading->setTextVisible(false);
    column->addWidget(_loading);
    // A table view does not own its model, so the page is made the model's parent and frees it.
    _model = new StaffTableModel(this);
    _table = new ui_kit::KeyboardTable;
    _table->setAccessibleName(QStringLiteral("Staff accounts"));
    _table->setModel(_model);
    // Cells act like buttons here: the view's clicked signal works without a selection, so
    // selecting and opening editors are both turned off.
    _table->setSelectionMode(QAbstractItemView::NoSelection);
    _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _table->setWordWrap(true);
    _table->setIconSize(QSize(28, 28));
    _table->verticalHeader()->hide();
    // Wrapped text can make a row taller than one line, so each row's height follows its contents.
    _table->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    _table->horizontalHeader()->setSectionResizeMode(StaffTableModel::member, QHeaderView::Stretch);
    // Inside this loop column is a table column number and hides the layout of the same name.
    // These columns stay as narrow as their contents, and the member column takes the width that
    // is left.
    for (int column : {StaffTableModel::editAccess, StaffTableModel::assignBranches, StaffTableModel::active})
        _table->horizontalHeader()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    _table->setMinimumHeight(320);
    column->addWidget(_table);
    _empty = accounts_ui::label(QStringLiteral("No staff users yet\nAdd a user to create their login credentials."));
    _empty->setObjectName(QStringLiteral("noStaff"));
    _empty->setAlignment(Qt::AlignCenter);
    column->addWidget(_empty);
    _ownerFrame = new OverviewFrame(
        {.sectionLabel = QStringLiteral("Employees"),
         .accent = AppPalette::of(this).primary(),
         .headline = QStringLiteral("Users, roles, and permissions"),
         .description = QStringLiteral("Create staff login accounts and control which workspaces each person can access.")},
        body);
    _owner = ui_kit::scrollAreaFor(_ownerFrame);
    _views->addWidget(_owner);

    // The model hands over the member and the wanted state; the change itself is made by
    // setStaffActive, which also reports a failure.
    connect(_model, &StaffTableModel::activeToggled, this, [this](const StaffMember& member, bool active) {
        rt::startDetached(setStaffActive(member, active), QStringLiteral("update a staff account"));
    });
    connect(_table, &QTableView::clicked, this, [this](const QModelIndex& index) {
        // Compares the clicked row with the present list before at() is called, because at() must
        // not be given an index past the end.
        if (index.row() >= _model->members().size()) return;
        // A copy, not a reference: the dialog coroutine runs on after this handler returns, and a
        // refresh can give the model a new list in the meantime.
        const StaffMember member = _model->members().at(index.row());
        // Clicks in columns other than these two start nothing from here; activation comes through
        // activeToggled instead.
        if (index.column() == StaffTableModel::editAccess)
            rt::startDetached(showEditPermissionsDialog(member), QStringLiteral("edit staff access"));
        else if (index.column() == StaffTableModel::assignBranches)
            rt::startDetached(showAssignBranchesDialog(member), QStringLiteral("assign branches"));
    });
    connect(_addUser, &QPushButton::clicked, this,
            [this] { rt::startDetached(showAddStaffDialog(), QStringLiteral("add a staff user")); });
    connect(_refresh, &QPushButton::clicked, this,
            [this] { rt::startDetached(_directory.loadStaffMembers(), QStringLiteral("load staff accounts")); });
    // The directory's signal is what brings loaded or changed members to the table, since the
    // coroutines below do not redraw the page themselves.
    connect(&_directory, &StaffDirectory::changed, this, &EmployeesPage::scheduleRefresh);
    connect(&context.session, &SessionState::accessChanged, this, &EmployeesPage::scheduleRefresh);
    // Branch names and the list of branches.
    connect(&context.workspaces, &WorkspacesState::businessesReplaced, this, &EmployeesPage::scheduleRefresh);
    // Of the changes inside one business, those that touch its settings are the ones that lead to
    // a redraw; the rest are ignored.
    connect(&context.workspaces, &WorkspacesState::businessChanged, this, [this](const BusinessChange& change) {
        if (change.touches(RecordKind::settings)) scheduleRefresh();
    });
    // The first fill has to come last, because refresh uses the widgets and the model created
    // above.
    refresh();
}

bool EmployeesPage::showsRestrictedView() const { return _views->currentWidget() == _restricted; }

// Redraws the page from the session, the directory and the workspaces. A user who is not the owner
// gets the restricted view, and the staff part is then skipped.
void EmployeesPage::refresh() {
    if (!_context.session.isOwner()) {
        _views->setCurrentWidget(_restricted);
        return;
    }
    _views->setCurrentWidget(_owner);
    const QList<StaffMember>& members = _directory.members();
    qsizetype active = 0;
    // Counts the active accounts for the second tile: three members of whom two are active give
    // the tiles 3 and 2.
    for (const StaffMember& member : members) active += member.active ? 1 : 0;
    const QColor accent = AppPalette::of(this).primary();
    _ownerFrame->setMetricChips({new MetricTile(QStringLiteral("Staff Accounts"), QString::number(members.size()), accent),
                                 new MetricTile(QStringLiteral("Active Users"), QString::number(active), accent)});
    // Turned off while a load runs, so that pressing the button again cannot start another one.
    _refresh->setEnabled(!_directory.isLoading());
    _loading->setVisible(_directory.isLoading());
    _model->setMembers(members, _context.workspaces.businesses());
    // With the loading bar above, these conditions leave one of three things showing: the bar
    // during a load, the table when there are members, or the empty text when a finished load has
    // none.
    _table->setVisible(!_directory.isLoading() && !members.isEmpty());
    _empty->setVisible(!_directory.isLoading() && members.isEmpty());
}

// Common path of the three staff dialogs: record the dialog as open, wait for it to close, then
// free it. The matching _dialog is cleared at once, since deleteLater keeps the object until the
// event loop gets to it and the pointer would go on blocking new dialogs.
template <typename Dialog>
QCoro::Task<> EmployeesPage::run(Dialog* dialog) {
    _dialog = dialog;
    // The dialog can be destroyed by its parent window during the wait; the guarded pointer is
    // then null and deleteLater is skipped.
    QPointer<QDialog> open(dialog);
    auto waiting = ui_kit::openAndWait(dialog);
    co_await std::move(waiting);
    if (open) open->deleteLater();
    if (_dialog == open) _dialog = nullptr;
}

// Opens nothing while another dialog is up or when the directory says this user may not manage
// staff. The dialog also receives the id of the active workspace, unlike the two dialogs below.
QCoro::Task<> EmployeesPage::showAddStaffDialog() {
    if (_dialog || !_directory.canManageStaff()) co_return;
    auto* dialog = new AddStaffDialog(_directory, _context.notifier, _context.workspaces.businesses(),
                                      _context.workspaces.activeBusinessId(), _context.dialogParent());
    auto running = run(dialog);
    co_await std::move(running);
}

// The member is taken by value so that it lives in the coroutine, then moved into the dialog,
// which works on that snapshot of the account.
QCoro::Task<> EmployeesPage::showAssignBranchesDialog(StaffMember member) {
    if (_dialog) co_return;
    auto* dialog = new AssignBranchesDialog(_directory, _context.notifier, std::move(member),
                                            _context.workspaces.businesses(), _context.dialogParent());
    auto running = run(dialog);
    co_await std::move(running);
}

// Follows the same path as Assign branches, including the early return while a dialog is open; the
// permission to manage staff is not asked for here.
QCoro::Task<> EmployeesPage::showEditPermissionsDialog(StaffMember member) {
    if (_dialog) co_return;
    auto* dialog = new EditAccessDialog(_directory, _context.notifier, std::move(member),
                                        _context.workspaces.businesses(), _context.dialogParent());
    auto running = run(dialog);
    co_await std::move(running);
}

// Sends the new state and waits for the answer. The page may be destroyed during that wait, so the
// token and the notifier are fetched before it and the error path uses those locals rather than
// members.
QCoro::Task<> EmployeesPage::setStaffActive(StaffMember member, bool active) {
    const rt::LifetimeToken alive = _lifetime.token();
    quorvel_app::Notifier& notifier = _context.notifier;
    try {
        auto change = _directory.setStaffActive(member.userId, active);
        co_await std::move(change);
    } catch (const std::exception& error) {
        // The failure is logged even when the page is gone; the message on screen depends on the
        // page still being there.
        rt::logFailure(QStringLiteral("update staff account"), error);
        if (alive)
            notifier.showMessage(QStringLiteral("Could not update this staff account."),
                                 {.duration = std::chrono::milliseconds(4000)});
    }
}

}  // namespace quorvel_app::accounts::ui
