#pragma once

#include "app/model/record_changes.h"

#include <QFlags>
#include <QString>
#include <QStringView>

namespace quorvel_app {

// The kinds of records one edit of a business touched, so that every page and
// model that shows a kind refreshes after the edit, and no other.
enum class RecordKind : quint32 {
    settings = 1u << 0,           // the business's own fields: name, contact, zone, currency, taxes, printer, header
    products = 1u << 1,           // the catalogue: product records and categories
    stock = 1u << 2,              // shop and warehouse quantities and cost layers of products
    sales = 1u << 3,              // sales with their returns and credit payments
    auditLog = 1u << 4,           // inventory audit entries
    suppliers = 1u << 5,
    purchaseOrders = 1u << 6,
    stockTransfers = 1u << 7,
    stockDispositions = 1u << 8,
    stockCounts = 1u << 9,
    customers = 1u << 10,
    expenses = 1u << 11,          // expenses and owner withdrawals
    spa = 1u << 12,               // services, therapists, rooms and appointments
};
Q_DECLARE_FLAGS(RecordKinds, RecordKind)
Q_DECLARE_OPERATORS_FOR_FLAGS(RecordKinds)

// Every kind: a business read, loaded or replaced as a whole.
inline constexpr RecordKinds kAllRecordKinds = RecordKinds::fromInt((1u << 13) - 1);

// One committed edit of one business.
struct BusinessChange {
    QString businessId;
    RecordKinds kinds;
    // How the edit changed the product list, as the edit path keeps it (empty
    // when it did not): a view of the catalogue follows it record by record.
    ListChanges products{};

    bool touches(RecordKinds wanted) const { return (kinds & wanted) != 0; }
};

// The kind of the records a workspace list holds, by the list's field name
// ("products", "recentSales", "auditLog", "spaServices", ...); every kind for
// a name that is no list.
RecordKinds recordKindOfField(QStringView field);

}  // namespace quorvel_app
