/*
 * Paints a row of small buttons inside one item-view cell and turns mouse events on them into a
 * row and an action number. No button widgets exist: the rectangles are computed afresh from the
 * cell, the font and the labels whenever they are needed. Painting, size, clicks and tooltips
 * share that one calculation, so a button reacts exactly where it is drawn.
 */
#include "app/inventory/ui/row_actions_delegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

namespace quorvel_app::inventory::ui {

namespace {

constexpr int kPadding = 8;
constexpr int kButtonGap = 6;
constexpr int kHeight = 26;

}  // namespace

RowActionsDelegate::RowActionsDelegate(QStringList labels, int danger, QObject* parent)
    : QStyledItemDelegate(parent), _labels(std::move(labels)), _danger(danger) {}

// Lays the buttons out from left to right, centred vertically. Example: in a cell starting at x =
// 100, a label 30 pixels wide gives a button at 106 with width 30 + 16 = 46, and the next one
// starts at 106 + 46 + 6 = 158.
QList<QRect> RowActionsDelegate::buttonRects(const QRect& cell, const QFontMetrics& metrics) const {
    QList<QRect> rects;
    int x = cell.left() + kButtonGap;
    const int top = cell.top() + (cell.height() - kHeight) / 2;
    for (const QString& label : _labels) {
        const int width = metrics.horizontalAdvance(label) + 2 * kPadding;
        rects.append(QRect(x, top, width, kHeight));
        x += width + kButtonGap;
    }
    return rects;
}

int RowActionsDelegate::actionAt(const QRect& rect, const QPoint& point, const QFontMetrics& metrics) const {
    const QList<QRect> rects = buttonRects(rect, metrics);
    for (int i = 0; i < rects.size(); ++i)
        if (rects[i].contains(point)) return i;
    // The gaps between buttons and the rest of the cell belong to no action.
    return -1;
}

void RowActionsDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    // With the text removed, the style draws just the cell's background and selection, and the
    // model's text does not show behind the buttons.
    background.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QList<QRect> rects = buttonRects(option.rect, option.fontMetrics);
    const QColor text = option.palette.color(QPalette::ButtonText);
    for (int i = 0; i < rects.size(); ++i) {
        const QColor colour = i == _danger ? QColor(0xDC2626) : text;
        QColor fill = colour;
        fill.setAlpha(24);
        painter->setPen(QPen(QColor(colour.red(), colour.green(), colour.blue(), 110), 1));
        painter->setBrush(fill);
        // The half-pixel inset centres the one-pixel outline on whole pixels, and a radius of half
        // the height, 13, rounds the ends fully.
        painter->drawRoundedRect(QRectF(rects[i]).adjusted(0.5, 0.5, -0.5, -0.5), kHeight / 2.0, kHeight / 2.0);
        painter->setPen(colour);
        painter->drawText(rects[i], Qt::AlignCenter, _labels[i]);
    }
    painter->restore();
}

QSize RowActionsDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // A cell of height 26 + 12 = 38 leaves one gap above and below. The width ends one gap after
    // the last button, and is 0 without labels.
    const QList<QRect> rects = buttonRects(QRect(0, 0, 0, kHeight + 2 * kButtonGap), option.fontMetrics);
    return QSize(rects.isEmpty() ? 0 : rects.last().right() + kButtonGap, kHeight + 2 * kButtonGap);
}

bool RowActionsDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) {
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const int action = actionAt(option.rect, mouse->position().toPoint(), option.fontMetrics);
        if (mouse->button() == Qt::LeftButton && action >= 0) {
            emit triggered(index.row(), action);
            // Reports the release as handled, so the base class does not process it too.
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

bool RowActionsDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) {
    if (event->type() == QEvent::ToolTip) {
        const int action = actionAt(option.rect, event->pos(), option.fontMetrics);
        if (action >= 0) {
            QToolTip::showText(event->globalPos(), _labels[action], view);
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

}  // namespace quorvel_app::inventory::ui
