#pragma once

#include "app/model/product.h"
#include "app/model/sale_record.h"

#include <QHash>
#include <QList>
#include <QString>

namespace stallwick_app {

// Lookups by key into a business's long lists: products by code and by
// barcode, sales by sale id and by receipt reference. A lookup costs a hash
// probe, not a pass over the list.
//
// The index follows the lists by itself: each lookup first compares the
// list's storage and length with what it was built from, and a list that
// changed is indexed again (a sale put in front of the sales, as a checkout
// does, is added without going over the rest). Every hit is checked against
// the element it names. What it cannot see is a key changed in place inside
// an unshared list: code that renames a product code or barcode, or changes a
// sale id or receipt reference, where it stands calls invalidate().
class BusinessIndex {
public:
    BusinessIndex() = default;
    // An index belongs to the lists of one business object: a copy starts empty.
    BusinessIndex(const BusinessIndex&) {}
    BusinessIndex& operator=(const BusinessIndex&) {
        invalidate();
        return *this;
    }

    // The position of the first product whose trimmed code is `code`
    // (trimmed as well); -1 when none or when `code` is blank.
    qsizetype productWithCode(const QList<Product>& products, const QString& code);
    // The position of the first product whose barcode names `query`, by
    // normalised text or as the same GTIN; -1 when none.
    qsizetype productWithBarcode(const QList<Product>& products, const QString& query);
    // The position of the first sale with this sale id; -1 when none or empty.
    qsizetype saleWithId(const QList<SaleRecord>& sales, const QString& saleId);
    // The position of the first sale whose receipt has this reference; -1 when none or empty.
    qsizetype saleWithReceiptReference(const QList<SaleRecord>& sales, const QString& reference);

    void invalidate();

    // The sales and product-code parts built ahead, on a worker, over copies
    // of the lists that share their storage; adopted below while the
    // business's lists are still that storage, so the first lookup finds them
    // ready.
    void indexSales(const QList<SaleRecord>& sales) { followSales(sales); }
    void indexProductCodes(const QList<Product>& products) { indexCodes(products); }
    // Takes the part of `built` when it was built from the list as it is now
    // and this index has not followed it yet.
    void adoptSales(BusinessIndex& built, const QList<SaleRecord>& sales);
    void adoptProductCodes(BusinessIndex& built, const QList<Product>& products);

    // Indexes compare equal: they are no part of a business's value.
    friend bool operator==(const BusinessIndex&, const BusinessIndex&) { return true; }

private:
    // Which state of a list an index was built from.
    struct Stamp {
        const void* data = nullptr;
        qsizetype size = -1;
        friend bool operator==(const Stamp&, const Stamp&) = default;
    };
    template <typename T>
    static Stamp stampOf(const QList<T>& list) {
        return {list.constData(), list.size()};
    }

    void indexCodes(const QList<Product>& products);
    void indexBarcodes(const QList<Product>& products);
    void followSales(const QList<SaleRecord>& sales);
    void addSale(const SaleRecord& sale, qsizetype fromEnd);

    // Codes and barcodes are indexed apart: a shop that never scans never pays for barcodes.
    Stamp _codes;
    QHash<QString, qsizetype> _byCode;  // trimmed code -> first position
    Stamp _barcodes;
    QHash<QString, qsizetype> _byBarcode;  // normalised barcode and canonical GTIN -> first position

    Stamp _sales;
    // Of the front and back sales when indexed, to tell sales put in front from a new list.
    QString _firstSaleId;
    QString _lastSaleId;
    // Positions counted from the end, so sales put in front do not move them.
    QHash<QString, qsizetype> _bySaleId;
    QHash<QString, qsizetype> _byReference;
};

}  // namespace stallwick_app
