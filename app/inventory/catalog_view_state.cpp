/*
 * Keeps the filters shared by the catalogue pages and emits changed() after they are altered. The
 * signal names no field, so listeners read the state again. The single setters ignore an equal
 * value, so a widget that writes its value back in response to changed() starts no loop.
 */
#include "app/inventory/catalog_view_state.h"

namespace quorvel_app::inventory {

void CatalogViewState::setSearchText(const QString& text) {
    if (text == _searchText) return;
    _searchText = text;
    emit changed();
}

void CatalogViewState::setSelectedCategory(const QString& category) {
    if (category == _selectedCategory) return;
    _selectedCategory = category;
    emit changed();
}

void CatalogViewState::setInventorySubPage(InventorySubPage subPage) {
    if (subPage == _subPage) return;
    _subPage = subPage;
    emit changed();
}

void CatalogViewState::setSelectedSupplierId(std::optional<QString> supplierId) {
    if (supplierId == _selectedSupplierId) return;
    _selectedSupplierId = std::move(supplierId);
    emit changed();
}

void CatalogViewState::setStockFilter(StockFilter filter) {
    if (filter == _stockFilter) return;
    _stockFilter = filter;
    emit changed();
}

// Sets all fields before the one signal, so no listener sees a half-applied mix. It emits even if
// nothing differs.
void CatalogViewState::showStock(StockFilter filter) {
    _searchText.clear();
    _selectedCategory = QStringLiteral("All");
    _subPage = InventorySubPage::overview;
    _stockFilter = filter;
    emit changed();
}

void CatalogViewState::setShowProductForm(bool show) {
    if (show == _showProductForm) return;
    _showProductForm = show;
    emit changed();
}

void CatalogViewState::resetForBusiness() {
    // The form flag and the chosen supplier are left alone here, like the search text.
    if (_subPage == InventorySubPage::overview && _selectedCategory == QLatin1String("All") &&
        _stockFilter == StockFilter::all)
        return;
    _subPage = InventorySubPage::overview;
    _selectedCategory = QStringLiteral("All");
    _stockFilter = StockFilter::all;
    emit changed();
}

}  // namespace quorvel_app::inventory
