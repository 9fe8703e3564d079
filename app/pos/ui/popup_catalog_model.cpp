#include "app/pos/ui/popup_catalog_model.h"

#include "app/model/currency_text.h"
#include "app/model/product_keys.h"

#include <QSet>

namespace quorvel_app::pos::ui {

QString CatalogItemsModel::initialsOf(const QString& name) {
    QString initials;
    bool inWord = false;
    for (const QChar ch : name) {
        const bool wordCharacter = ch.isLetterOrNumber();
        if (wordCharacter && !inWord && initials.size() < 2) initials += ch.toUpper();
        inWord = wordCharacter;
    }
    return initials.isEmpty() ? QStringLiteral("?") : initials;
}

CatalogItemsModel::CatalogItemsModel(QObject* parent) : QAbstractListModel(parent) {}

CatalogItemsModel::Keys CatalogItemsModel::keysOf(const CatalogueEntry& entry) {
    Keys keys;
    keys.name = entry.name.toLower();
    keys.code = entry.code.toLower();
    keys.category = entry.category.toLower();
    keys.barcodeKey = product_key::of(entry.barcode);
    keys.codeKey = product_key::of(entry.code);
    return keys;
}

void CatalogItemsModel::setCatalogue(QList<CatalogueEntry> entries) {
    _entries = std::move(entries);
    _keys.clear();
    _keys.reserve(_entries.size());
    for (const CatalogueEntry& entry : _entries) _keys.append(keysOf(entry));
    refreshCategories();
    refilter();
}

bool CatalogItemsModel::applySplices(const QList<Splice>& splices) {
    if (!transaction_window_catalogue::applySplices(_entries, splices)) return false;
    // The keys follow the same splices, prepared for the new items only.
    for (const Splice& splice : splices) {
        QList<Keys> added;
        added.reserve(splice.items.size());
        for (const CatalogueEntry& entry : splice.items) added.append(keysOf(entry));
        if (splice.remove == added.size()) {
            for (qsizetype i = 0; i < added.size(); ++i) _keys[splice.at + i] = std::move(added[i]);
            continue;
        }
        QList<Keys> next;
        next.reserve(_keys.size() - splice.remove + added.size());
        next.append(_keys.first(splice.at));
        next.append(added);
        next.append(_keys.sliced(splice.at + splice.remove));
        _keys = std::move(next);
    }
    refreshCategories();
    refilter();
    return true;
}

void CatalogItemsModel::refreshCategories() {
    _categories.clear();
    QSet<QString> seen;
    for (const CatalogueEntry& entry : _entries) {
        if (seen.contains(entry.category)) continue;
        seen.insert(entry.category);
        _categories.append(entry.category);
    }
}

void CatalogItemsModel::setSale(PricingType pricing, Discounts discounts) {
    // No discount is the same as none: most lines have none.
    discounts.removeIf([](const auto& entry) { return entry.value() == std::pair(0.0, 0.0); });
    if (pricing != _pricing) {
        _pricing = pricing;
        _discounts = std::move(discounts);
        visibleDataChanged();
        return;
    }
    if (discounts == _discounts) return;
    // Only the rows of the products whose discount changed are drawn again:
    // a long list redoes the layout of every row it is told about.
    QSet<QString> changed;
    for (auto it = discounts.cbegin(); it != discounts.cend(); ++it)
        if (_discounts.value(it.key()) != it.value()) changed.insert(it.key());
    for (auto it = _discounts.cbegin(); it != _discounts.cend(); ++it)
        if (!discounts.contains(it.key())) changed.insert(it.key());
    _discounts = std::move(discounts);
    for (qsizetype row = 0; row < _visible.size(); ++row)
        if (changed.contains(_entries[_visible[row]].code)) emit dataChanged(index(int(row)), index(int(row)));
}

CashSalePopupCatalogItem CatalogItemsModel::item(qsizetype index) const {
    const CatalogueEntry& entry = _entries[index];
    CashSalePopupCatalogItem out;
    out.name = entry.name;
    out.code = entry.code;
    out.barcode = entry.barcode;
    out.category = entry.category;
    out.unitPrice = _pricing == PricingType::wholesale ? entry.wholesalePrice.value_or(0.0) : entry.retailPrice;
    out.retailPrice = entry.retailPrice;
    out.wholesalePrice = entry.wholesalePrice;
    if (const auto found = _discounts.constFind(entry.code); found != _discounts.constEnd()) {
        out.discountPercent = found->first;
        out.discountAmount = found->second;
    }
    out.stockQuantity = entry.stockQuantity;
    return out;
}

void CatalogItemsModel::visibleDataChanged() {
    if (!_visible.isEmpty()) emit dataChanged(index(0), index(int(_visible.size()) - 1));
}

void CatalogItemsModel::setFilter(const QString& category, const QString& searchText) {
    if (category == _category && searchText == _search) return;
    _category = category;
    _search = searchText;
    refilter();
}

void CatalogItemsModel::setCurrencyDisplay(const QString& currencyDisplay) {
    if (currencyDisplay == _currencyDisplay) return;
    _currencyDisplay = currencyDisplay;
    visibleDataChanged();
}

bool CatalogItemsModel::matchesKey(qsizetype index, const QString& key) const {
    // barcode_utils::barcodeMatchesAny over the item's barcode and code: two
    // texts match exactly when their product keys are the same.
    if (key.isEmpty()) return false;
    const Keys& keys = _keys[index];
    return keys.barcodeKey == key || keys.codeKey == key;
}

void CatalogItemsModel::refilter() {
    beginResetModel();
    _visible.clear();
    const QString q = _search.trimmed().toLower();
    const QString key = product_key::of(q);
    const bool allCategories = _category == QLatin1String("All");
    for (qsizetype i = 0; i < _entries.size(); ++i) {
        if (!allCategories && _entries[i].category != _category) continue;
        const Keys& keys = _keys[i];
        if (q.isEmpty() || keys.name.contains(q) || keys.code.contains(q) || matchesKey(i, key) ||
            keys.category.contains(q))
            _visible.append(i);
    }
    endResetModel();
}

std::optional<CashSalePopupCatalogItem> CatalogItemsModel::searchPick(const QString& text) const {
    if (_visible.isEmpty()) return std::nullopt;
    const QString key = product_key::of(text);
    for (qsizetype index : _visible)
        if (matchesKey(index, key)) return item(index);
    return item(_visible.first());
}

int CatalogItemsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(_visible.size());
}

QVariant CatalogItemsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= _visible.size()) return {};
    const CatalogueEntry& entry = _entries[_visible[index.row()]];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return entry.name;
    case Qt::ToolTipRole:
        return entry.code + QStringLiteral(" • Stock ") + QString::number(entry.stockQuantity);
    case ItemRole:
        return index.row();
    default:
        return {};
    }
}

}  // namespace quorvel_app::pos::ui
