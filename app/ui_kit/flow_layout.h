#pragma once

#include <QLayout>
#include <QList>
#include <QStyle>

namespace quorvel_app::ui_kit {

// Lays its items out left to right and starts a new row where the next one
// would not fit, so a row of pills, chips or actions never makes its page
// wider than the window: it grows downwards instead.
class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget* parent = nullptr, int horizontalSpacing = 8, int verticalSpacing = 8);
    ~FlowLayout() override;

    // Puts the items of each row at the row's end (a right-aligned toolbar).
    void setAlignEnd(bool alignEnd);
    // Lays the items out as a grid of equal columns that fill the width, as
    // many columns as the widest item allows (rows of figure cards).
    void setUniformColumns(bool uniform);

    // Puts `widget` at `index` of the row (the end when past it).
    void insertWidget(int index, QWidget* widget);

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    // Places the items in `rect` (or only measures when `apply` is false) and
    // returns the height used.
    int arrange(const QRect& rect, bool apply) const;
    int arrangeColumns(const QRect& area, bool apply) const;

    QList<QLayoutItem*> _items;
    int _horizontalSpacing;
    int _verticalSpacing;
    bool _alignEnd = false;
    bool _uniform = false;
};

}  // namespace quorvel_app::ui_kit
