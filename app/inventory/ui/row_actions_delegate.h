#pragma once

// The "Actions" cell of a catalogue row: small buttons painted in the cell
// ("Edit", "History", "Restock"), each with its tooltip; a click on one
// reports the row and the action. One delegate serves every row.

#include <QStringList>
#include <QStyledItemDelegate>

namespace quorvel_app::inventory::ui {

class RowActionsDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // `labels` in painting order; `danger` is the index of the one in red (-1 for none).
    RowActionsDelegate(QStringList labels, int danger, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // The button of `labels` under `point` in a cell of `rect`; -1 for none.
    int actionAt(const QRect& rect, const QPoint& point, const QFontMetrics& metrics) const;

signals:
    void triggered(int row, int action);

private:
    QList<QRect> buttonRects(const QRect& cell, const QFontMetrics& metrics) const;

    QStringList _labels;
    int _danger;
};

}  // namespace quorvel_app::inventory::ui
