#pragma once

#include "app/model/sale_record.h"

#include <QAbstractTableModel>
#include <QList>
#include <QSet>

#include <functional>

namespace quorvel_app::pos::ui {

// The loaded sales of the active business as the Point of Sale page's
// completed transactions list them: filtered by the search, newest first.
class CompletedSalesModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Receipt, Details, Amount, View, Print, ColumnCount };

    explicit CompletedSalesModel(std::function<QString(double)> formatCurrency, QObject* parent = nullptr);

    void setSales(const QList<SaleRecord>& sales);
    void setQuery(const QString& query);
    const SaleRecord& saleAt(int row) const { return _sales[_visible[row]]; }
    // Marks and status colours take the colours of the light or the dark theme.
    void setLightTheme(bool light);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    void refilter();

    std::function<QString(double)> _formatCurrency;
    QList<SaleRecord> _sales;
    QList<qsizetype> _visible;
    QString _query;
    bool _light = true;
};

// The rows of Sales History: date, badges and amount per loaded sale.
class SalesHistoryModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Sale, Badges, Amount, ColumnCount };

    explicit SalesHistoryModel(std::function<QString(double)> formatCurrency, QObject* parent = nullptr);

    void setSales(const QList<SaleRecord>& sales, QSet<QString> needsReview, QSet<QString> unconfirmed,
                  QSet<QString> shared);
    const SaleRecord& saleAt(int row) const { return _sales[row]; }
    // Status colours take the colours of the light or the dark theme.
    void setLightTheme(bool light);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::function<QString(double)> _formatCurrency;
    QList<SaleRecord> _sales;
    QSet<QString> _needsReview, _unconfirmed, _shared;
    bool _light = true;
};

}  // namespace quorvel_app::pos::ui
