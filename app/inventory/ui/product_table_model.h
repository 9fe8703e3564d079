#pragma once

#include "app/inventory/ui/catalogue_rows.h"
#include "app/model/business_workspace.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>

namespace quorvel_app::inventory::ui {

// The catalogue of one business as table rows: the products that pass the
// page's filters, as positions into the business's live list (read through
// `products`, never copied), so neither a filter change nor an edit copies or
// re-lays out products. At most `visibleCount` rows show.
class ProductTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { product, stock, reorder, purchase, retail, margin, supplier, actions, kColumnCount };

    explicit ProductTableModel(CatalogueRows::Source products, QObject* parent = nullptr);

    // The business whose products `products` gives, and the filtered positions.
    void setRows(const BusinessWorkspace& business, QList<qsizetype> rows, qsizetype visibleCount);
    qsizetype matchingCount() const { return _rows.size(); }
    // The product of a shown row; null outside the rows.
    const Product* productAt(int row) const;
    // Stock and margin figures take the colours of the light or the dark theme.
    void setLightTheme(bool light);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    CatalogueRows _rows;
    QHash<QString, QString> _supplierNames;  // id -> name
    QString _currency;
    qsizetype _visible = 0;
    bool _light = true;
};

}  // namespace quorvel_app::inventory::ui
