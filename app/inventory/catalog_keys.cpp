/*
 * Tells whether a key already occurs among the codes or barcodes of a product list. The
 * constructor turns each of the two fields into a vector of fingerprint and position pairs sorted
 * by fingerprint. A lookup searches that vector by halves, then reads the product at each hit
 * again to compare the real text. The positions index _products, so that list must keep its order
 * while the vectors are in use.
 */
#include "app/inventory/catalog_keys.h"

#include "app/model/lookup_key.h"
#include "platform/runtime/concurrent_task.h"

#include <QHash>

#include <algorithm>
#include <optional>
#include <utility>

namespace stallwick_app::inventory {

namespace {

// Equal fingerprints are only candidates: the texts themselves decide.
quint64 fingerprintOfLower(QStringView lower) { return qHash(lower, 0); }

// The fingerprint of lookup_key::of(text), made in `buffer`; none for a blank text.
std::optional<quint64> fingerprintOf(const QString& text, QString& buffer) {
    lookup_key::into(text, buffer);
    if (buffer.isEmpty()) return std::nullopt;
    return fingerprintOfLower(buffer);
}

template <typename Entry>
void sortByFingerprint(std::vector<Entry>& entries) {
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.fingerprint < b.fingerprint; });
}

}  // namespace

CatalogKeys::CatalogKeys(QList<Product> products) : _products(std::move(products)) {
    const auto table = [this](QString Product::*field) {
        std::vector<Entry> entries;
        entries.reserve(size_t(_products.size()));
        QString buffer;
        // Without std::as_const, operator[] could detach the shared list, copying it while the
        // other task reads it too. Blank texts leave no entry.
        for (qsizetype i = 0; i < _products.size(); ++i)
            if (const std::optional<quint64> fingerprint = fingerprintOf(std::as_const(_products)[i].*field, buffer))
                entries.push_back({*fingerprint, i});
        // contains() finds its starting point by binary search, which needs this order.
        sortByFingerprint(entries);
        return entries;
    };
    // The two tables at once. The barcodes' table reads this object's
    // products, so it is waited for however the codes' table ends.
    std::vector<Entry> barcodes;
    rt::ConcurrentTask barcodesDone([&] { barcodes = table(&Product::barcode); });
    _codes = table(&Product::productCode);
    // The other task writes `barcodes`, so it may be moved from only after this wait.
    barcodesDone.join();
    _barcodes = std::move(barcodes);
}

bool CatalogKeys::hasCode(const QString& key) const { return contains(_codes, key, &Product::productCode); }

bool CatalogKeys::hasBarcode(const QString& key) const { return contains(_barcodes, key, &Product::barcode); }

bool CatalogKeys::contains(const std::vector<Entry>& entries, const QString& key, QString Product::*field) const {
    if (key.isEmpty()) return false;
    const quint64 fingerprint = fingerprintOfLower(key);
    // Lands on the first of several equal fingerprints; the loop below walks the rest of that run.
    auto it = std::lower_bound(entries.cbegin(), entries.cend(), fingerprint,
                               [](const Entry& entry, quint64 wanted) { return entry.fingerprint < wanted; });
    for (; it != entries.cend() && it->fingerprint == fingerprint; ++it)
        if (lookup_key::of(_products.at(it->position).*field) == key) return true;
    return false;
}

}  // namespace stallwick_app::inventory
