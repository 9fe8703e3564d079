#pragma once

#include "app/accounts/staff_member.h"
#include "app/accounts/workspace_permission.h"
#include "app/model/business_workspace.h"
#include "platform/runtime/lifetime.h"

#include <QCoroTask>
#include "app/ui_kit/themed_dialog.h"
#include <QList>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;
namespace quorvel_app {
class Notifier;
}  // namespace quorvel_app
namespace quorvel_app {
namespace accounts { class StaffDirectory; }
}  // namespace quorvel_app

namespace quorvel_app::accounts::ui {

// The permission boxes and the role drop-down of the staff dialogs: a box
// for each permission offered (those of the kinds of business the member
// works in) and for each the member holds beyond them, in enumeration order.
// The selection is an ordered set of the boxes shown: a ticked box joins at
// the end. A role's defaults replace the offered permissions; one the member
// holds beyond them is kept as it was, as is any the dialog does not show.
class PermissionPicker : public QWidget {
    Q_OBJECT
public:
    // `held`: what the member holds now, shown even where not offered.
    PermissionPicker(StaffRole role, QList<WorkspacePermission> selected, QList<WorkspacePermission> offered,
                     QList<WorkspacePermission> held = {}, QWidget* parent = nullptr);

    StaffRole role() const;
    // The ticked boxes that are shown, in the order they were ticked.
    QList<WorkspacePermission> selected() const;
    const QList<WorkspacePermission>& offered() const { return _offered; }
    QComboBox* roleChoice() const { return _role; }
    // The box of `permission`; hidden while it is neither offered nor held.
    QCheckBox* box(WorkspacePermission permission) const;
    // Offers these. A box that goes out of view keeps its tick, unsaved,
    // for when it comes back.
    void setOffered(QList<WorkspacePermission> offered);
    void setBusy(bool busy);

private:
    bool isShown(WorkspacePermission permission) const;
    void showSelection();

    QComboBox* _role;
    QGridLayout* _grid;
    QList<QCheckBox*> _boxes;
    QList<WorkspacePermission> _ticked;  // every ticked box, shown or not
    QList<WorkspacePermission> _offered;
    QList<WorkspacePermission> _held;
};

// Workspace boxes with the same ordered-set rule.
class BranchPicker : public QWidget {
    Q_OBJECT
public:
    BranchPicker(const QList<BusinessWorkspace>& businesses, QStringList selected, bool withCurrency,
                 QWidget* parent = nullptr);
    const QStringList& selected() const { return _selected; }
    QCheckBox* box(const QString& businessId) const;
    void setBusy(bool busy);

signals:
    void selectionChanged();

private:
    QList<std::pair<QString, QCheckBox*>> _boxes;
    QStringList _selected;
};

// A staff dialog's shared frame: saving state and the failure message.
class StaffDialog : public ui_kit::Dialog {
    Q_OBJECT
public:
    StaffDialog(StaffDirectory& directory, quorvel_app::Notifier& notifier, QWidget* parent);
    bool isSaving() const { return _saving; }
    QLabel* error() const { return _error; }
    void reject() override;

protected:
    void setSaving(bool saving);
    // The message in the dialog and as a floating message.
    void tell(const QString& text);
    virtual void setBusy(bool busy) = 0;

    StaffDirectory& _directory;
    quorvel_app::Notifier& _notifier;
    QLabel* _error;
    bool _saving = false;
    rt::Lifetime _lifetime;
};

// "Assign branches to <name>".
class AssignBranchesDialog : public StaffDialog {
    Q_OBJECT
public:
    AssignBranchesDialog(StaffDirectory& directory, quorvel_app::Notifier& notifier, StaffMember member,
                         const QList<BusinessWorkspace>& businesses, QWidget* parent = nullptr);
    BranchPicker* branches() const { return _branches; }
    QPushButton* saveButton() const { return _save; }
    QCoro::Task<> save();

protected:
    void setBusy(bool busy) override;

private:
    StaffMember _member;
    BranchPicker* _branches;
    QPushButton* _save;
    QPushButton* _cancel;
};

// "Edit access for <name>".
class EditAccessDialog : public StaffDialog {
    Q_OBJECT
public:
    // `businesses`: the owner's workspaces; the member's decide the permissions offered.
    EditAccessDialog(StaffDirectory& directory, quorvel_app::Notifier& notifier, StaffMember member,
                     const QList<BusinessWorkspace>& businesses, QWidget* parent = nullptr);
    PermissionPicker* permissions() const { return _permissions; }
    QPushButton* saveButton() const { return _save; }
    QCoro::Task<> save();

protected:
    void setBusy(bool busy) override;

private:
    StaffMember _member;
    PermissionPicker* _permissions;
    QPushButton* _save;
    QPushButton* _cancel;
};

// "Add staff user": the login, its branches, role and permissions.
class AddStaffDialog : public StaffDialog {
    Q_OBJECT
public:
    AddStaffDialog(StaffDirectory& directory, quorvel_app::Notifier& notifier, const QList<BusinessWorkspace>& businesses,
                   const QString& activeBusinessId, QWidget* parent = nullptr);
    ~AddStaffDialog() override;
    QLineEdit* nameField() const { return _name; }
    QLineEdit* emailField() const { return _email; }
    QLineEdit* passwordField() const { return _password; }
    QLabel* nameError() const { return _nameError; }
    QLabel* emailError() const { return _emailError; }
    QLabel* passwordError() const { return _passwordError; }
    QToolButton* showPasswordButton() const { return _showPassword; }
    BranchPicker* branches() const { return _branches; }  // null with one workspace
    PermissionPicker* permissions() const { return _permissions; }
    QPushButton* createButton() const { return _create; }
    QCoro::Task<> createUser();

protected:
    void setBusy(bool busy) override;

private:
    bool validate();
    // The permissions of the kinds of the workspaces chosen (of all the
    // owner's while none is).
    QList<WorkspacePermission> offeredPermissions() const;

    QList<BusinessWorkspace> _businesses;
    QString _activeBusinessId;
    QLineEdit* _name;
    QLineEdit* _email;
    QLineEdit* _password;
    QLabel* _nameError;
    QLabel* _emailError;
    QLabel* _passwordError;
    QToolButton* _showPassword;
    BranchPicker* _branches = nullptr;
    PermissionPicker* _permissions;
    QPushButton* _create;
    QPushButton* _cancel;
};

}  // namespace quorvel_app::accounts::ui
