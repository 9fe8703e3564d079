#pragma once

#include "app/model/sale_record.h"

#include <QHash>
#include <QList>
#include <QString>

namespace quorvel_app {

// Lookups by key into a business's sales: by sale id and by receipt
// reference. A lookup costs a hash probe, not a pass over the list. (Products
// are found through ProductKeyIndex.)
//
// The index follows the list by itself: each lookup first compares the
// list's storage and length with what it was built from, and a list that
// changed is indexed again (a sale put in front of the sales, as a checkout
// does, is added without going over the rest). Every hit is checked against
// the element it names. What it cannot see is a sale id or receipt reference
// changed in place inside an unshared list: code that does that calls
// invalidate().
class BusinessIndex {
public:
    BusinessIndex() = default;
    // An index belongs to the lists of one business object: a copy starts empty.
    BusinessIndex(const BusinessIndex&) {}
    BusinessIndex& operator=(const BusinessIndex&) {
        invalidate();
        return *this;
    }

    // The position of the first sale with this sale id; -1 when none or empty.
    qsizetype saleWithId(const QList<SaleRecord>& sales, const QString& saleId);
    // The position of the first sale whose receipt has this reference; -1 when none or empty.
    qsizetype saleWithReceiptReference(const QList<SaleRecord>& sales, const QString& reference);

    void invalidate();

    // Built ahead, on a worker, over a copy of the list that shares its
    // storage; adopted below while the business's list is still that storage,
    // so the first lookup finds it ready.
    void indexSales(const QList<SaleRecord>& sales) { followSales(sales); }
    // Takes what `built` holds when it was built from the list as it is now
    // and this index has not followed it yet.
    void adoptSales(BusinessIndex& built, const QList<SaleRecord>& sales);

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

    void followSales(const QList<SaleRecord>& sales);
    void addSale(const SaleRecord& sale, qsizetype fromEnd);

    Stamp _sales;
    // Of the front and back sales when indexed, to tell sales put in front from a new list.
    QString _firstSaleId;
    QString _lastSaleId;
    // Positions counted from the end, so sales put in front do not move them.
    QHash<QString, qsizetype> _bySaleId;
    QHash<QString, qsizetype> _byReference;
};

}  // namespace quorvel_app
