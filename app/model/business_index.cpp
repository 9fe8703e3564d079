#include "app/model/business_index.h"

#include "app/model/barcode_utils.h"

namespace stallwick_app {

namespace {

// Keeps the first position a key was seen at.
void insertFirst(QHash<QString, qsizetype>& index, const QString& key, qsizetype position) {
    if (!key.isEmpty()) index.insert(key, position);  // callers go from the last element to the first
}

}  // namespace

void BusinessIndex::invalidate() {
    _codes = {};
    _barcodes = {};
    _sales = {};
    _byCode.clear();
    _byBarcode.clear();
    _bySaleId.clear();
    _byReference.clear();
    _firstSaleId.clear();
    _lastSaleId.clear();
}

void BusinessIndex::indexCodes(const QList<Product>& products) {
    _byCode.clear();
    _byCode.reserve(products.size());
    for (qsizetype i = products.size() - 1; i >= 0; --i) insertFirst(_byCode, products.at(i).productCode.trimmed(), i);
    _codes = stampOf(products);
}

void BusinessIndex::indexBarcodes(const QList<Product>& products) {
    _byBarcode.clear();
    _byBarcode.reserve(products.size());
    for (qsizetype i = products.size() - 1; i >= 0; --i) {
        const QString normalized = barcode_utils::normalizeBarcode(products.at(i).barcode);
        if (normalized.isEmpty()) continue;
        insertFirst(_byBarcode, normalized, i);
        if (const std::optional<QString> gtin = barcode_utils::canonicalGtin(normalized))
            if (*gtin != normalized) insertFirst(_byBarcode, *gtin, i);
    }
    _barcodes = stampOf(products);
}

qsizetype BusinessIndex::productWithCode(const QList<Product>& products, const QString& code) {
    const QString key = code.trimmed();
    if (key.isEmpty()) return -1;
    if (stampOf(products) != _codes) indexCodes(products);
    qsizetype at = _byCode.value(key, -1);
    if (at >= 0 && (at >= products.size() || products.at(at).productCode.trimmed() != key)) {
        indexCodes(products);  // a key changed in place
        at = _byCode.value(key, -1);
    }
    return at;
}

qsizetype BusinessIndex::productWithBarcode(const QList<Product>& products, const QString& query) {
    const QString normalized = barcode_utils::normalizeBarcode(query);
    if (normalized.isEmpty()) return -1;
    if (stampOf(products) != _barcodes) indexBarcodes(products);
    const std::optional<QString> gtin = barcode_utils::canonicalGtin(normalized);
    const auto find = [&] {
        qsizetype at = _byBarcode.value(normalized, -1);
        if (gtin) {
            const qsizetype byGtin = _byBarcode.value(*gtin, -1);
            if (byGtin >= 0 && (at < 0 || byGtin < at)) at = byGtin;
        }
        return at;
    };
    qsizetype at = find();
    if (at >= 0 && (at >= products.size() ||
                    !barcode_utils::barcodeMatchesAny(query, QStringList{products.at(at).barcode}))) {
        indexBarcodes(products);
        at = find();
    }
    return at;
}

void BusinessIndex::addSale(const SaleRecord& sale, qsizetype fromEnd) {
    insertFirst(_bySaleId, sale.saleId, fromEnd);
    if (sale.receipt) insertFirst(_byReference, sale.receipt->reference, fromEnd);
}

void BusinessIndex::followSales(const QList<SaleRecord>& sales) {
    const Stamp now = stampOf(sales);
    if (now == _sales) return;
    const qsizetype added = sales.size() - _sales.size;
    if (_sales.size > 0 && added > 0 && !_firstSaleId.isEmpty() && sales.at(added).saleId == _firstSaleId &&
        sales.last().saleId == _lastSaleId) {
        // New sales in front, the rest as they were: index only the new ones,
        // oldest first so the front one wins.
        for (qsizetype i = added - 1; i >= 0; --i) addSale(sales.at(i), sales.size() - 1 - i);
    } else {
        _bySaleId.clear();
        _byReference.clear();
        _bySaleId.reserve(sales.size());
        _byReference.reserve(sales.size());
        for (qsizetype i = sales.size() - 1; i >= 0; --i) addSale(sales.at(i), sales.size() - 1 - i);
    }
    _sales = now;
    _firstSaleId = sales.isEmpty() ? QString() : sales.first().saleId;
    _lastSaleId = sales.isEmpty() ? QString() : sales.last().saleId;
}

void BusinessIndex::adoptSales(BusinessIndex& built, const QList<SaleRecord>& sales) {
    const Stamp now = stampOf(sales);
    if (built._sales != now || _sales == now) return;
    _sales = built._sales;
    std::swap(_firstSaleId, built._firstSaleId);
    std::swap(_lastSaleId, built._lastSaleId);
    std::swap(_bySaleId, built._bySaleId);
    std::swap(_byReference, built._byReference);
}

void BusinessIndex::adoptProductCodes(BusinessIndex& built, const QList<Product>& products) {
    const Stamp now = stampOf(products);
    if (built._codes != now || _codes == now) return;
    _codes = built._codes;
    std::swap(_byCode, built._byCode);
}

qsizetype BusinessIndex::saleWithId(const QList<SaleRecord>& sales, const QString& saleId) {
    if (saleId.isEmpty()) return -1;
    followSales(sales);
    const auto position = [&] {
        const qsizetype fromEnd = _bySaleId.value(saleId, -1);
        return fromEnd < 0 ? -1 : sales.size() - 1 - fromEnd;
    };
    qsizetype at = position();
    if (at >= 0 && (at >= sales.size() || sales.at(at).saleId != saleId)) {
        invalidate();
        followSales(sales);
        at = position();
    }
    return at;
}

qsizetype BusinessIndex::saleWithReceiptReference(const QList<SaleRecord>& sales, const QString& reference) {
    if (reference.isEmpty()) return -1;
    followSales(sales);
    const auto position = [&] {
        const qsizetype fromEnd = _byReference.value(reference, -1);
        return fromEnd < 0 ? -1 : sales.size() - 1 - fromEnd;
    };
    const auto matches = [&](qsizetype at) {
        return at >= 0 && at < sales.size() && sales.at(at).receipt && sales.at(at).receipt->reference == reference;
    };
    qsizetype at = position();
    if (at >= 0 && !matches(at)) {
        invalidate();
        followSales(sales);
        at = position();
    }
    return at;
}

}  // namespace stallwick_app
