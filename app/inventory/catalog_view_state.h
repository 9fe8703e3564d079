#pragma once

// What the Products and the Inventory page show of the catalogue, shared by
// both: the search text, the category chip, the Inventory sub-page and its
// stock filter. A search typed on one page is the search of the other; making
// another business active starts both on the unfiltered Overview of "All".

#include "app/model/enumerations.h"

#include <QObject>
#include <QString>

#include <optional>

namespace quorvel_app::inventory {

// Which products the Inventory catalogue keeps by their shop stock.
enum class StockFilter { all, lowStock, outOfStock };

class CatalogViewState : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    const QString& searchText() const { return _searchText; }
    const QString& selectedCategory() const { return _selectedCategory; }
    InventorySubPage inventorySubPage() const { return _subPage; }
    StockFilter stockFilter() const { return _stockFilter; }
    // The Products page shows its registration form (the Dashboard's "Add
    // Product" asks for it before opening the page).
    bool showProductForm() const { return _showProductForm; }
    // The supplier chosen in the product registration form; the Suppliers
    // dialog clears it when it deletes that supplier.
    const std::optional<QString>& selectedSupplierId() const { return _selectedSupplierId; }

    void setSearchText(const QString& text);
    void setSelectedCategory(const QString& category);
    void setInventorySubPage(InventorySubPage subPage);
    void setStockFilter(StockFilter filter);
    void setShowProductForm(bool show);
    void setSelectedSupplierId(std::optional<QString> supplierId);
    // A stock notification: the Overview of "All" with no search, filtered by
    // that stock, in one change.
    void showStock(StockFilter filter);
    // Another business: Overview, "All", no stock filter; the search text stays.
    void resetForBusiness();

signals:
    void changed();

private:
    QString _searchText;
    QString _selectedCategory = QStringLiteral("All");
    InventorySubPage _subPage = InventorySubPage::overview;
    StockFilter _stockFilter = StockFilter::all;
    bool _showProductForm = false;
    std::optional<QString> _selectedSupplierId;
};

}  // namespace quorvel_app::inventory
