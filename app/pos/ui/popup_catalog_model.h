#pragma once

#include "app/model/enumerations.h"
#include "app/pos/transaction_window_catalogue.h"
#include "app/pos/transaction_window_messages.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <compare>
#include <optional>
#include <utility>
#include <vector>

namespace quorvel_app::pos::ui {

// The transaction window's catalogue, filtered by category and search text.
// It holds the catalogue as the main window sent it and derives what depends
// on the sale (the price of its pricing type, the discount of its line) when
// an item is read. The search keys of every item are prepared when it
// arrives, so filtering a large catalogue per keystroke is one pass over
// plain strings (over the items still shown, when the text grew), and its
// product keys are indexed, so a scan finds its item in one search. Changes
// of the catalogue touch the items they name and the rows that show them.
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
    // Room is made for `wholeSize` items at once: the parts that follow a
    // large catalogue's first one are appended without growing the lists
    // again (a growth at 300,000 items moved every one, 40 ms at a time).
    void setCatalogue(QList<CatalogueEntry> entries, qsizetype wholeSize = 0);
    // Applies changes to it; false, with nothing changed, when they do not fit.
    bool applySplices(const QList<Splice>& splices);
    const QList<CatalogueEntry>& entries() const { return _entries; }
    // Every distinct category in the order of first appearance.
    const QStringList& categories() const { return _categories; }

    // What the items' prices and discounts follow: the sale's pricing type
    // and, per product code, the discount (percent, amount) of its first line.
    using Discounts = QHash<QString, std::pair<double, double>>;
    void setSale(PricingType pricing, Discounts discounts);

    // A filter over more items than a pass takes at once goes on over the
    // next turns of the event loop (one over more than kPassCheck items
    // starts on the next), the rows shown following the text before until it
    // is done (filterApplied); a newer text or category replaces it.
    void setFilter(const QString& category, const QString& searchText);
    const QString& category() const { return _category; }
    // The filter's rows follow the text and category set last.
    bool filterDone() const { return !_pass; }
    // How many items a pass looks at in one turn of the event loop, at most,
    // and for how long: a turn leaves time to draw and take the next key,
    // even one that repaints the whole window (8-9 ms at 1280x720).
    static constexpr qsizetype kPassSize = 100000;
    static constexpr std::chrono::nanoseconds kPassTime = std::chrono::milliseconds(2);
    static constexpr qsizetype kPassCheck = 2048;  // items between looks at the clock
    void setPassSize(qsizetype items) { _passSize = std::max<qsizetype>(1, items); }

    int visibleCount() const { return int(_showsAll ? _allRows : _visible.size()); }
    CashSalePopupCatalogItem visibleItem(int row) const { return item(itemAt(row)); }
    CashSalePopupCatalogItem item(qsizetype index) const;
    // The first item of the chosen category whose barcode or code the text
    // names (product_key), else the first item the text filters to; none when
    // there is none. The same whether or not the filter follows the text yet.
    std::optional<CashSalePopupCatalogItem> searchPick(const QString& text) const;

    void setCurrencyDisplay(const QString& currencyDisplay);
    const QString& currencyDisplay() const { return _currencyDisplay; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

signals:
    // The rows follow a new filter (or a pass found them as they were).
    void filterApplied();

private:
    struct Keys {
        QString name, code;           // lower-cased
        QString barcodeKey, codeKey;  // product keys (product_keys.h)
        qsizetype category = 0;       // in _categoryNames
    };
    // What a search text and the chosen category let through.
    struct Query {
        QString text;  // trimmed, lower-cased
        QString key;   // its product key
        qsizetype category = -1;  // the chosen one; -1 for all
        bool noCategory = false;  // a chosen category no item has
        QList<bool> categoryHits;  // per category: its name holds the text
    };
    // A filter under way: the items to look at (the listed candidates, then
    // every item from `restFrom` on), how far it got, and the matches so far.
    struct FilterPass {
        Query query;
        QList<qsizetype> candidates;  // ascending
        qsizetype restFrom = 0;
        qsizetype next = 0;      // in the candidates and the rest
        QList<qsizetype> byKey;  // found by their product key, whether looked at or not
        QList<qsizetype> found;  // ascending
        bool all = false;        // every item, none looked at: `found` stays empty
    };
    // Whether a query lets through only what `before` did (or their keys find).
    static bool narrows(const Query& query, const Query& before);
    // One product key of an item, by the key's hash; the list is sorted.
    struct KeyRef {
        size_t hash;
        qsizetype index;
        friend auto operator<=>(const KeyRef&, const KeyRef&) = default;
    };

    Keys keysOf(const CatalogueEntry& entry);
    Query queryOf(const QString& category, const QString& searchText) const;
    bool matches(qsizetype index, const Query& query) const;
    // The items whose barcode or code has the key, ascending.
    QList<qsizetype> withKey(const QString& key) const;
    void applySplice(const Splice& splice);
    void spliceKeyIndex(qsizetype at, qsizetype remove, qsizetype count);
    void spliceVisible(qsizetype at, qsizetype remove, qsizetype count);
    void rebuildKeyIndex();
    void refreshCategories();
    // The items the query lets through, all at once.
    QList<qsizetype> visibleFor(const Query& query) const;
    // A pass for the query: over what the pass under way found and has still
    // to look at, or over the rows shown now, where the query narrows theirs.
    FilterPass passFor(Query query) const;
    void refilter();
    // Takes the next part of the pass; at its end the rows show what it found.
    void continuePass();
    void schedulePass();
    // How many items a pass looks at in all: its candidates and the rest.
    qsizetype lengthOf(const FilterPass& pass) const {
        return pass.candidates.size() + _entries.size() - pass.restFrom;
    }
    void visibleDataChanged();
    // The row that shows the item; -1 when none does.
    qsizetype rowOf(qsizetype index) const;
    // The item a row shows.
    qsizetype itemAt(qsizetype row) const { return _showsAll ? row : _visible[row]; }
    // Whether the query lets every item through.
    static bool takesAll(const Query& query) {
        return query.text.isEmpty() && query.category < 0 && !query.noCategory;
    }

    QList<CatalogueEntry> _entries;
    QList<Keys> _keys;
    std::vector<KeyRef> _keyIndex;
    // Every category an item had, by the number the items hold, lower-cased beside.
    QStringList _categoryNames;
    QStringList _categoryLower;
    QHash<QString, qsizetype> _categoryIds;
    QStringList _categories;
    // The rows: every item in its order when nothing filters (no list of a
    // whole catalogue made or reset on each cleared search), else the items
    // listed, ascending.
    bool _showsAll = true;
    qsizetype _allRows = 0;  // while every item shows; follows the rows, not the entries
    QList<qsizetype> _visible;
    Query _query;  // the one the rows follow
    std::optional<FilterPass> _pass;
    qsizetype _passSize = kPassSize;
    QTimer _passTimer;
    QString _category = QStringLiteral("All");
    QString _search;
    QString _currencyDisplay = QStringLiteral("KES");
    PricingType _pricing = PricingType::retail;
    Discounts _discounts;
};

}  // namespace quorvel_app::pos::ui
