#include "app/pos/ui/popup_catalog_model.h"

#include "app/model/barcode_utils.h"
#include "app/model/currency_text.h"

#include <QSet>

namespace pos_ui {

CatalogItemsModel::CatalogItemsModel(QObject* parent) : QAbstractListModel(parent) {}

void CatalogItemsModel::setItems(const QList<CashSalePopupCatalogItem>& items) {
    if (items == _items) return;
    _items = items;
    _keys.clear();
    _keys.reserve(_items.size());
    _categories.clear();
    QSet<QString> seen;
    for (const CashSalePopupCatalogItem& item : _items) {
        Keys keys;
        keys.name = item.name.toLower();
        keys.code = item.code.toLower();
        keys.category = item.category.toLower();
        keys.barcode = barcode_utils::normalizeBarcode(item.barcode);
        keys.codeNormal = barcode_utils::normalizeBarcode(item.code);
        keys.barcodeGtin = barcode_utils::_canonicalGtin(keys.barcode);
        keys.codeGtin = barcode_utils::_canonicalGtin(keys.codeNormal);
        _keys.append(std::move(keys));
        if (!seen.contains(item.category)) {
            seen.insert(item.category);
            _categories.append(item.category);
        }
    }
    refilter();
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
    if (!_visible.isEmpty()) emit dataChanged(index(0), index(int(_visible.size()) - 1));
}

bool CatalogItemsModel::matchesBarcode(qsizetype index, const QString& normalized,
                                       const std::optional<QString>& gtin) const {
    // barcode_utils::barcodeMatchesAny over the item's barcode and code,
    // with the candidates' normal forms prepared once.
    if (normalized.isEmpty()) return false;
    const Keys& keys = _keys[index];
    for (const auto& [text, canonical] : {std::pair{&keys.barcode, &keys.barcodeGtin},
                                          std::pair{&keys.codeNormal, &keys.codeGtin}}) {
        if (text->isEmpty()) continue;
        if (*text == normalized) return true;
        if (gtin && *canonical == gtin) return true;
    }
    return false;
}

void CatalogItemsModel::refilter() {
    beginResetModel();
    _visible.clear();
    const QString q = _search.trimmed().toLower();
    const QString normalized = barcode_utils::normalizeBarcode(q);
    const std::optional<QString> gtin = barcode_utils::_canonicalGtin(normalized);
    const bool allCategories = _category == QLatin1String("All");
    for (qsizetype i = 0; i < _items.size(); ++i) {
        if (!allCategories && _items[i].category != _category) continue;
        const Keys& keys = _keys[i];
        if (q.isEmpty() || keys.name.contains(q) || keys.code.contains(q) || matchesBarcode(i, normalized, gtin) ||
            keys.category.contains(q))
            _visible.append(i);
    }
    endResetModel();
}

std::optional<CashSalePopupCatalogItem> CatalogItemsModel::searchPick(const QString& text) const {
    if (_visible.isEmpty()) return std::nullopt;
    const QString normalized = barcode_utils::normalizeBarcode(text);
    const std::optional<QString> gtin = barcode_utils::_canonicalGtin(normalized);
    for (qsizetype index : _visible)
        if (matchesBarcode(index, normalized, gtin)) return _items[index];
    return _items[_visible.first()];
}

int CatalogItemsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(_visible.size());
}

QVariant CatalogItemsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= _visible.size()) return {};
    const CashSalePopupCatalogItem& item = visibleItem(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return item.name;
    case Qt::ToolTipRole:
        return item.code + QStringLiteral(" • Stock ") + QString::number(item.stockQuantity);
    case ItemRole:
        return index.row();
    default:
        return {};
    }
}

}  // namespace pos_ui
