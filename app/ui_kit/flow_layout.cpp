/*
 * Arranges items in rows that wrap, or in equal columns when uniform. Measuring and placing share
 * one routine: heightForWidth() runs arrange() without applying and setGeometry() runs it with
 * applying, so the height announced matches the rows laid out. Items that report themselves empty,
 * such as hidden widgets, take no room in either. The layout owns its items until takeAt() hands
 * one out.
 */
#include "app/ui_kit/flow_layout.h"

#include <QWidget>

#include <algorithm>

namespace quorvel_app::ui_kit {

FlowLayout::FlowLayout(QWidget* parent, int horizontalSpacing, int verticalSpacing)
    : QLayout(parent), _horizontalSpacing(horizontalSpacing), _verticalSpacing(verticalSpacing) {
    setContentsMargins(0, 0, 0, 0);
}

// Deletes the layout items, not the widgets they wrap, which belong to their parent widget.
FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::setAlignEnd(bool alignEnd) {
    if (_alignEnd == alignEnd) return;
    _alignEnd = alignEnd;
    invalidate();
}

void FlowLayout::setUniformColumns(bool uniform) {
    if (_uniform == uniform) return;
    _uniform = uniform;
    invalidate();
}

void FlowLayout::addItem(QLayoutItem* item) { _items.append(item); }

void FlowLayout::insertWidget(int index, QWidget* widget) {
    // Takes the widget out of any layout it was in and gives it this layout's parent widget; the
    // item made below only refers to it.
    addChildWidget(widget);
    _items.insert(std::clamp(index, 0, int(_items.size())), new QWidgetItem(widget));
    invalidate();
}

int FlowLayout::count() const { return int(_items.size()); }

// Out of range, value() gives a null pointer, which Qt expects from itemAt() as the end of the
// items.
QLayoutItem* FlowLayout::itemAt(int index) const { return _items.value(index); }

// The caller owns the item returned. Null for a bad index also ends the destructor's loop.
QLayoutItem* FlowLayout::takeAt(int index) {
    if (index < 0 || index >= _items.size()) return nullptr;
    QLayoutItem* item = _items.takeAt(index);
    invalidate();
    return item;
}

Qt::Orientations FlowLayout::expandingDirections() const { return {}; }

int FlowLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

QSize FlowLayout::minimumSize() const {
    // As narrow as the widest item: everything else wraps.
    QSize size;
    for (const QLayoutItem* item : _items)
        if (!item->isEmpty()) size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const {
    // One row when there is room for it.
    int width = 0;
    int height = 0;
    int shown = 0;
    for (const QLayoutItem* item : _items) {
        if (item->isEmpty()) continue;
        const QSize hint = item->sizeHint();
        // The spacing goes before each shown item but the first: three items 50 wide with a
        // spacing of 8 ask for 166.
        width += hint.width() + (shown++ > 0 ? _horizontalSpacing : 0);
        height = std::max(height, hint.height());
    }
    const QMargins m = contentsMargins();
    return QSize(width + m.left() + m.right(), height + m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrangeColumns(const QRect& area, bool apply) const {
    QList<QLayoutItem*> shown;
    int widest = 0;
    for (QLayoutItem* item : _items) {
        if (item->isEmpty()) continue;
        shown.append(item);
        widest = std::max(widest, item->sizeHint().width());
    }
    if (shown.isEmpty()) return 0;
    // Each column counts with one spacing, so the area gets one extra for the last. An area of
    // 400, a widest item of 90 and a spacing of 8 give 408 / 98 = 4 columns of (400 - 24) / 4 =
    // 94. Fewer items than that make fewer, wider columns.
    const int columns =
        std::clamp((area.width() + _horizontalSpacing) / std::max(1, widest + _horizontalSpacing), 1, int(shown.size()));
    const int columnWidth = (area.width() - (columns - 1) * _horizontalSpacing) / columns;
    int y = area.y();
    for (int first = 0; first < shown.size(); first += columns) {
        int rowHeight = 0;
        for (int i = first; i < std::min(int(shown.size()), first + columns); ++i) {
            const QLayoutItem* item = shown[i];
            rowHeight = std::max(rowHeight, item->hasHeightForWidth() ? item->heightForWidth(columnWidth)
                                                                      : item->sizeHint().height());
        }
        // Placing waits until the whole row is measured, as every item in it gets the height of
        // the tallest.
        if (apply)
            for (int i = first; i < std::min(int(shown.size()), first + columns); ++i)
                shown[i]->setGeometry(
                    QRect(area.x() + (i - first) * (columnWidth + _horizontalSpacing), y, columnWidth, rowHeight));
        y += rowHeight + _verticalSpacing;
    }
    // The loop adds a spacing after each row, so the one after the last is taken off.
    return y - _verticalSpacing - area.y();
}

int FlowLayout::arrange(const QRect& rect, bool apply) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    if (_uniform) {
        const QMargins m = contentsMargins();
        return arrangeColumns(area, apply) + m.top() + m.bottom();
    }
    // An item never gets more than the row's width, nor less than its minimum.
    auto widthOf = [&area](const QLayoutItem* item) {
        // In an area 200 wide, a hint of 300 becomes 200 when the minimum is 100, but 250 when the
        // minimum is 250, and the item then reaches past the area.
        return std::min(item->sizeHint().width(), std::max(area.width(), item->minimumSize().width()));
    };
    auto heightOf = [](const QLayoutItem* item, int width) {
        return item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
    };
    struct Row {
        QList<QLayoutItem*> items;
        int width = 0;
        int height = 0;
    };
    QList<Row> rows(1);
    for (QLayoutItem* item : _items) {
        if (item->isEmpty()) continue;
        const int itemWidth = widthOf(item);
        const int itemHeight = heightOf(item, itemWidth);
        // Only a row that already holds an item can be full, so an item wider than the area still
        // gets a row of its own instead of wrapping without end.
        if (!rows.last().items.isEmpty() && rows.last().width + _horizontalSpacing + itemWidth > area.width())
            rows.append(Row{});
        Row& row = rows.last();
        row.width += (row.items.isEmpty() ? 0 : _horizontalSpacing) + itemWidth;
        row.height = std::max(row.height, itemHeight);
        row.items.append(item);
    }
    int y = area.y();
    bool first = true;
    for (const Row& row : rows) {
        if (row.items.isEmpty()) continue;
        if (!first) y += _verticalSpacing;
        first = false;
        // QRect::right() is the last pixel inside, hence the + 1.
        int x = _alignEnd ? area.right() + 1 - row.width : area.x();
        for (QLayoutItem* item : row.items) {
            const int itemWidth = widthOf(item);
            if (apply) {
                const int itemHeight = heightOf(item, itemWidth);
                // Lower items are centred in the row's height.
                item->setGeometry(QRect(x, y + (row.height - itemHeight) / 2, itemWidth, itemHeight));
            }
            x += itemWidth + _horizontalSpacing;
        }
        y += row.height;
    }
    const QMargins m = contentsMargins();
    // The margins are added back because the caller asks for the height of the whole layout; with
    // nothing to show they are all that remains.
    return y - area.y() + m.top() + m.bottom();
}

}  // namespace quorvel_app::ui_kit
