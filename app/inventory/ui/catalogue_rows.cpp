/*
 * Turns row numbers into products of a live list it does not own: reset() records positions and
 * the list's length, and productAt() checks both before handing out a pointer, which is good only
 * until the list changes.
 */
#include "app/inventory/ui/catalogue_rows.h"

#include "app/inventory/inventory_operations.h"

namespace quorvel_app::inventory::ui {

void CatalogueRows::reset(QList<qsizetype> positions) {
    const QList<Product>* products = _source();
    _listSize = products ? products->size() : -1;
    _positions = std::move(positions);
}

const Product* CatalogueRows::productAt(qsizetype row) const {
    if (row < 0 || row >= _positions.size()) return nullptr;
    const QList<Product>* products = _source();
    // With 10 products at reset() and 11 now, each row gives null until the next reset().
    if (!products || products->size() != _listSize) return nullptr;
    const qsizetype position = _positions.at(row);
    return position >= 0 && position < _listSize ? &products->at(position) : nullptr;
}

CatalogueRows::Source activeProducts(const InventoryOperations& operations) {
    return [&operations]() -> const QList<Product>* {
        const BusinessWorkspace* business = operations.activeBusiness();
        return business ? &business->products : nullptr;
    };
}

}  // namespace quorvel_app::inventory::ui
