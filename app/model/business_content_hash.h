#pragma once

// How workspace records map onto cloud documents: the child collections and
// their document ids, and the content hashes by which the repository tells a
// changed record from one the cloud already holds. Pure functions; they never
// change the maps they are given.

#include "platform/runtime/date_time.h"
#include "platform/runtime/value.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorvel_app {

namespace firestore_business_repository {

// One workspace list that lives in a cloud child collection.
struct ChildField {
    QString field;       // the workspace list ("recentSales")
    QString collection;  // the collection below the business ("sales")
};

// The fifteen child fields in their fixed order.
const QList<ChildField>& childFields();
// The field names alone, in the same order.
const QStringList& childFieldNames();
bool isChildField(const QString& field);
// The collection of a child field; none for any other name.
std::optional<QString> childCollection(const QString& field);

// FNV-1a (64 bits) of the UTF-8 bytes, as 16 lower-case hexadecimal digits.
QString fnv1a64(const QString& text);
QString fnv1a64Bytes(const QByteArray& utf8);

// The canonical form: map keys sorted by UTF-16 code units, every date-time
// and cloud timestamp as ISO-8601 UTC text, bytes as a list of integers;
// everything else unchanged.
rt::Value canonicalize(const rt::Value& value);
// The canonical form written as compact JSON (the text that is hashed).
QByteArray canonicalJson(const rt::Value& value);
// A double as the canonical JSON text writes it: shortest round trip, always
// with a decimal point or an exponent ("5.0", "0.000001", "1e-7", "1e+21").
QString canonicalDouble(double value);

// The content hash of a record map (or a business core).
QString normalizedBusinessContentHash(const rt::Map& map);
// The content hash of a single list item: the hash of {"value": item}.
QString normalizedListItemHash(const rt::Value& item);

// The document id of a record in the collection of `field`: "pr-" and the
// hash of the trimmed natural key; a sale with a sale id uses that id. A
// record without a key is named by its position and its whole map.
QString normalizedBusinessChildId(const QString& field, const rt::Map& record, qsizetype index);
// The same id, and whether it names the record by its position (it has no
// key of its own), so that the same record elsewhere in its list has another id.
struct BusinessChildId {
    QString id;
    bool positional = false;
};
BusinessChildId businessChildIdOf(const QString& field, const rt::Map& record, qsizetype index);
// A key value as it enters a natural key ("2025-03-01 09:30:00.000Z" for a UTC date-time).
QString naturalKeyText(const rt::Value& value);

// The hash of the core of a workspace map: without the id, the sync keys and the child lists.
QString normalizedBusinessCoreHash(const rt::Map& workspace);
// The map without the fifteen child lists.
rt::Map normalizedBusinessCreatePayload(const rt::Map& map);

// The cloud sales joined with the cached ones by child id (a cloud sale wins),
// newest first by "timestamp".
rt::List normalizedSalesWithCachedFallback(const std::optional<rt::List>& cachedSales, const rt::List& cloudSales);
// The cloud products when there are any; otherwise the map entries of the
// legacy embedded list.
rt::List normalizedProductsWithLegacyFallback(const std::optional<rt::List>& legacyProducts,
                                              const rt::List& cloudProducts);

// A tolerant date for sorting: a timestamp's instant, a date-time as it is,
// ISO-8601 text; anything else is the epoch (UTC).
rt::DateTime dateFromRaw(const rt::Value& raw);
// The order of two records of a field when the cloud gives none: newest first
// by the field's date key, or by lower-cased name.
int compareChildren(const QString& field, const rt::Map& a, const rt::Map& b);

}  // namespace firestore_business_repository

}  // namespace quorvel_app
