/*
 * Builds a complete sale submission from a few lines and lets a test replace single values in it.
 * submission() derives the amount, the receipt's items, the stock changes and the movements from
 * the same lines, so they agree until put() makes one differ. put() works through with(), which
 * rebuilds the values along a dotted path.
 */
#pragma once

// Sale submissions as the sale queue writes them, and a way to change one
// value deep inside one, for the tests of the processing.

#include "tests/platform/cloud_processing/processing_fixture.h"

namespace processing_testing {

// quantity is the number of units sold; submission() turns it into a negative stock change.
struct Line {
    const char* productId;
    const char* code;
    std::int64_t quantity;
    double unitPrice;
    double unitCost;
};

// A submission as the sale queue writes it: dates as ISO text, status "pending".
inline MapFieldValue submission(const char* saleId, std::vector<Line> lines, const char* date = "2025-03-01") {
    std::vector<FieldValue> items, changes, movements;
    // Summed without rounding: 3 x 10/3 and 1 x 0.125 give 10.125.
    double amount = 0;
    int i = 0;
    for (const Line& line : lines) {
        amount += line.unitPrice * line.quantity;
        items.push_back(M({{k("name"), S(line.code)},
                           {k("productCode"), S(line.code)},
                           {k("quantity"), I(line.quantity)},
                           {k("unitPrice"), D(line.unitPrice)},
                           {k("unitCost"), D(line.unitCost)}}));
        changes.push_back(M({{k("productId"), S(line.productId)},
                             {k("productCode"), S(line.code)},
                             {k("quantityDelta"), I(-line.quantity)}}));
        movements.push_back(M({{k("productCode"), S(line.code)},
                               {k("action"), S("adjustment")},
                               {k("delta"), I(-line.quantity)},
                               {k("timestamp"), T("2025-03-01T09:30:00.000Z")},
                               {k("documentId"), S(QStringLiteral("au-%1-%2").arg(k(saleId)).arg(i++).toUtf8().constData())}}));
    }
    // Only summaryDate follows the date argument; the times stay on 2025-03-01.
    return {{k("cashierId"), S("owner-1")},
            {k("occurredAt"), T("2025-03-01T09:30:00.000Z")},
            {k("summaryDate"), S(date)},
            {k("sale"), M({{k("saleId"), S(saleId)},
                           {k("title"), S("Order A-1")},
                           {k("amount"), D(amount)},
                           {k("timestamp"), T("2025-03-01T09:30:00.000Z")},
                           {k("receipt"), M({{k("reference"), S("A-1")},
                                             {k("items"), A(items)},
                                             {k("issuedAt"), T("2025-03-01T09:30:00.000Z")}})},
                           {k("returns"), A({})}})},
            {k("saleDocumentId"), S(saleId)},
            {k("productChanges"), A(changes)},
            {k("inventoryMovements"), A(movements)},
            {k("saleId"), S(saleId)},
            {k("businessId"), S("b1")},
            {k("status"), S("pending")}};
}

// `node` with the value at a dotted path ("sale.receipt.items.0.quantity") replaced.
inline FieldValue with(const FieldValue& node, QStringList path, const FieldValue& value) {
    // The path is used up, so whatever stands here is replaced whole.
    if (path.isEmpty()) return value;
    const QString head = path.takeFirst();
    if (node.isArray()) {
        std::vector<FieldValue> items = node.asArray();
        // at() throws for an index past the end, so a path can change a list's items but not
        // lengthen it.
        FieldValue& item = items.at(static_cast<size_t>(head.toInt()));
        item = with(item, path, value);
        return A(std::move(items));
    }
    // A missing node, or one that is no map, becomes a map, so put() can add keys such as
    // sale.receipt.currencyCode.
    MapFieldValue map = node.isMap() ? node.asMap() : MapFieldValue();
    const auto it = map.find(head);
    map[head] = with(it == map.end() ? FieldValue() : it->second, path, value);
    return M(std::move(map));
}

// Values off the path are kept as they were.
inline void put(MapFieldValue& submission, const char* path, const FieldValue& value) {
    submission = with(M(submission), k(path).split(QLatin1Char('.')), value).asMap();
}

}  // namespace processing_testing
