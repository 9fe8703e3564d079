#include "app/inventory/ui/product_list_model.h"

#include "app/inventory/catalog_queries.h"
#include "app/model/currency_text.h"

namespace stallwick_app::inventory::ui {

ProductListModel::ProductListModel(QObject* parent) : QAbstractListModel(parent) {}

void ProductListModel::setRows(const BusinessWorkspace& business, QList<qsizetype> rows) {
    beginResetModel();
    if (_products.constData() != business.products.constData() || _products.size() != business.products.size()) {
        _products = business.products;
        _ids.clear();  // hashed again when a selection needs them
    }
    _currency = business.currency;
    _rows = std::move(rows);
    endResetModel();
}

void ProductListModel::setSelectionMode(bool on) {
    beginResetModel();
    _selectionMode = on;
    if (!on) _selected.clear();
    endResetModel();
    emit selectionChanged();
}

void ProductListModel::setSelectedIds(QSet<QString> ids) {
    beginResetModel();
    _selected = std::move(ids);
    endResetModel();
    emit selectionChanged();
}

const QString& ProductListModel::idAt(qsizetype position) const {
    // Hashing every product's record is the costly part of a large catalogue:
    // done once per catalogue change, and only once a selection is made.
    if (_ids.size() != _products.size()) {
        _ids.clear();
        _ids.reserve(_products.size());
        for (const Product& product : _products) _ids.append(catalog_queries::productSelectionId(product));
    }
    return _ids.at(position);
}

void ProductListModel::selectVisible() {
    QSet<QString> ids = _selected;
    for (qsizetype row : _rows) ids.insert(idAt(row));
    setSelectedIds(std::move(ids));
}

const Product* ProductListModel::productAt(int row) const {
    if (row < 0 || row >= _rows.size()) return nullptr;
    return &_products.at(_rows.at(row));
}

int ProductListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(_rows.size());
}

QVariant ProductListModel::data(const QModelIndex& index, int role) const {
    const Product* product = productAt(index.row());
    if (!product) return {};
    const auto subtitle = [&] {
        return QStringLiteral("%1 • %2 • Purchase %3 • Retail %4")
            .arg(product->category, product->productCode,
                 stallwick_app::_formatCurrencyDisplay(_currency, product->purchasePrice),
                 stallwick_app::_formatCurrencyDisplay(_currency, product->sellingPrice));
    };
    const auto trailing = [&] { return QStringLiteral("%1 in stock").arg(product->stockQuantity); };
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return product->name + QLatin1Char('\n') + subtitle() + QLatin1Char('\t') + trailing();
    case TitleRole: return product->name;
    case SubtitleRole: return subtitle();
    case TrailingRole: return trailing();
    case AccentRole: return product->accentValue;
    default: break;
    }
    if (role == Qt::CheckStateRole && _selectionMode)
        return _selected.contains(idAt(_rows.at(index.row()))) ? Qt::Checked : Qt::Unchecked;
    return {};
}

bool ProductListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::CheckStateRole || !_selectionMode || !productAt(index.row())) return false;
    const QString id = idAt(_rows.at(index.row()));
    if (value.toInt() == Qt::Checked)
        _selected.insert(id);
    else
        _selected.remove(id);
    emit dataChanged(index, index, {Qt::CheckStateRole});
    emit selectionChanged();
    return true;
}

Qt::ItemFlags ProductListModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = QAbstractListModel::flags(index);
    if (_selectionMode) flags |= Qt::ItemIsUserCheckable;
    return flags;
}

}  // namespace stallwick_app::inventory::ui
