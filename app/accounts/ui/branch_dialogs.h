#pragma once

#include "app/accounts/admin/business_branches.h"
#include "platform/runtime/lifetime.h"

#include <QCoroTask>
#include "app/ui_kit/themed_dialog.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStandardItemModel;
namespace quorvel_app {
struct PageContext;
}  // namespace quorvel_app

namespace quorvel_app::accounts::ui {

// "Switch branch": every workspace of the user, the active one marked; a
// row makes that workspace active. Owners also get "Add branch".
class BusinessSwitcherDialog : public ui_kit::Dialog {
    Q_OBJECT
public:
    BusinessSwitcherDialog(PageContext& context, QWidget* parent = nullptr);

    QListView* list() const { return _list; }
    QStandardItemModel* model() const { return _model; }
    QPushButton* addBranchButton() const { return _addBranch; }
    // A row was chosen: the dialog closes and that workspace becomes active.
    void choose(int row);

private:
    PageContext& _context;
    QListView* _list;
    QStandardItemModel* _model;
    QPushButton* _addBranch = nullptr;
};

// "Add branch": a name, a location and a currency; the branch is saved to the
// cloud before it is added and made active.
class AddBranchDialog : public ui_kit::Dialog {
    Q_OBJECT
public:
    AddBranchDialog(PageContext& context, QWidget* parent = nullptr);

    QLineEdit* nameField() const { return _name; }
    QComboBox* locationChoice() const { return _location; }
    QComboBox* currencyChoice() const { return _currency; }
    QLabel* error() const { return _error; }
    QPushButton* createButton() const { return _create; }
    QPushButton* cancelButton() const { return _cancel; }
    bool isSaving() const { return _saving; }
    const QString& branchId() const { return _branchId; }
    // "Create branch".
    QCoro::Task<> createBranch();

    void reject() override;

private:
    void setSaving(bool saving);

    PageContext& _context;
    QLineEdit* _name;
    QComboBox* _location;
    QComboBox* _currency;
    QLabel* _error;
    QPushButton* _create;
    QPushButton* _cancel;
    QString _heldLocation;
    QString _heldCurrency;
    // Made at the first press and kept: a retry after a lost answer writes
    // the same branch again instead of a second one.
    QString _branchId;
    bool _saving = false;
    rt::Lifetime _lifetime;
};

// Opens the switcher over the main window and returns at once.
void showBusinessSwitcher(PageContext& context);
// Runs the Add branch dialog to its end; nothing unless the owner is signed in.
QCoro::Task<> showAddBranchDialog(PageContext& context);

}  // namespace quorvel_app::accounts::ui
