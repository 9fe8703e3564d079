/*
 * Presents filtered products as a table whose cells are worked out on request from the live
 * product. setRows prepares what the cells need besides it: supplier names by id, the currency and
 * the number of rows to show. That number, not the count of matches, bounds rowCount and
 * productAt, so matches past it give no data.
 */
#include "app/inventory/ui/product_table_model.h"

#include "app/inventory/catalog_queries.h"
#include "app/model/currency_text.h"
#include "app/ui_kit/app_palette.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/text_tone.h"

#include <QBrush>
#include <QColor>

namespace quorvel_app::inventory::ui {

ProductTableModel::ProductTableModel(CatalogueRows::Source products, QObject* parent)
    : QAbstractTableModel(parent), _rows(std::move(products)) {}

void ProductTableModel::setRows(const BusinessWorkspace& business, QList<qsizetype> rows, qsizetype visibleCount) {
    beginResetModel();
    _supplierNames.clear();
    for (const Supplier& supplier : business.suppliers) {
        // When an id is repeated, the first supplier keeps its name.
        if (!_supplierNames.contains(supplier.id)) _supplierNames.insert(supplier.id, supplier.name);
    }
    _currency = business.currency;
    _rows.reset(std::move(rows));
    // With 35 matches and 100 asked for, 35 show; with 500 matches, 100 show and matchingCount
    // still gives 500.
    _visible = std::min(visibleCount, _rows.size());
    endResetModel();
}

void ProductTableModel::setLightTheme(bool light) {
    if (light == _light) return;
    _light = light;
    // Only colours change, so the views repaint and keep their selection, which a reset would
    // lose. With no rows the last cell would be row -1, so nothing is announced.
    if (_visible > 0) emit dataChanged(index(0, 0), index(int(_visible) - 1, kColumnCount - 1), {Qt::ForegroundRole});
}

const Product* ProductTableModel::productAt(int row) const {
    return row < _visible ? _rows.productAt(row) : nullptr;
}

int ProductTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(_visible);
}

int ProductTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : Column::kColumnCount; }

QVariant ProductTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    // Indexed by Column, so the titles must keep that enum's order and number.
    static const char* const kTitles[] = {"Product", "Stock", "Reorder", "Purchase", "Retail", "Margin", "Supplier", "Actions"};
    return section >= 0 && section < Column::kColumnCount ? QString::fromLatin1(kTitles[section]) : QVariant();
}

QVariant ProductTableModel::data(const QModelIndex& index, int role) const {
    const Product* item = productAt(index.row());
    if (!item) return {};
    // Worked out even without a retail price: purchase 9 and retail 0 give a margin of -9, while
    // the retail cell stays blank.
    const double marginValue = item->sellingPrice - item->purchasePrice;
    const auto money = [&](double value) { return quorvel_app::formatCurrencyDisplay(_currency, value); };
    const bool low = catalog_queries::isLowStock(*item);
    switch (role) {
    case Qt::ToolTipRole:
        // The product's lines may be cut in a narrow window: the tooltip has them whole.
        if (index.column() != Column::product) return {};
        [[fallthrough]];
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        switch (index.column()) {
        case Column::product: {
            QString line = QStringLiteral("%1 - SKU %2").arg(item->category, item->productCode);
            if (!item->barcode.isEmpty()) line += QStringLiteral(" - Barcode %1").arg(item->barcode);
            return QStringLiteral("%1\n%2").arg(item->name, line);
        }
        case Column::stock: return QString::number(item->stockQuantity);
        case Column::reorder: return QString::number(item->restockThreshold);
        case Column::purchase: return money(item->purchasePrice);
        case Column::retail: return item->sellingPrice > 0 ? money(item->sellingPrice) : QString();
        case Column::margin: return money(marginValue);
        case Column::supplier: {
            // A product without a supplier id reads "Unassigned"; one whose id is not among the
            // business's suppliers reads "Unknown".
            if (!item->supplierId) return QStringLiteral("Unassigned");
            return _supplierNames.value(*item->supplierId, QStringLiteral("Unknown"));
        }
        default: return {};
        }
    case Qt::TextAlignmentRole:
        // The range takes in stock, reorder, purchase, retail and margin, so it relies on these
        // being adjacent in Column.
        if (index.column() >= Column::stock && index.column() <= Column::margin)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::ForegroundRole: {
        // Built from _light on each request, which is why setLightTheme only has to announce this
        // role.
        const quorvel_app::AppPalette palette(_light);
        const auto tone = [&palette](ui_kit::Tone t) { return QBrush(quorvel_app::app_theme::toneColor(palette, t)); };
        if (index.column() == Column::stock) return tone(low ? ui_kit::Tone::error : ui_kit::Tone::positive);
        // Selling at cost, a margin of 0, already takes the error tone.
        if (index.column() == Column::margin) return tone(marginValue > 0 ? ui_kit::Tone::positive : ui_kit::Tone::error);
        if (index.column() == Column::supplier && !item->supplierId) return tone(ui_kit::Tone::muted);
        return {};
    }
    case Qt::BackgroundRole:
        // Alpha 18 of 255, about 7%, gives a faint red tint. The column is not checked, so a
        // low-stock product is tinted across its whole row.
        return low ? QBrush(QColor(220, 38, 38, 18)) : QVariant();
    default: return {};
    }
}

}  // namespace quorvel_app::inventory::ui
