/*
 * Presents one list of products as a two-column table, reading a shared table through a list of
 * positions. setRows swaps both inside a model reset, and data builds the entry and its text on
 * each request.
 */
#include "app/backoffice/ui/product_performance_model.h"

#include "app/backoffice/business_reports.h"

namespace quorvel_app::backoffice::ui {

ProductPerformanceModel::ProductPerformanceModel(BusinessWorkspace business, QObject* parent)
    : QAbstractTableModel(parent), _business(std::move(business)) {}

void ProductPerformanceModel::setRows(std::shared_ptr<const ProductPerformanceTable> table, QList<qsizetype> rows) {
    beginResetModel();
    _table = std::move(table);
    _rows = std::move(rows);
    endResetModel();
}

int ProductPerformanceModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(_rows.size());
}

int ProductPerformanceModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2; }

QVariant ProductPerformanceModel::data(const QModelIndex& index, int role) const {
    // Also covers the time before the first setRows, when _rows is empty and _table is null.
    if (!index.isValid() || index.row() >= _rows.size()) return {};
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole && role != Qt::ToolTipRole) return {};
    // With _rows {7, 2}, view row 0 shows the table's entry 7 and row 1 its entry 2.
    const ProductPerformanceEntry entry = _table->entry(_rows[index.row()]);
    if (index.column() == 0) return entry.product().name;
    return business_reports::productPerformanceDetail(_business, entry);
}

QVariant ProductPerformanceModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    return section == 0 ? QStringLiteral("Product") : section == 1 ? QStringLiteral("Detail") : QVariant();
}

}  // namespace quorvel_app::backoffice::ui
