/*
 * Builds the dialogs that create a staff user or change a member's branches, role and permissions,
 * together with the two pickers they share. The pickers keep the selection in their own lists,
 * which user clicks update and the dialogs read when saving. Each save refuses to run twice,
 * checks the input, takes a lifetime token, locks the controls and awaits the StaffDirectory.
 * Success closes the dialog, while failure unlocks it and shows a message. When a user is added
 * with several businesses, each change of branches also recomputes which permissions are offered.
 */
#include "app/accounts/ui/staff_dialogs.h"

#include "app/ui_kit/app_icons.h"
#include "app/page_contract/app_menus.h"
#include "app/ui_kit/app_palette.h"

#include "app/accounts/sign_in_texts.h"
#include "app/accounts/admin/staff_directory.h"
#include "app/accounts/ui/accounts_widgets.h"
#include "app/model/notifier.h"
#include "platform/runtime/async.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/logger.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel_app::accounts::ui {

namespace {

constexpr auto kShort = std::chrono::milliseconds(4000);

// Both buttons are handed back through the reference parameters. Cancel is wired here, but the
// caller must connect the save button itself.
void addSaveAndCancel(ui_kit::Dialog* dialog, const QString& saveLabel, QPushButton*& save, QPushButton*& cancel) {
    cancel = dialog->addButton(QStringLiteral("Cancel"));
    save = dialog->addButton(saveLabel, ui_kit::Dialog::ButtonRole::primary);
    // reject() is virtual, so this click reaches StaffDialog::reject() and is ignored while a save
    // is running.
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
}

// The permissions of the kinds of the workspaces with those ids, or of all of
// them while none is chosen; every permission when there is no workspace.
QList<WorkspacePermission> permissionsFor(const QList<BusinessWorkspace>& businesses, const QStringList& ids) {
    // Holds pointers into the caller's list, so it must not outlive this call.
    QList<const BusinessWorkspace*> chosen;
    for (const BusinessWorkspace& business : businesses)
        if (ids.contains(business.id)) chosen.append(&business);
    // Ids that match no workspace count as nothing chosen. With workspaces A and B, the ids {A}
    // give A's permissions, while {X} or an empty list give those of A and B together.
    if (chosen.isEmpty())
        for (const BusinessWorkspace& business : businesses) chosen.append(&business);
    if (chosen.isEmpty()) return {workspace_permission::kAll.begin(), workspace_permission::kAll.end()};
    return app_menus::permissionsOfKinds(chosen);
}

QLabel* sectionHeading(const QString& text) {
    QLabel* label = accounts_ui::label(text);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

}  // namespace

// ---- PermissionPicker ----

PermissionPicker::PermissionPicker(StaffRole role, QList<WorkspacePermission> selected,
                                   QList<WorkspacePermission> offered, QList<WorkspacePermission> held,
                                   QWidget* parent)
    : QWidget(parent), _ticked(std::move(selected)), _held(std::move(held)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    _role = accounts_ui::comboBox(QStringLiteral("Role"));
    // The enum value travels as item data, and role() reads it back from there, so neither the
    // wording nor the order of the entries matters to the result.
    for (StaffRole option : staff_role::kAll) _role->addItem(staff_role::text(option), int(option));
    _role->setCurrentIndex(_role->findData(int(role)));
    auto* roleRow = new QHBoxLayout;
    roleRow->addWidget(accounts_ui::label(QStringLiteral("Role")));
    roleRow->addWidget(_role, 1);
    column->addLayout(roleRow);
    column->addWidget(sectionHeading(QStringLiteral("Workspace permissions")));
    _grid = new QGridLayout;
    _grid->setVerticalSpacing(2);
    // One box is made for every permission, shown or not, in the order of kAll. box(),
    // setOffered() and showSelection() rely on _boxes[i] belonging to kAll[i].
    for (WorkspacePermission permission : workspace_permission::kAll) {
        QCheckBox* box = accounts_ui::checkBox(workspace_permission::label(permission));
        box->setParent(this);  // also the boxes not shown, which no layout takes
        _boxes.append(box);
        // clicked() fires for user actions but not for setChecked(), so showSelection() can update
        // the boxes without writing back into _ticked. Removing before appending keeps the list
        // free of duplicates.
        connect(box, &QCheckBox::clicked, this, [this, permission](bool ticked) {
            _ticked.removeAll(permission);
            if (ticked) _ticked.append(permission);
        });
    }
    column->addLayout(_grid);
    // activated() also fires when the user picks the current role again, which resets the ticks to
    // that role's set. Setting the index in code does not trigger it.
    connect(_role, &QComboBox::activated, this, [this] {
        // The role speaks for what the business offers; what the member
        // holds beyond it stays as it is.
        QList<WorkspacePermission> ticked;
        // Say the role grants P and Q, the business offers only P, and the member holds Q and R. P
        // gets ticked here, while Q and R are left to the next loop, which keeps them only if they
        // were ticked before. A role permission that is neither offered nor held is ticked without
        // a visible box, ready for a later setOffered().
        for (WorkspacePermission permission : staff_role::permissionsForRole(this->role()))
            if (_offered.contains(permission) || !_held.contains(permission)) ticked.append(permission);
        for (WorkspacePermission permission : std::as_const(_ticked))
            if (!_offered.contains(permission) && _held.contains(permission) && !ticked.contains(permission))
                ticked.append(permission);
        _ticked = ticked;
        showSelection();
    });
    // Has to come last: it places the boxes in the grid and sets their first ticks, so both must
    // exist by now.
    setOffered(std::move(offered));
}

StaffRole PermissionPicker::role() const { return StaffRole(_role->currentData().toInt()); }

// Ticks without a visible box are left out but not forgotten. If a permission stops being offered
// and was not held, it disappears from this result, and it returns with its tick when it is
// offered again.
QList<WorkspacePermission> PermissionPicker::selected() const {
    QList<WorkspacePermission> shown;
    for (WorkspacePermission permission : _ticked)
        if (isShown(permission)) shown.append(permission);
    return shown;
}

bool PermissionPicker::isShown(WorkspacePermission permission) const {
    return _offered.contains(permission) || _held.contains(permission);
}

// For a permission not in kAll the search ends at the list size, and QList::value() then yields a
// null pointer instead of reading out of range.
QCheckBox* PermissionPicker::box(WorkspacePermission permission) const {
    const qsizetype at = std::find(workspace_permission::kAll.begin(), workspace_permission::kAll.end(), permission) -
                         workspace_permission::kAll.begin();
    return _boxes.value(at);
}

void PermissionPicker::setOffered(QList<WorkspacePermission> offered) {
    _offered = std::move(offered);
    // The shown boxes two by two, in enumeration order, without gaps.
    for (QCheckBox* box : _boxes) _grid->removeWidget(box);
    int index = 0;
    for (qsizetype i = 0; i < _boxes.size(); ++i) {
        const bool shown = isShown(workspace_permission::kAll[i]);
        if (shown) {
            // Only shown boxes advance the index, so hidden ones leave no hole. If kAll[1] is
            // hidden, kAll[2] gets index 1 and lands in row 0, column 1; index 3 would be row 1,
            // column 1.
            _grid->addWidget(_boxes[i], index / 2, index % 2);
            ++index;
        }
        // A box outside the layout is still a child widget and would be painted at its old
        // position unless hidden.
        _boxes[i]->setVisible(shown);
    }
    showSelection();
}

void PermissionPicker::showSelection() {
    // Hidden boxes are set too, so a box that appears later already agrees with _ticked.
    for (qsizetype i = 0; i < _boxes.size(); ++i) _boxes[i]->setChecked(_ticked.contains(workspace_permission::kAll[i]));
}

void PermissionPicker::setBusy(bool busy) {
    _role->setEnabled(!busy);
    for (QCheckBox* box : _boxes) box->setEnabled(!busy);
}

// ---- BranchPicker ----

BranchPicker::BranchPicker(const QList<BusinessWorkspace>& businesses, QStringList selected, bool withCurrency,
                           QWidget* parent)
    : QWidget(parent), _selected(std::move(selected)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    for (const BusinessWorkspace& business : businesses) {
        const QString second = withCurrency ? business.location + QStringLiteral(" • ") + business.currency
                                            : business.location;
        QCheckBox* box = accounts_ui::checkBox(business.name);
        box->setToolTip(second);
        // A selected id that matches none of the businesses gets no box, but it stays in _selected
        // because only clicks change that list.
        box->setChecked(_selected.contains(business.id));
        column->addWidget(box);
        QLabel* line = accounts_ui::note(second);
        line->setContentsMargins(24, 0, 0, 4);
        column->addWidget(line);
        // The handler runs long after the loop, so it captures its own copy of the id and not a
        // reference into the caller's list.
        const QString id = business.id;
        connect(box, &QCheckBox::clicked, this, [this, id](bool ticked) {
            _selected.removeAll(id);
            if (ticked) _selected.append(id);
            // Emitted after _selected has changed, so a listener that reads the selection in its
            // slot sees the new state.
            emit selectionChanged();
        });
        _boxes.append({id, box});
    }
}

// Returns null for an id that was not among the businesses given to the constructor.
QCheckBox* BranchPicker::box(const QString& businessId) const {
    for (const auto& [id, box] : _boxes)
        if (id == businessId) return box;
    return nullptr;
}

void BranchPicker::setBusy(bool busy) {
    for (const auto& entry : _boxes) entry.second->setEnabled(!busy);
}

// ---- StaffDialog ----

StaffDialog::StaffDialog(StaffDirectory& directory, quorvel_app::Notifier& notifier, QWidget* parent)
    : ui_kit::Dialog(parent, QString()), _directory(directory), _notifier(notifier) {
    _error = errorLabel();
}

// Closing is refused during a save. This covers the Cancel button and, through QDialog's default
// handling, the Escape key.
void StaffDialog::reject() {
    if (!_saving) ui_kit::Dialog::reject();
}

// The flag guards save and reject, while setBusy() is what each dialog implements for its own
// controls. Those implementations dereference the buttons, so this must not run before the dialog
// is fully built.
void StaffDialog::setSaving(bool saving) {
    _saving = saving;
    setBusy(saving);
}

// The text appears twice: in the dialog's own error line and as a brief notifier message, to which
// alone the duration applies.
void StaffDialog::tell(const QString& text) {
    accounts_ui::showError(_error, text);
    _notifier.showMessage(text, {.duration = kShort});
}

// ---- AssignBranchesDialog ----

AssignBranchesDialog::AssignBranchesDialog(StaffDirectory& directory, quorvel_app::Notifier& notifier, StaffMember member,
                                           const QList<BusinessWorkspace>& businesses, QWidget* parent)
    : StaffDialog(directory, notifier, parent), _member(std::move(member)) {
    setTitle(QStringLiteral("Assign branches to ") + _member.name);
    setObjectName(QStringLiteral("assignBranchesDialog"));
    setFixedWidth(500);
    _branches = new BranchPicker(businesses, _member.businessIds, true);
    body()->addWidget(_branches);
    addSaveAndCancel(this, QStringLiteral("Save branches"), _save, _cancel);
    // Nothing awaits the detached task, so save() has to deal with its failures itself; the string
    // labels the task.
    connect(_save, &QPushButton::clicked, this, [this] { rt::startDetached(save(), QStringLiteral("assign branches")); });
}

void AssignBranchesDialog::setBusy(bool busy) {
    _branches->setBusy(busy);
    _save->setEnabled(!busy);
    _cancel->setEnabled(!busy);
}

QCoro::Task<> AssignBranchesDialog::save() {
    if (_saving) co_return;
    // Checked before the controls are locked, so the user can tick a branch and try again at once.
    if (_branches->selected().isEmpty()) {
        tell(QStringLiteral("Assign at least one branch."));
        co_return;
    }
    // Taken before the first suspension. While the request is pending the dialog can be destroyed,
    // and after that no member may be touched, so each path below tests this token first.
    const rt::LifetimeToken alive = _lifetime.token();
    setSaving(true);
    try {
        auto write = _directory.assignBranches(_member.userId, _branches->selected());
        co_await std::move(write);
    } catch (const std::exception& error) {
        // Logged before the token test, so a failure is recorded even when the dialog is already
        // gone.
        rt::logFailure(QStringLiteral("assign branches"), error);
        if (!alive) co_return;
        setSaving(false);
        tell(QStringLiteral("Could not update branches."));
        co_return;
    }
    if (!alive) co_return;
    // Only the flag is reset. The controls stay disabled because the dialog is closing and
    // setSaving(false) would briefly enable them again.
    _saving = false;
    accept();
}

// ---- EditAccessDialog ----

EditAccessDialog::EditAccessDialog(StaffDirectory& directory, quorvel_app::Notifier& notifier, StaffMember member,
                                   const QList<BusinessWorkspace>& businesses, QWidget* parent)
    : StaffDialog(directory, notifier, parent), _member(std::move(member)) {
    setTitle(QStringLiteral("Edit access for ") + _member.name);
    setObjectName(QStringLiteral("editAccessDialog"));
    setFixedWidth(540);
    QVBoxLayout* column = body();
    // A stored role that is none of the four shows, and saves, as "Cashier".
    const StaffRole role = staff_role::fromText(_member.role).value_or(StaffRole::cashier);
    // What the member's workspaces offer, and whatever the member holds already.
    _permissions = new PermissionPicker(role, _member.permissions, permissionsFor(businesses, _member.businessIds),
                                        _member.permissions);
    column->addWidget(_permissions);
    addSaveAndCancel(this, QStringLiteral("Save access"), _save, _cancel);
    connect(_save, &QPushButton::clicked, this, [this] { rt::startDetached(save(), QStringLiteral("edit staff access")); });
}

// Covers the role choice as well, since the picker disables its combo box together with its boxes.
void EditAccessDialog::setBusy(bool busy) {
    _permissions->setBusy(busy);
    _save->setEnabled(!busy);
    _cancel->setEnabled(!busy);
}

QCoro::Task<> EditAccessDialog::save() {
    if (_saving) co_return;
    // Counts the permissions with a visible box only, which is the same list that is sent below.
    if (_permissions->selected().isEmpty()) {
        tell(QStringLiteral("Select at least one permission."));
        co_return;
    }
    const rt::LifetimeToken alive = _lifetime.token();
    setSaving(true);
    try {
        // Role and permissions go out in one call. Nothing suspends between the check above and
        // this read, so the selection cannot have become empty.
        auto write = _directory.updateAccess(_member.userId, _permissions->role(), _permissions->selected());
        co_await std::move(write);
    } catch (const std::exception& error) {
        rt::logFailure(QStringLiteral("update permissions"), error);
        if (!alive) co_return;
        setSaving(false);
        tell(QStringLiteral("Could not update permissions."));
        co_return;
    }
    if (!alive) co_return;
    _saving = false;
    accept();
}

// ---- AddStaffDialog ----

AddStaffDialog::AddStaffDialog(StaffDirectory& directory, quorvel_app::Notifier& notifier,
                               const QList<BusinessWorkspace>& businesses, const QString& activeBusinessId,
                               QWidget* parent)
    : StaffDialog(directory, notifier, parent), _businesses(businesses), _activeBusinessId(activeBusinessId) {
    setTitle(QStringLiteral("Add staff user"));
    setObjectName(QStringLiteral("addStaffDialog"));
    setFixedWidth(560);
    QVBoxLayout* column = body();
    _name = accounts_ui::lineEdit(QStringLiteral("Full name"));
    _email = accounts_ui::lineEdit(QStringLiteral("Login email"));
    // This only advises on-screen keyboards and rejects nothing; the actual check is in
    // validate().
    _email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    _password = accounts_ui::lineEdit(QStringLiteral("Temporary password"));
    _password->setEchoMode(QLineEdit::Password);
    _nameError = accounts_ui::errorLine();
    _emailError = accounts_ui::errorLine();
    _passwordError = accounts_ui::errorLine();
    _showPassword = new QToolButton;
    _showPassword->setIcon(appIcon(AppIconKind::visibility, AppPalette::of(this).textSecondary()));
    _showPassword->setToolTip(QStringLiteral("Show password"));
    _showPassword->setAccessibleName(_showPassword->toolTip());
    column->addWidget(accounts_ui::label(QStringLiteral("Full name")));
    column->addWidget(_name);
    column->addWidget(_nameError);
    column->addWidget(accounts_ui::label(QStringLiteral("Login email")));
    column->addWidget(_email);
    column->addWidget(_emailError);
    column->addWidget(accounts_ui::label(QStringLiteral("Temporary password")));
    auto* passwordRow = new QHBoxLayout;
    passwordRow->addWidget(_password, 1);
    passwordRow->addWidget(_showPassword);
    column->addLayout(passwordRow);
    column->addWidget(_passwordError);
    // With fewer than two businesses there is nothing to choose. No picker is built, and the
    // active business id stands in wherever branches are needed.
    if (businesses.size() >= 2) {
        column->addWidget(sectionHeading(QStringLiteral("Assigned branches")));
        _branches = new BranchPicker(businesses, {activeBusinessId}, false);
        column->addWidget(_branches);
    }
    // Built after the branch picker because offeredPermissions() reads the branch selection. Ticks
    // the default role grants but the branches do not offer are kept without being shown.
    _permissions = new PermissionPicker(staff_role::kDefault, staff_role::permissionsForRole(staff_role::kDefault),
                                        offeredPermissions());
    column->addWidget(_permissions);
    if (_branches)
        connect(_branches, &BranchPicker::selectionChanged, this,
                [this] { _permissions->setOffered(offeredPermissions()); });
    addSaveAndCancel(this, QStringLiteral("Create user"), _create, _cancel);
    connect(_create, &QPushButton::clicked, this,
            [this] { rt::startDetached(createUser(), QStringLiteral("create a staff user")); });
    connect(_showPassword, &QToolButton::clicked, this, [this] {
        // Read before the mode is switched. Icon and tooltip then describe the next click: once
        // the text is visible, the button offers to hide it.
        const bool hidden = _password->echoMode() == QLineEdit::Password;
        _password->setEchoMode(hidden ? QLineEdit::Normal : QLineEdit::Password);
        _showPassword->setIcon(appIcon(hidden ? AppIconKind::visibilityOff : AppIconKind::visibility,
                                       AppPalette::of(this).textSecondary()));
        _showPassword->setToolTip(hidden ? QStringLiteral("Hide password") : QStringLiteral("Show password"));
        _showPassword->setAccessibleName(_showPassword->toolTip());
    });
    // Typing clears the shared error line only. The messages under the individual fields stay
    // until validate() runs again.
    for (QLineEdit* field : {_name, _email, _password})
        connect(field, &QLineEdit::textEdited, this, [this] { accounts_ui::showError(_error, QString()); });
    _name->setFocus();
}

AddStaffDialog::~AddStaffDialog() {
    // The temporary password leaves no copy in the released field.
    _password->clear();
}

// The text fields are not locked. Edits made during the request do not reach it, since
// createUser() has copied their contents by then, but they count for a retry after a failure.
void AddStaffDialog::setBusy(bool busy) {
    _permissions->setBusy(busy);
    if (_branches) _branches->setBusy(busy);
    _showPassword->setEnabled(!busy);
    _create->setEnabled(!busy);
    _cancel->setEnabled(!busy);
    _create->setText(busy ? QStringLiteral("Creating…") : QStringLiteral("Create user"));
}

// Serves both the first fill of the permission picker and each later change of branches.
QList<WorkspacePermission> AddStaffDialog::offeredPermissions() const {
    return permissionsFor(_businesses, _branches ? _branches->selected() : QStringList{_activeBusinessId});
}

bool AddStaffDialog::validate() {
    // All three checks run before any result is returned, so one attempt updates every field's
    // message, clearing those that now pass. Name and email are trimmed first, while the password
    // is measured as typed: five letters and a trailing space make 6 and pass.
    const bool nameOk = !_name->text().trimmed().isEmpty();
    const bool emailOk = _email->text().trimmed().contains(QLatin1Char('@'));
    const bool passwordOk = _password->text().size() >= 6;
    accounts_ui::showError(_nameError, nameOk ? QString() : QStringLiteral("Enter the user name."));
    accounts_ui::showError(_emailError, emailOk ? QString() : QStringLiteral("Enter a valid email."));
    accounts_ui::showError(_passwordError, passwordOk ? QString() : QStringLiteral("Use at least 6 characters."));
    return nameOk && emailOk && passwordOk;
}

QCoro::Task<> AddStaffDialog::createUser() {
    // The saving test comes first, so a repeated call during a request does not touch the field
    // messages.
    if (_saving || !validate()) co_return;
    if (_permissions->selected().isEmpty()) {
        tell(QStringLiteral("Select at least one permission."));
        co_return;
    }
    // Holds either the picked branches or the single active business, so the emptiness check below
    // can only fail when a picker exists.
    const QStringList branchIds = _branches ? _branches->selected() : QStringList{_activeBusinessId};
    if (branchIds.isEmpty()) {
        tell(QStringLiteral("Assign at least one branch."));
        co_return;
    }
    NewStaffUser user;
    user.name = _name->text().trimmed();
    user.email = _email->text().trimmed();
    // Left untrimmed, in line with how validate() measured it, so spaces remain part of the
    // password.
    user.password = _password->text();
    user.role = _permissions->role();
    user.permissions = _permissions->selected();
    user.businessIds = branchIds;
    // Copied because user is moved into the request, and the success message still needs the
    // address afterwards.
    const QString email = user.email;
    const rt::LifetimeToken alive = _lifetime.token();
    // Bound locally so the success message can be shown without reading a member of a dialog that
    // may be gone. The notifier itself must outlive the request.
    quorvel_app::Notifier& notifier = _notifier;
    setSaving(true);
    try {
        auto create = _directory.createStaffUser(std::move(user));
        co_await std::move(create);
    } catch (const rt::CloudException& error) {
        const bool authFailure = error.plugin() == QLatin1String("firebase_auth");
        // Authentication failures are not logged here; the user gets a message made from the
        // exception. Other cloud errors are logged and answered with the general text.
        if (!authFailure) rt::logFailure(QStringLiteral("create staff account"), error);
        if (!alive) co_return;
        setSaving(false);
        // current_exception() refers to the caught error only inside this handler, so the message
        // must be built before leaving it.
        tell(authFailure ? sign_in_texts::firebaseAuthMessage(std::current_exception())
                         : QStringLiteral("Could not create staff account."));
        co_return;
    } catch (const std::exception& error) {
        rt::logFailure(QStringLiteral("create staff account"), error);
        if (!alive) co_return;
        setSaving(false);
        tell(QStringLiteral("Could not create staff account."));
        co_return;
    }
    // Shown before the token test: the account exists by now, and the user should learn about the
    // link even if the dialog has been destroyed.
    notifier.showMessage(QStringLiteral("A verification link was sent to ") + email + QLatin1Char('.'));
    if (!alive) co_return;
    _saving = false;
    accept();
}

}  // namespace quorvel_app::accounts::ui
