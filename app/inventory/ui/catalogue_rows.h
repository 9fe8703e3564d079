#pragma once

#include "app/model/product.h"

#include <QList>

#include <functional>

namespace quorvel_app::inventory {
class InventoryOperations;
}

namespace quorvel_app::inventory::ui {

// The rows of a model over a catalogue it does not hold: positions into the
// live list, read through `source` each time. A model that held a share of
// the business's list would make every edit of a product (each sale's stock
// change) copy the whole catalogue for as long as the page lives. An edit
// that adds or removes products moves the positions: until the page gives
// the rows again, they read as no product rather than as the wrong one.
class CatalogueRows {
public:
    // The list as it is now; null when there is none (no business).
    using Source = std::function<const QList<Product>*()>;

    explicit CatalogueRows(Source source) : _source(std::move(source)) {}

    // Positions into the source's list as it is now.
    void reset(QList<qsizetype> positions);
    qsizetype size() const { return _positions.size(); }
    // The product of `row`; null outside the rows or while the list has
    // another length than it had when the rows were given.
    const Product* productAt(qsizetype row) const;
    // The list itself; null when there is none.
    const QList<Product>* list() const { return _source(); }

private:
    Source _source;
    QList<qsizetype> _positions;
    qsizetype _listSize = -1;
};

// The active business's products, as `operations` finds them when asked.
CatalogueRows::Source activeProducts(const InventoryOperations& operations);

}  // namespace quorvel_app::inventory::ui
