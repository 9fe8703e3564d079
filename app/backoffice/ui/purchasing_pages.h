#pragma once

#include "app/ui_kit/themed_dialog.h"

#include "app/backoffice/supplier_directory.h"
#include "platform/runtime/lifetime.h"
#include "app/ui_kit/page.h"

#include <QCoroTask>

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

// "Add supplier" / "Edit supplier". The form keeps its state across presses
// of "Save", so a retry after a failed save stores the same supplier.
class SupplierFormDialog : public ui_kit::Dialog {
    Q_OBJECT
public:
    SupplierFormDialog(BackofficeFeature& services, std::optional<Supplier> editing, QWidget* parent = nullptr);
    QLineEdit* name() const { return _name; }
    QLineEdit* contact() const { return _contact; }
    QLabel* error() const { return _error; }
    QCoro::Task<> save();

private:
    BackofficeFeature& _services;
    SupplierFormState _state;
    QLineEdit* _name;
    QLineEdit* _contact;
    QLabel* _error;
    QPushButton* _saveButton;
    rt::Lifetime _lifetime;
};

// "Suppliers": every supplier with edit and delete, and "Add supplier".
QCoro::Task<> manageSuppliers(BackofficeFeature& services, QWidget* parent);

class SuppliersPage : public ui_kit::Page {
    Q_OBJECT
public:
    explicit SuppliersPage(PageContext& context, QWidget* parent = nullptr);
    TextTableModel* model() const { return _model; }

protected:
    void refresh() override;

private:
    BackofficeFeature& _services;
    OverviewFrame* _frame;
    TextTableModel* _model;
    QTableView* _table;
    QLabel* _empty;
};

class PurchasesPage : public ui_kit::Page {
    Q_OBJECT
public:
    explicit PurchasesPage(PageContext& context, QWidget* parent = nullptr);
    TextTableModel* model() const { return _model; }
    QTableView* table() const { return _table; }

protected:
    void refresh() override;

private:
    std::optional<PurchaseOrder> selectedOrder() const;
    void updateRowActions();

    PageContext& _context;
    BackofficeFeature& _services;
    OverviewFrame* _frame;
    TextTableModel* _model;
    QTableView* _table;
    QLabel* _empty;
    // "View" and "Edit purchase order" act on the selected row.
    QWidget* _rowActions;
};

}  // namespace quorvel_app::backoffice::ui
