/*
 * Lists products by position, turning each into text through the formatter when a view asks. Both
 * constructors end in the same kind of row source, so search() and show() work alike over an own
 * copy or a live list, and each call replaces the rows of the one before.
 */
#include "app/inventory/ui/product_search_model.h"

#include "app/inventory/stock_transfers.h"

namespace quorvel_app::inventory::ui {

// The source reads _products through `this` at each call, so it stays valid as long as the model
// lives.
ProductSearchModel::ProductSearchModel(QList<Product> products, Formatter formatter, QObject* parent)
    : QAbstractListModel(parent), _products(std::move(products)), _format(std::move(formatter)),
      _rows([this] { return &_products; }) {}

ProductSearchModel::ProductSearchModel(CatalogueRows::Source products, Formatter formatter, QObject* parent)
    : QAbstractListModel(parent), _format(std::move(formatter)), _rows(std::move(products)) {}

void ProductSearchModel::search(const QString& text, bool allWhenEmpty) {
    beginResetModel();
    // The source may give no list; the model is then empty.
    const QList<Product>* products = _rows.list();
    _rows.reset(products ? stock_transfers::searchPositions(*products, text, allWhenEmpty) : QList<qsizetype>());
    endResetModel();
}

void ProductSearchModel::show(QList<qsizetype> rows) {
    beginResetModel();
    _rows.reset(std::move(rows));
    endResetModel();
}

const Product* ProductSearchModel::productAt(int row) const { return _rows.productAt(row); }

int ProductSearchModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(_rows.size());
}

QVariant ProductSearchModel::data(const QModelIndex& index, int role) const {
    const Product* product = productAt(index.row());
    if (!product || (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)) return {};
    // Calling an empty std::function throws, so the formatter must hold a callable.
    return _format(*product);
}

}  // namespace quorvel_app::inventory::ui
