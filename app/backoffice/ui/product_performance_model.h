#pragma once

#include "app/backoffice/report_calculations.h"
#include "app/model/business_workspace.h"

#include <QAbstractTableModel>
#include <QList>

#include <memory>

namespace quorvel_app::backoffice::ui {

// One group of the Product Performance dialog: the product's name and its
// detail line, written when a row is shown rather than for every product of
// a large catalogue up front.
class ProductPerformanceModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // `business` gives the currency of the amounts (its lists are shared, not copied).
    explicit ProductPerformanceModel(BusinessWorkspace business, QObject* parent = nullptr);

    // The rows: the products at `rows` of `table`, in that order (the table
    // is shared by the groups, not copied).
    void setRows(std::shared_ptr<const ProductPerformanceTable> table, QList<qsizetype> rows);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    BusinessWorkspace _business;
    std::shared_ptr<const ProductPerformanceTable> _table;
    QList<qsizetype> _rows;
};

}  // namespace quorvel_app::backoffice::ui
