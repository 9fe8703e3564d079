#pragma once

// Small building blocks the back-office pages and dialogs share.

#include "app/page_contract/overview_frame.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QTableView>

namespace quorvel_app::backoffice::ui {

// Rows of texts with column headers; a list of any length in one view.
class TextTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TextTableModel(QStringList headers, QObject* parent = nullptr);

    void setRows(QList<QStringList> rows);
    const QList<QStringList>& rows() const { return _rows; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QStringList _headers;
    QList<QStringList> _rows;
};

// A read-only table over the model: whole rows selected, the last column stretched.
// With `fitRows` above 0 the view is as high as that many rows (it scrolls past them).
QTableView* makeTable(QAbstractItemModel* model, const QString& accessibleName, int fitRows = 0);
void fitTableHeight(QTableView* table, int maxRows);

// A label whose accessible name is its text.
QLabel* textLabel(const QString& text, QWidget* parent = nullptr);
void setLabelText(QLabel* label, const QString& text);
// A push button named for screen readers by its text.
QPushButton* button(const QString& text, QWidget* parent = nullptr);

// The accent of the back-office pages in the current theme.
QColor backofficeAccent(const QWidget* widget);

// An overview page body in its frame, in a vertical scroll area; the frame
// and the scroll area become children of `page`.
OverviewFrame* placeInOverview(QWidget* page, OverviewFrame::Header header, QWidget* body);

}  // namespace quorvel_app::backoffice::ui
