#pragma once

#include "app/model/product.h"

#include <QList>
#include <QString>

#include <vector>

namespace stallwick_app::inventory {

// The product codes and barcodes of a catalogue as an import compares them:
// trimmed, in any letter case. Made on a worker from a list that shares the
// catalogue's storage, without a lower-cased copy of every key: each key
// leaves a 64-bit fingerprint and its product's position, and a lookup checks
// every fingerprint it hits against that product. The list is held only
// while the table is, so a table must not outlive the worker that made it
// (the UI thread's next edit would copy the catalogue).
class CatalogKeys {
public:
    explicit CatalogKeys(QList<Product> products);

    // `key` trimmed and lower-cased (QString::toLower); false for an empty key.
    bool hasCode(const QString& key) const;
    bool hasBarcode(const QString& key) const;

private:
    struct Entry {
        quint64 fingerprint = 0;
        qsizetype position = 0;
    };
    bool contains(const std::vector<Entry>& entries, const QString& key, QString Product::*field) const;

    QList<Product> _products;
    std::vector<Entry> _codes;     // by fingerprint
    std::vector<Entry> _barcodes;  // by fingerprint
};

}  // namespace stallwick_app::inventory
