#pragma once

#include "app/inventory/product_catalog.h"
#include "platform/runtime/lifetime.h"
#include "app/ui_kit/page.h"

#include <memory>

namespace quorvel_app::inventory { class CatalogImport; }
namespace quorvel_app::inventory { class InventoryOperations; }
class QHBoxLayout;
class QVBoxLayout;
namespace quorvel_app::ui_kit {
class FlowLayout;
}
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QWidget;
namespace quorvel_app {
class OverviewFrame;
struct PageContext;
}  // namespace quorvel_app

namespace quorvel_app::inventory::ui {

class CatalogActionsHost;
class ProductFormWidget;
class ProductListModel;

// The "Products" workspace: metrics, the catalogue actions (register,
// import, template, PDF, open Inventory, categories), the registration
// panel, search and category chips, selection for bulk work, and one row per
// matching product in a list view over a model.
class ProductsPage : public ui_kit::Page {
    Q_OBJECT
public:
    explicit ProductsPage(quorvel_app::PageContext& context, QWidget* parent = nullptr);
    ~ProductsPage() override;

    ProductListModel* listModel() const { return _model; }
    ProductFormWidget* registrationForm() const { return _form; }

protected:
    void refresh() override;

private:
    void buildActions(ui_kit::FlowLayout* row);
    QWidget* buildRegistrationPanel();
    void buildSearch(QVBoxLayout* column);
    QWidget* buildSelectionRow();
    void buildList(QVBoxLayout* column);
    // The selection mode and what it does to the selected products.
    void connectSelection();
    // Edit and Delete of the current row, from its buttons, a double click or its context menu.
    void connectRowActions();
    void registerProduct();
    // Shows the Inventory page's catalogue: no search, every category.
    void openInventoryCatalog();
    void clearForm();
    // Shows or hides the registration panel under the actions, as the shared view state asks.
    void showRegistrationForm(bool show);
    void run(QCoro::Task<> task, const QString& what);
    QWidget* dialogParent();

    quorvel_app::PageContext& _context;
    InventoryOperations& _ops;
    rt::Lifetime _lifetime;
    std::unique_ptr<CatalogActionsHost> _catalogHost;
    std::unique_ptr<CatalogImport> _catalogActions;

    bool _deleting = false;

    quorvel_app::OverviewFrame* _frame = nullptr;
    QPushButton* _toggleForm = nullptr;
    QPushButton* _pdf = nullptr;
    QWidget* _registrationPanel = nullptr;
    ProductFormWidget* _form = nullptr;
    QLineEdit* _search = nullptr;
    ui_kit::FlowLayout* _categoryRow = nullptr;
    QWidget* _selectionRow = nullptr;
    QPushButton* _selectToggle = nullptr;
    QLabel* _selectedCount = nullptr;
    QPushButton* _assign = nullptr;
    QPushButton* _selectVisible = nullptr;
    QPushButton* _clearSelection = nullptr;
    QPushButton* _deleteSelected = nullptr;
    QPushButton* _editRow = nullptr;
    QPushButton* _deleteRow = nullptr;
    QLabel* _empty = nullptr;
    QLabel* _progress = nullptr;
    QListView* _list = nullptr;
    ProductListModel* _model = nullptr;
};

}  // namespace quorvel_app::inventory::ui
