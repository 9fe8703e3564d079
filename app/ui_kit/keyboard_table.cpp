/*
 * Moves Tab and Shift+Tab between editable cells, passing over hidden, read-only and disabled
 * ones. Moving the cursor and closing an editor both ask editableCell() for the target, and an
 * invalid index means there is none in that direction.
 */
#include "app/ui_kit/keyboard_table.h"

namespace quorvel_app::ui_kit {

QModelIndex KeyboardTable::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    if (action == MoveNext) return editableCell(true);
    if (action == MovePrevious) return editableCell(false);
    return QTableView::moveCursor(action, modifiers);
}

void KeyboardTable::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
    const bool onward = hint == QAbstractItemDelegate::EditNextItem;
    const bool back = hint == QAbstractItemDelegate::EditPreviousItem;
    if ((onward || back) && !editableCell(onward).isValid()) {
        // Past the last cell: the edit is kept and Tab moves on out of the table.
        QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
        focusNextPrevChild(onward);
        return;
    }
    QTableView::closeEditor(editor, hint);
}

QModelIndex KeyboardTable::editableCell(bool forward) const {
    const QAbstractItemModel* cells = model();
    if (!cells) return {};
    const int rows = cells->rowCount(rootIndex());
    const int columns = cells->columnCount(rootIndex());
    const QModelIndex current = currentIndex();
    const qint64 count = qint64(rows) * columns;
    // Cells are numbered row by row: with 3 columns, row 1 column 2 is 5, and one step forward is
    // 6, row 2 column 0. Without a current cell the count starts just outside the table. An empty
    // table never enters the loop, so the division by columns is never by zero.
    qint64 at = current.isValid() ? qint64(current.row()) * columns + current.column() : (forward ? -1 : count);
    for (at += forward ? 1 : -1; at >= 0 && at < count; at += forward ? 1 : -1) {
        const int row = int(at / columns);
        const int column = int(at % columns);
        if (isRowHidden(row) || isColumnHidden(column)) continue;
        const QModelIndex cell = cells->index(row, column, rootIndex());
        if ((cells->flags(cell) & Qt::ItemIsEditable) && (cells->flags(cell) & Qt::ItemIsEnabled)) return cell;
    }
    return {};
}

}  // namespace quorvel_app::ui_kit
