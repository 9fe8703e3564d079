#pragma once

#include "app/pos/transaction_window_messages.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace pos_ui {

// The snapshot's catalogue, filtered by category and search text. The search
// keys of every item are prepared once per catalogue, so filtering a large
// catalogue per keystroke is one pass over plain strings.
class CatalogItemsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { ItemRole = Qt::UserRole + 1 };

    explicit CatalogItemsModel(QObject* parent = nullptr);

    // Replaces the catalogue; nothing happens when it is the same one.
    void setItems(const QList<CashSalePopupCatalogItem>& items);
    const QList<CashSalePopupCatalogItem>& items() const { return _items; }
    // Every distinct category in the order of first appearance.
    const QStringList& categories() const { return _categories; }

    void setFilter(const QString& category, const QString& searchText);
    const QString& category() const { return _category; }

    int visibleCount() const { return int(_visible.size()); }
    const CashSalePopupCatalogItem& visibleItem(int row) const { return _items[_visible[row]]; }
    // The first visible item whose barcode or code the text names, else the
    // first visible item; none when nothing is visible.
    std::optional<CashSalePopupCatalogItem> searchPick(const QString& text) const;

    void setCurrencyDisplay(const QString& currencyDisplay);
    const QString& currencyDisplay() const { return _currencyDisplay; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    struct Keys {
        QString name, code, category;            // lower-cased
        QString barcode, codeNormal;             // normalised as barcodes
        std::optional<QString> barcodeGtin, codeGtin;
    };
    void refilter();
    bool matchesBarcode(qsizetype index, const QString& normalized, const std::optional<QString>& gtin) const;

    QList<CashSalePopupCatalogItem> _items;
    QList<Keys> _keys;
    QStringList _categories;
    QList<qsizetype> _visible;
    QString _category = QStringLiteral("All");
    QString _search;
    QString _currencyDisplay = QStringLiteral("KES");
};

}  // namespace pos_ui
