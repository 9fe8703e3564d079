#pragma once

#include "app/ui_kit/themed_dialog.h"

// "New physical stock count": the products of the business with a shop and a
// warehouse count field each, searched by name, code or barcode. The fields
// are cells of a model, so a catalogue of any size opens at once and what was
// typed stays whatever the search and the scope.

#include "app/inventory/stock_counts.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QTableView;

namespace quorvel_app::inventory::ui {

class StockCountEntryModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { product, shopCount, warehouseCount, kColumnCount };

    explicit StockCountEntryModel(QList<Product> products, QObject* parent = nullptr);

    // Shows only the products that match (name or code containing the
    // lower-cased text, or the barcode matching it); empty shows all.
    void setSearch(const QString& text);
    const QHash<QString, StockCountEntry>& entries() const { return _entries; }
    const QList<Product>& products() const { return _products; }
    // The product of a shown row.
    const Product& productAt(int row) const { return _products.at(_rows.at(row)); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QList<Product> _products;  // those the dialog opened with
    QList<qsizetype> _rows;    // shown positions
    QHash<QString, StockCountEntry> _entries;  // by product code
};

class StockCountDialog : public ui_kit::Dialog {
    Q_OBJECT
public:
    // `counts` builds the count; `scan` is the camera button's action.
    StockCountDialog(StockCounts& counts, QList<Product> products, std::function<void()> scan,
                     QWidget* parent = nullptr);

    // The count "Save for review" built; set when the dialog was accepted.
    const std::optional<StockCount>& count() const { return _count; }
    // Builds the count against `current` (the live products at saving time).
    void saveForReview(const QList<Product>& current);

    StockCountEntryModel* model() const { return _model; }
    QComboBox* scopeChoice() const { return _scope; }
    QLineEdit* searchField() const { return _search; }
    QTableView* table() const { return _table; }

signals:
    // "Save for review" was pressed; the owner answers with saveForReview.
    void saveRequested();

private:
    StockCountScope scope() const;
    void applyScope();
    void showError(const QString& text);

    StockCounts& _counts;
    StockCountEntryModel* _model;
    QComboBox* _scope;
    QLineEdit* _search;
    QLabel* _empty;
    QTableView* _table;
    std::optional<StockCount> _count;
};

}  // namespace quorvel_app::inventory::ui
