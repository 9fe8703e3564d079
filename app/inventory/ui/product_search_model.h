#pragma once

// The products a finder shows: positions into a catalogue, each row drawn as
// the text its formatter makes. Used by the product finders of the stock
// dialogs (over the catalogue as the dialog opened), so a catalogue of any
// size is one model, not a widget per row, and by a page's list of the live
// catalogue.

#include "app/inventory/ui/catalogue_rows.h"
#include "app/model/product.h"

#include <QAbstractListModel>

#include <functional>

namespace quorvel_app::inventory::ui {

class ProductSearchModel : public QAbstractListModel {
    Q_OBJECT
public:
    using Formatter = std::function<QString(const Product&)>;

    // Over its own copy of `products`.
    ProductSearchModel(QList<Product> products, Formatter formatter, QObject* parent = nullptr);
    // Over the list `products` gives when asked, which it never copies.
    ProductSearchModel(CatalogueRows::Source products, Formatter formatter, QObject* parent = nullptr);

    // The products whose name, code or barcode contains the trimmed text
    // (any case); an empty text shows all or none.
    void search(const QString& text, bool allWhenEmpty);
    // Shows these positions of the list (a page's own filter).
    void show(QList<qsizetype> rows);
    const Product* productAt(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<Product> _products;  // its own copy, if made over one
    Formatter _format;
    CatalogueRows _rows;
};

}  // namespace quorvel_app::inventory::ui
