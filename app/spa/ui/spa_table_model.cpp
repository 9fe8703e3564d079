/*
 * Serves ready-made text rows to a table view. A page hands over a full list through setRows(),
 * the view reads it through data() and headerData(), and rowOf() leads from a record id back to
 * its row.
 */
#include "app/spa/ui/spa_table_model.h"

namespace quorvel_app::spa::ui {

SpaTableModel::SpaTableModel(QStringList headers, QObject* parent)
    : QAbstractTableModel(parent), _headers(std::move(headers)) {}

void SpaTableModel::setRows(QList<Row> rows) {
    // Equal rows cause no reset, so a refresh that changes nothing leaves the view's selection
    // alone.
    if (rows == _rows) return;
    beginResetModel();
    _rows = std::move(rows);
    endResetModel();
}

int SpaTableModel::rowOf(const QString& id) const {
    for (int i = 0; i < _rows.size(); ++i)
        if (_rows[i].id == id) return i;
    return -1;
}

// The table is flat: a valid parent is a cell, and cells have no children.
int SpaTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : static_cast<int>(_rows.size()); }

int SpaTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : static_cast<int>(_headers.size()); }

QVariant SpaTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= _rows.size()) return {};
    const QStringList& cells = _rows[index.row()].cells;
    // A row with fewer cells than headers shows empty text in the remaining columns.
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole || role == Qt::ToolTipRole)
        return index.column() < cells.size() ? cells[index.column()] : QString();
    if (role == Qt::TextAlignmentRole && _rightAligned.contains(index.column()))
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant SpaTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section < _headers.size()) return _headers[section];
    return {};
}

}  // namespace quorvel_app::spa::ui
