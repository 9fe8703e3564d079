#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>

namespace quorvel_app::spa::ui {

// The rows of a spa list as display texts, each with the id of its record.
// Pages rebuild the rows from the workspace when it changes and hand them
// over whole; the view keeps its selection by id across a refill.
class SpaTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    struct Row {
        QString id;
        QStringList cells;
        bool operator==(const Row&) const = default;
    };

    explicit SpaTableModel(QStringList headers, QObject* parent = nullptr);

    void setRows(QList<Row> rows);
    const QList<Row>& rows() const { return _rows; }
    // The row holding that id; -1 when none.
    int rowOf(const QString& id) const;
    QString idAt(int row) const { return row >= 0 && row < _rows.size() ? _rows[row].id : QString(); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Cells of this column are right-aligned (amounts).
    void setRightAligned(int column) { _rightAligned.append(column); }

private:
    QStringList _headers;
    QList<Row> _rows;
    QList<int> _rightAligned;
};

}  // namespace quorvel_app::spa::ui
