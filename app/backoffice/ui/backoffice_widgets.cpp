/*
 * Builds the shared pieces of the back-office pages: a text table model, a table view set up for
 * reading, labels whose accessible name follows their text, and the scrolling frame around a page
 * body. A page keeps the model, hands it new rows on each refresh, and the view follows through
 * the model reset.
 */
#include "app/backoffice/ui/backoffice_widgets.h"

#include "app/ui_kit/app_palette.h"
#include "app/ui_kit/keyboard_table.h"
#include "app/ui_kit/labelled_button.h"

#include <QHeaderView>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quorvel_app::backoffice::ui {

TextTableModel::TextTableModel(QStringList headers, QObject* parent)
    : QAbstractTableModel(parent), _headers(std::move(headers)) {}

// Replaces all rows in one reset. Attached views lose their selection and current row with it, so
// a page that acts on the selected row finds none after a refresh until the user picks again.
void TextTableModel::setRows(QList<QStringList> rows) {
    beginResetModel();
    _rows = std::move(rows);
    endResetModel();
}

// A valid parent means a cell, and cells have no children in a flat table, hence 0.
int TextTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(_rows.size()); }
int TextTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(_headers.size()); }

QVariant TextTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= _rows.size()) return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole || role == Qt::ToolTipRole)
        return _rows[index.row()].value(index.column());
    return {};
}

QVariant TextTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) return _headers.value(section);
    return {};
}

QTableView* makeTable(QAbstractItemModel* model, const QString& accessibleName, int fitRows) {
    auto* table = new ui_kit::KeyboardTable;
    table->setModel(model);
    table->setAccessibleName(accessibleName);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table->setWordWrap(false);
    table->setAlternatingRowColors(true);
    // Has to come after setModel, because the height is taken from the model's row count.
    if (fitRows > 0) fitTableHeight(table, fitRows);
    return table;
}

// Measures the model as it is now and fixes the height, so call it again when the number of rows
// changes. With maxRows 5, a model of 2 rows gets 2 row heights, one of 9 gets 5, and an empty one
// still gets 1.
void fitTableHeight(QTableView* table, int maxRows) {
    const int rows = std::max(1, std::min(maxRows, table->model()->rowCount()));
    const int rowHeight = table->verticalHeader()->defaultSectionSize();
    table->setFixedHeight(table->horizontalHeader()->sizeHint().height() + rows * rowHeight + 4);
}

QLabel* textLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setAccessibleName(text);
    label->setWordWrap(true);
    return label;
}

// Use this instead of a bare setText, or a screen reader keeps reading the old text.
void setLabelText(QLabel* label, const QString& text) {
    label->setText(text);
    label->setAccessibleName(text);
}

QPushButton* button(const QString& text, QWidget* parent) { return ui_kit::labelledButton(text, parent); }

QColor backofficeAccent(const QWidget* widget) {
    return QColor::fromRgba(AppPalette::of(widget).isLight() ? 0xFF2563EB : 0xFF0EA5E9);
}

// `page` must not have a layout yet, as one is installed here. The frame comes first because the
// scroll area's object name is made from its accessible name.
OverviewFrame* placeInOverview(QWidget* page, OverviewFrame::Header header, QWidget* body) {
    auto* frame = new OverviewFrame(std::move(header), body);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("workspace-scroll-") + frame->accessibleName());
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(frame);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
    return frame;
}

}  // namespace quorvel_app::backoffice::ui
