/*
 * Maps a sale's keys to its position and brings the tables up to date with the list before a
 * lookup. A lookup goes through followSales, which compares stamps, and then checks its hit
 * against the sale itself. The stamp, the two edge ids and both hashes describe one state of the
 * list and must change together.
 */
#include "app/model/business_index.h"

namespace quorvel_app {

namespace {

// Keeps the first position a key was seen at.
void insertFirst(QHash<QString, qsizetype>& index, const QString& key, qsizetype position) {
    if (!key.isEmpty()) index.insert(key, position);  // callers go from the last element to the first
}

}  // namespace

void BusinessIndex::invalidate() {
    _sales = {};
    _bySaleId.clear();
    _byReference.clear();
    _firstSaleId.clear();
    _lastSaleId.clear();
}

// The front one of three sales is stored as 2; after another is put in front, it is found at 4 - 1
// - 2 = 1.
void BusinessIndex::addSale(const SaleRecord& sale, qsizetype fromEnd) {
    insertFirst(_bySaleId, sale.saleId, fromEnd);
    if (sale.receipt) insertFirst(_byReference, sale.receipt->reference, fromEnd);
}

void BusinessIndex::followSales(const QList<SaleRecord>& sales) {
    const Stamp now = stampOf(sales);
    if (now == _sales) return;
    const qsizetype added = sales.size() - _sales.size;
    // An empty first id cannot show that the old sales merely moved back, so it leads to a full
    // rebuild, as does an index built from no sales.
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
    // Adopts only tables built from this very storage and length. The swap leaves this index's
    // former tables in `built`, which is not to be searched afterwards.
    if (built._sales != now || _sales == now) return;
    _sales = built._sales;
    std::swap(_firstSaleId, built._firstSaleId);
    std::swap(_lastSaleId, built._lastSaleId);
    std::swap(_bySaleId, built._bySaleId);
    std::swap(_byReference, built._byReference);
}

qsizetype BusinessIndex::saleWithId(const QList<SaleRecord>& sales, const QString& saleId) {
    if (saleId.isEmpty()) return -1;
    followSales(sales);
    const auto position = [&] {
        const qsizetype fromEnd = _bySaleId.value(saleId, -1);
        return fromEnd < 0 ? -1 : sales.size() - 1 - fromEnd;
    };
    qsizetype at = position();
    // An id changed in place leaves the stamp equal, so a wrong hit drops the tables and the
    // search runs once more on fresh ones. A miss is not checked this way.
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
    // The receipt is tested too, as the sale may have lost it since it was indexed.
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

}  // namespace quorvel_app
