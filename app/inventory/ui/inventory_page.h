#pragma once

#include "app/inventory/catalog_view_state.h"
#include "app/model/enumerations.h"
#include "app/model/product.h"
#include "platform/runtime/lifetime.h"
#include "app/ui_kit/page.h"

#include <QCoroTask>
#include <QSet>
#include <QString>

#include <optional>

namespace quorvel_app::inventory { class InventoryOperations; }
namespace quorvel_app::ui_kit {
class FlowLayout;
}
class QButtonGroup;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListView;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QTableView;
class QVBoxLayout;
class QWidget;
namespace quorvel_app {
struct PageContext;
}  // namespace quorvel_app

namespace quorvel_app::inventory::ui {

class ProductSearchModel;
class ProductTableModel;

// The "Inventory" workspace: sub-page chips, the header metrics, the toolbar
// of search, stock filters, category chips and stock actions, and one panel
// per sub-page (catalogue, warehouse and transfers, stock counts, purchase
// orders). The catalogue is a table over a model of filtered positions.
class InventoryPage : public ui_kit::Page {
    Q_OBJECT
public:
    explicit InventoryPage(quorvel_app::PageContext& context, QWidget* parent = nullptr);

    ProductTableModel* catalogueModel() const { return _model; }
    InventorySubPage subPage() const;
    void setSubPage(InventorySubPage subPage);

protected:
    void refresh() override;

private:
    void buildHeader(QVBoxLayout* layout);
    void buildToolbar(QVBoxLayout* layout);
    QWidget* buildCataloguePanel();
    QWidget* buildWarehousePanel();
    QWidget* buildCountsPanel();
    QWidget* buildOrdersPanel();
    void refreshCatalogue();
    void refreshCategories();
    void refreshWarehouse();
    void refreshCounts();
    void refreshOrders();
    const Product* selectedProduct() const;
    // 0 edit, 1 history, 2 restock.
    void productAction(const Product& product, int action);
    QWidget* dialogParent();
    void run(QCoro::Task<> task, const QString& what);

    quorvel_app::PageContext& _context;
    InventoryOperations& _ops;
    rt::Lifetime _lifetime;

    qsizetype _visibleCount = 100;
    // The shared search, category and stock filter as this page last drew them.
    QString _shownSearch;
    QString _shownCategory = QStringLiteral("All");
    StockFilter _shownStockFilter = StockFilter::all;
    std::optional<QString> _warehouseProductCode;

    QButtonGroup* _chips = nullptr;
    QWidget* _header = nullptr;
    ui_kit::FlowLayout* _metrics = nullptr;
    QLineEdit* _search = nullptr;
    QPushButton* _lowStock = nullptr;
    QPushButton* _outOfStock = nullptr;
    QPushButton* _recordDamage = nullptr;
    // The buttons that open another section, with its menu title: shown only
    // to a user who may open that section.
    QList<std::pair<QPushButton*, QString>> _sectionJumps;
    QPushButton* _withdraw = nullptr;
    QHBoxLayout* _categoryRow = nullptr;
    QStackedWidget* _panels = nullptr;
    ProductTableModel* _model = nullptr;
    QTableView* _table = nullptr;
    QLabel* _catalogueTitle = nullptr;
    QLabel* _catalogueEmpty = nullptr;
    QPushButton* _showNext = nullptr;
    QPushButton* _receiveItems = nullptr;
    QPushButton* _newTransfer = nullptr;
    QPushButton* _productPicker = nullptr;
    QPushButton* _addToStorage = nullptr;
    QLineEdit* _storageQuantity = nullptr;
    QListWidget* _transfers = nullptr;
    QLabel* _storedTitle = nullptr;
    QListView* _stored = nullptr;
    ProductSearchModel* _storedModel = nullptr;
    QLabel* _storedEmpty = nullptr;
    QPushButton* _startCount = nullptr;
    QVBoxLayout* _counts = nullptr;
    QSet<QString> _expandedCounts;
    QLabel* _ordersEmpty = nullptr;
    QListWidget* _orders = nullptr;
};

}  // namespace quorvel_app::inventory::ui
