/*
 * Paints a product row in layers. The style first draws the background and any check box from a
 * copy of the option emptied of text and icon; paint() then places the circle, name, details and
 * stock over it by hand. One rectangle, `area`, tracks the free space, and its left edge moves
 * past the box or circle before the texts are laid out.
 */
#include "app/inventory/ui/product_row_delegate.h"

#include "app/inventory/ui/product_list_model.h"
#include "app/ui_kit/app_icons.h"

#include <QApplication>
#include <QPainter>

namespace quorvel_app::inventory::ui {

namespace {

constexpr int kRowHeight = 58;
constexpr int kIcon = 36;
constexpr int kGap = 12;

}  // namespace

QSize ProductRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // Only the width depends on the content; paint() fits both text lines into the fixed height.
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(), kRowHeight);
}

void ProductRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // The background, selection and (in selection mode) the check box as the style draws them.
    QStyleOptionViewItem base = option;
    // Fills in the text and check state from the model. That text is the whole row as one string,
    // so it is cleared next, or the style would draw it beneath the hand-placed parts.
    initStyleOption(&base, index);
    base.text.clear();
    base.icon = QIcon();
    base.features &= ~QStyleOptionViewItem::HasDecoration;
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &base, painter, widget);

    QRect area = option.rect.adjusted(kGap, 0, -kGap, 0);
    // initStyleOption sets this flag when the model returns a check state, so a row has either the
    // box or the circle.
    if (base.features & QStyleOptionViewItem::HasCheckIndicator) {
        const QRect check = style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &base, widget);
        area.setLeft(check.right() + kGap);
    } else {
        const QColor accent = QColor::fromRgba(index.data(ProductListModel::AccentRole).toUInt());
        // For a row at 0,0 the centre is y 28, so the circle spans y 10 to 46 from x 12, and the
        // text starts at x 60.
        const QRectF circle(area.left(), area.center().y() - kIcon / 2.0, kIcon, kIcon);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        QColor fill = accent;
        fill.setAlphaF(0.14f);
        painter->setBrush(fill);
        painter->drawEllipse(circle);
        // The inset of 8 leaves the icon 20 of the circle's 36 pixels.
        quorvel_app::paintIcon(*painter, circle.adjusted(8, 8, -8, -8),
                                 quorvel_app::appIcon(quorvel_app::AppIconKind::inventory), accent);
        painter->restore();
        area.setLeft(area.left() + kIcon + kGap);
    }

    const bool selected = option.state & QStyle::State_Selected;
    const QPalette::ColorRole textRole = selected ? QPalette::HighlightedText : QPalette::Text;
    const QString trailing = index.data(ProductListModel::TrailingRole).toString();
    QFont trailingFont = option.font;
    // The gap is part of the reserved width, so a stock text 70 wide takes 82 and the elided lines
    // stop short of it.
    const int trailingWidth = trailing.isEmpty() ? 0 : QFontMetrics(trailingFont).horizontalAdvance(trailing) + kGap;
    painter->save();
    painter->setPen(option.palette.color(textRole));
    QFont title = option.font;
    title.setBold(true);
    const QRect textArea = area.adjusted(0, 8, -trailingWidth, -8);
    // A height of 58 less 8 above and below leaves 42, so the name and the details get 21 each.
    const int half = textArea.height() / 2;
    painter->setFont(title);
    painter->drawText(QRect(textArea.left(), textArea.top(), textArea.width(), half), Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(title).elidedText(index.data(ProductListModel::TitleRole).toString(), Qt::ElideRight,
                                                     textArea.width()));
    painter->setFont(option.font);
    QColor muted = option.palette.color(textRole);
    // On a selected row the details keep the full highlighted text colour.
    if (!selected) muted.setAlphaF(0.7f);
    painter->setPen(muted);
    painter->drawText(QRect(textArea.left(), textArea.top() + half, textArea.width(), half),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      option.fontMetrics.elidedText(index.data(ProductListModel::SubtitleRole).toString(),
                                                    Qt::ElideRight, textArea.width()));
    if (!trailing.isEmpty()) {
        painter->setPen(option.palette.color(textRole));
        painter->drawText(QRect(area.right() - trailingWidth, area.top(), trailingWidth, area.height()),
                          Qt::AlignRight | Qt::AlignVCenter, trailing);
    }
    painter->restore();
}

}  // namespace quorvel_app::inventory::ui
