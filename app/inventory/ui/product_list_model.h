#pragma once

#include "app/inventory/ui/catalogue_rows.h"
#include "app/model/business_workspace.h"

#include <QAbstractListModel>
#include <QSet>

namespace quorvel_app::inventory::ui {

// The Products page's rows: the filtered products (positions into the
// business's live list, read through `products`, never copied), each with its
// selection check box in selection mode.
// The selection is kept as selection ids, so hidden products stay selected.
class ProductListModel : public QAbstractListModel {
    Q_OBJECT
public:
    // The parts of a row, besides DisplayRole (the whole row as one text).
    enum Role { TitleRole = Qt::UserRole + 1, SubtitleRole, TrailingRole, AccentRole };

    explicit ProductListModel(CatalogueRows::Source products, QObject* parent = nullptr);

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
    QString idAt(int row) const;

    CatalogueRows _rows;
    // Selection ids of the rows asked for since the rows were given: hashing
    // a product's record is the costly part, so only rows in use are hashed.
    mutable QHash<int, QString> _ids;
    QString _currency;
    bool _selectionMode = false;
    QSet<QString> _selected;
};

}  // namespace quorvel_app::inventory::ui
