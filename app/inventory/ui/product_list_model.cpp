/*
 * Serves product rows from positions into a live list. setRows gives the positions and the
 * currency; data() then looks the product up again on each request and builds its texts on the
 * spot. The selection lives apart from the rows, as a set of ids that idAt derives and remembers
 * per row, and a change to it ends in selectionChanged.
 */
#include "app/inventory/ui/product_list_model.h"

#include "app/inventory/catalog_queries.h"
#include "app/model/currency_text.h"

namespace quorvel_app::inventory::ui {

ProductListModel::ProductListModel(CatalogueRows::Source products, QObject* parent)
    : QAbstractListModel(parent), _rows(std::move(products)) {}

// The id cache is keyed by row number, so it goes with the old positions: row 0 may now be another
// product. The selection is left alone.
void ProductListModel::setRows(const BusinessWorkspace& business, QList<qsizetype> rows) {
    beginResetModel();
    _ids.clear();  // the products may have changed in place
    _currency = business.currency;
    _rows.reset(std::move(rows));
    endResetModel();
}

// Turning the mode on keeps ids chosen beforehand; turning it off drops them. The reset is needed
// because the rows' check states and flags change.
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

QString ProductListModel::idAt(int row) const {
    if (const auto known = _ids.constFind(row); known != _ids.cend()) return *known;
    const Product* product = productAt(row);
    if (!product) return {};  // the rows are given again at once
    // insert() returns the stored entry, so the record is hashed on the first request and later
    // ones for this row only look it up.
    return *_ids.insert(row, catalog_queries::productSelectionId(*product));
}

void ProductListModel::selectVisible() {
    // Starts from the current set, so 2 hidden ids and 3 newly added rows give 5.
    QSet<QString> ids = _selected;
    for (int row = 0; row < rowCount(); ++row)
        if (const QString id = idAt(row); !id.isEmpty()) ids.insert(id);
    setSelectedIds(std::move(ids));
}

const Product* ProductListModel::productAt(int row) const { return _rows.productAt(row); }

int ProductListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(_rows.size());
}

QVariant ProductListModel::data(const QModelIndex& index, int role) const {
    const Product* product = productAt(index.row());
    if (!product) return {};
    const auto subtitle = [&] {
        // One arg() call fills all four places at once, so a category that itself contains "%2"
        // stays as typed.
        return QStringLiteral("%1 • %2 • Purchase %3 • Retail %4")
            .arg(product->category, product->productCode,
                 quorvel_app::formatCurrencyDisplay(_currency, product->purchasePrice),
                 quorvel_app::formatCurrencyDisplay(_currency, product->sellingPrice));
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
    // Outside selection mode the empty value means no check box.
    if (role == Qt::CheckStateRole && _selectionMode)
        return _selected.contains(idAt(index.row())) ? Qt::Checked : Qt::Unchecked;
    return {};
}

bool ProductListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::CheckStateRole || !_selectionMode || !productAt(index.row())) return false;
    const QString id = idAt(index.row());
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
    // Qt's item delegate toggles a box only on checkable items, and does so through setData.
    if (_selectionMode) flags |= Qt::ItemIsUserCheckable;
    return flags;
}

}  // namespace quorvel_app::inventory::ui
