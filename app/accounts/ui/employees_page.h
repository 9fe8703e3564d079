/*
 * Declares the staff page, which shows either a restricted notice or the owner's table of
 * accounts. Its buttons and cells start the public coroutines, which open a dialog or change an
 * account, and refresh draws the directory's current members.
 */
#pragma once

#include "app/accounts/staff_member.h"
#include "platform/runtime/lifetime.h"
#include "app/ui_kit/page.h"

#include <QCoroTask>
#include <QDialog>
#include <QPointer>

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTableView;
namespace quorvel_app {
class OverviewFrame;
namespace accounts { class StaffDirectory; }
struct PageContext;
}  // namespace quorvel_app

namespace quorvel_app::accounts::ui {

class AddStaffDialog;
class AssignBranchesDialog;
class EditAccessDialog;
class StaffTableModel;

// "Employees": the owner's staff logins with their roles, branches,
// permissions and activation. Anyone else sees "Owner access required".
class EmployeesPage : public ui_kit::Page {
    Q_OBJECT
public:
    explicit EmployeesPage(PageContext& context, QWidget* parent = nullptr);

    bool showsRestrictedView() const;
    QPushButton* addUserButton() const { return _addUser; }
    QPushButton* refreshButton() const { return _refresh; }
    QTableView* staffTable() const { return _table; }
    StaffTableModel* staffModel() const { return _model; }
    QLabel* emptyState() const { return _empty; }
    OverviewFrame* ownerFrame() const { return _ownerFrame; }

    QCoro::Task<> showAddStaffDialog();
    QCoro::Task<> showAssignBranchesDialog(StaffMember member);
    QCoro::Task<> showEditPermissionsDialog(StaffMember member);
    QCoro::Task<> setStaffActive(StaffMember member, bool active);
    // The dialog open now, if any (tests drive it).
    QDialog* openDialog() const { return _dialog; }

protected:
    void refresh() override;

private:
    // The body is in the .cpp file beside its callers; another source file could not instantiate
    // it from this declaration.
    template <typename Dialog>
    QCoro::Task<> run(Dialog* dialog);

    PageContext& _context;
    // Belongs to the accounts feature, not to the page, and must outlive it.
    StaffDirectory& _directory;
    QStackedWidget* _views;
    QWidget* _restricted;
    QWidget* _owner;
    OverviewFrame* _ownerFrame;
    QPushButton* _addUser;
    QPushButton* _refresh;
    QProgressBar* _loading;
    QTableView* _table;
    StaffTableModel* _model;
    QLabel* _empty;
    // Becomes null by itself when the dialog is destroyed, so a dead dialog does not block the
    // next one.
    QPointer<QDialog> _dialog;
    // Hands out tokens that tell a coroutine, after a wait, whether the page still exists.
    rt::Lifetime _lifetime;
};

}  // namespace quorvel_app::accounts::ui
