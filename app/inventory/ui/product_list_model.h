#pragma once

#include "app/model/business_workspace.h"

#include <QAbstractListModel>
#include <QSet>

namespace stallwick_app::inventory::ui {

// The Products page's rows: the filtered products (positions into the
// business's list), each with its selection check box in selection mode.
// The selection is kept as selection ids, so hidden products stay selected.
class ProductListModel : public QAbstractListModel {
    Q_OBJECT
public:
    // The parts of a row, besides DisplayRole (the whole row as one text).
    enum Role { TitleRole = Qt::UserRole + 1, SubtitleRole, TrailingRole, AccentRole };

    explicit ProductListModel(QObject* parent = nullptr);

    void setRows(const BusinessWorkspace& business, QList<qsizetype> rows);
    void setSelectionMode(bool on);
    bool selectionMode() const { return _selectionMode; }
    const QSet<QString>& selectedIds() const { return _selected; }
    void setSelectedIds(QSet<QString> ids);
    // Adds the selection id of every filtered product.
    void selectVisible();
    const Product* productAt(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    void selectionChanged();

private:
    QList<Product> _products;
    const QString& idAt(qsizetype position) const;

    mutable QList<QString> _ids;  // selection id per product position, filled on first use
    QString _currency;
    QList<qsizetype> _rows;
    bool _selectionMode = false;
    QSet<QString> _selected;
};

}  // namespace stallwick_app::inventory::ui
