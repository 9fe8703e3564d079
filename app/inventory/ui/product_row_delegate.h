#pragma once

#include <QStyledItemDelegate>

namespace quorvel_app::inventory::ui {

// A row of the Products page: the product's icon on a tinted circle (or the
// check box in selection mode), its name over the category, code and prices,
// and the shop stock at the end. Reads the ProductListModel roles.
class ProductRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace quorvel_app::inventory::ui
