#include "app/inventory/ui/product_search_model.h"

#include "app/inventory/stock_transfers.h"

namespace stallwick_app::inventory::ui {

ProductSearchModel::ProductSearchModel(QList<Product> products, Formatter formatter, QObject* parent)
    : QAbstractListModel(parent), _products(std::move(products)), _format(std::move(formatter)) {}

void ProductSearchModel::search(const QString& text, bool allWhenEmpty) {
    beginResetModel();
    _rows = stock_transfers::searchPositions(_products, text, allWhenEmpty);
    endResetModel();
}

void ProductSearchModel::show(QList<Product> products, QList<qsizetype> rows) {
    beginResetModel();
    _products = std::move(products);
    _rows = std::move(rows);
    endResetModel();
}

const Product* ProductSearchModel::productAt(int row) const {
    return row >= 0 && row < _rows.size() ? &_products.at(_rows.at(row)) : nullptr;
}

int ProductSearchModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(_rows.size());
}

QVariant ProductSearchModel::data(const QModelIndex& index, int role) const {
    const Product* product = productAt(index.row());
    if (!product || (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)) return {};
    return _format(*product);
}

}  // namespace stallwick_app::inventory::ui
