#pragma once

// What the Products and the Inventory page show of the catalogue, shared by
// both: the search text, the category chip, and the Inventory sub-page. A
// search typed on one page is the search of the other; making another
// business active starts both on the Overview of "All".

#include "app/model/enumerations.h"

#include <QObject>
#include <QString>

class CatalogViewState : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    const QString& searchText() const { return _searchText; }
    const QString& selectedCategory() const { return _selectedCategory; }
    InventorySubPage inventorySubPage() const { return _subPage; }
    // The Products page shows its registration form (the Dashboard's "Add
    // Product" asks for it before opening the page).
    bool showProductForm() const { return _showProductForm; }

    void setSearchText(const QString& text);
    void setSelectedCategory(const QString& category);
    void setInventorySubPage(InventorySubPage subPage);
    void setShowProductForm(bool show);
    // Another business: Overview, "All"; the search text stays.
    void resetForBusiness();

signals:
    void changed();

private:
    QString _searchText;
    QString _selectedCategory = QStringLiteral("All");
    InventorySubPage _subPage = InventorySubPage::overview;
    bool _showProductForm = false;
};
