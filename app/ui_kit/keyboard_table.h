#pragma once

#include <QTableView>

namespace quorvel_app::ui_kit {

// A table that Tab passes through: it stops once at each cell that can be
// edited, in reading order, and after the last one goes on to the next
// field; a table without such cells is left at once (the arrows move in it).
// Qt's own table starts over at its first cell, so Tab never leaves it.
class KeyboardTable : public QTableView {
    Q_OBJECT
public:
    using QTableView::QTableView;

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    // The next (or previous) editable cell after the current one; none past the end.
    QModelIndex editableCell(bool forward) const;
};

}  // namespace quorvel_app::ui_kit
