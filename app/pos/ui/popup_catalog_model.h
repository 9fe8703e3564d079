#pragma once

#include "app/model/enumerations.h"
#include "app/pos/transaction_window_catalogue.h"
#include "app/pos/transaction_window_messages.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace quorvel_app::pos::ui {

// The transaction window's catalogue, filtered by category and search text.
// It holds the catalogue as the main window sent it and derives what depends
// on the sale (the price of its pricing type, the discount of its line) when
// an item is read. The search keys of every item are prepared when it
// arrives, so filtering a large catalogue per keystroke is one pass over
// plain strings.
class CatalogItemsModel : public QAbstractListModel {
    Q_OBJECT
public:
    using CatalogueEntry = transaction_window_catalogue::CatalogueEntry;
    using Splice = transaction_window_catalogue::Splice;
    enum Role { ItemRole = Qt::UserRole + 1 };

    explicit CatalogItemsModel(QObject* parent = nullptr);

    // What a product's card shows in place of an image: the first letters of
    // the first two words of its name, in capitals ("Brown Bread Loaf" gives
    // "BB", "Sugar" gives "S"); "?" for a name without letters or digits.
    static QString initialsOf(const QString& name);

    // Replaces the whole catalogue.
    void setCatalogue(QList<CatalogueEntry> entries);
    // Applies changes to it; false, with nothing changed, when they do not fit.
    bool applySplices(const QList<Splice>& splices);
    const QList<CatalogueEntry>& entries() const { return _entries; }
    // Every distinct category in the order of first appearance.
    const QStringList& categories() const { return _categories; }

    // What the items' prices and discounts follow: the sale's pricing type
    // and, per product code, the discount (percent, amount) of its first line.
    using Discounts = QHash<QString, std::pair<double, double>>;
    void setSale(PricingType pricing, Discounts discounts);

    void setFilter(const QString& category, const QString& searchText);
    const QString& category() const { return _category; }

    int visibleCount() const { return int(_visible.size()); }
    CashSalePopupCatalogItem visibleItem(int row) const { return item(_visible[row]); }
    CashSalePopupCatalogItem item(qsizetype index) const;
    // The first visible item whose barcode or code the text names, else the
    // first visible item; none when nothing is visible.
    std::optional<CashSalePopupCatalogItem> searchPick(const QString& text) const;

    void setCurrencyDisplay(const QString& currencyDisplay);
    const QString& currencyDisplay() const { return _currencyDisplay; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    struct Keys {
        QString name, code, category;  // lower-cased
        QString barcodeKey, codeKey;   // product keys (product_keys.h)
    };
    static Keys keysOf(const CatalogueEntry& entry);
    void refreshCategories();
    void refilter();
    void visibleDataChanged();
    // Whether the item's barcode or code has the product key `key`.
    bool matchesKey(qsizetype index, const QString& key) const;

    QList<CatalogueEntry> _entries;
    QList<Keys> _keys;
    QStringList _categories;
    QList<qsizetype> _visible;
    QString _category = QStringLiteral("All");
    QString _search;
    QString _currencyDisplay = QStringLiteral("KES");
    PricingType _pricing = PricingType::retail;
    Discounts _discounts;
};

}  // namespace quorvel_app::pos::ui
