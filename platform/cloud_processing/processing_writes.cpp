/*
 * Turns the results of the processing into Firestore documents: a work item's status, a product's
 * stock, its movement history, audit entries and sales totals. workRecords only chooses references
 * and prepares maps; replacementRefusal then reads those references, and a caller goes on to write
 * only when it returns an empty text. Firestore transactions want their reads before their writes,
 * so that check belongs ahead of the setting functions. movementDocument and addToSummary return
 * plain maps and leave the write to the caller.
 */
#include "platform/cloud_processing/processing_writes.h"

#include "platform/runtime/money.h"

namespace cloud_processing {

bool isDocumentId(const QString& id) {
    // The limit counts UTF-8 bytes, not characters: 800 letters "é" take 1600 bytes and are
    // refused. A "/" would make the id read as a longer path.
    return !id.isEmpty() && !id.contains(QLatin1Char('/')) && id != QLatin1String(".") &&
           id != QLatin1String("..") && id.toUtf8().size() <= 1500;
}

void setStatus(cloud_sdk::Transaction& t, const cloud_sdk::DocumentReference& document, const Outcome& outcome) {
    QString status;
    switch (outcome.result) {
    case Outcome::Result::Confirmed: status = QStringLiteral("confirmed"); break;
    case Outcome::Result::NeedsReview: status = QStringLiteral("needsReview"); break;
    case Outcome::Result::Failed: status = QStringLiteral("failed"); break;
    // The remaining results leave the document as it is, so a pending item stays pending.
    default: return;
    }
    // An empty reason removes any "error" left in the document, so a confirmed item shows no old
    // failure.
    MapFieldValue update{
        {QStringLiteral("status"), FieldValue::fromString(status)},
        {QStringLiteral("processedAt"), FieldValue::serverTimestamp()},
        {QStringLiteral("error"),
         outcome.reason.isEmpty() ? FieldValue::deleteField() : FieldValue::fromString(outcome.reason)},
    };
    // The merge keeps the submitted data beside the status; deleteField also depends on it, as
    // Firestore accepts that marker in a set only when merging.
    t.set(document, update, cloud_sdk::SetOptions::merge());
}

void writeProductStock(cloud_sdk::Transaction& t, const cloud_sdk::DocumentReference& product,
                       const StockResult& stock) {
    // These are absolute figures, not increments, so `stock` must be worked out from the product
    // as read in the same transaction; otherwise a change made in between would be overwritten.
    MapFieldValue fields{
        {QStringLiteral("stockQuantity"), FieldValue::fromInt(stock.shop)},
        {QStringLiteral("warehouseQuantity"), FieldValue::fromInt(stock.warehouse)},
        {QStringLiteral("costLayers"), stock.costLayers},
        {QStringLiteral("_syncUpdatedAt"), FieldValue::serverTimestamp()},
    };
    // Left out when unchanged, so that the merge keeps the stored price.
    if (stock.purchasePriceChanged)
        fields.emplace(QStringLiteral("purchasePrice"), FieldValue::fromDouble(stock.purchasePrice));
    t.set(product, fields, cloud_sdk::SetOptions::merge());
}

MapFieldValue movementDocument(const MovementFields& fields, const StockResult& stock) {
    MapFieldValue movement{
        {QStringLiteral("productId"), FieldValue::fromString(fields.productId)},
        {QStringLiteral("productCode"), FieldValue::fromString(fields.productCode)},
        {QStringLiteral("productName"), FieldValue::fromString(fields.productName)},
        {QStringLiteral("type"), FieldValue::fromString(fields.type)},
        {QStringLiteral("reason"), FieldValue::fromString(fields.reason)},
        {QStringLiteral("shopDelta"), FieldValue::fromInt(fields.shopDelta)},
        {QStringLiteral("warehouseDelta"), FieldValue::fromInt(fields.warehouseDelta)},
        {QStringLiteral("previousQuantity"), FieldValue::fromInt(stock.previousShop)},
        {QStringLiteral("newShopQuantity"), FieldValue::fromInt(stock.shop)},
        {QStringLiteral("newQuantity"), FieldValue::fromInt(stock.shop)},
        {QStringLiteral("newWarehouseQuantity"), FieldValue::fromInt(stock.warehouse)},
        {QStringLiteral("purchasePrice"), FieldValue::fromDouble(stock.purchasePrice)},
        {QStringLiteral("costLayers"), stock.costLayers},
        {QStringLiteral("createdAt"), FieldValue::serverTimestamp()},
    };
    // Applied last and by assignment: a key in `extra` that equals one of the fields above
    // replaces it.
    for (const auto& [key, value] : fields.extra) movement[key] = value;
    return movement;
}

WorkRecords workRecords(const cloud_sdk::DocumentReference& business, size_t stockChanges,
                        const std::vector<FieldValue>& auditEntries, const QString& source, const QString& workId) {
    auto name = [&](size_t index) { return QStringLiteral("%1-%2-%3").arg(source, workId).arg(index); };
    WorkRecords records;
    const cloud_sdk::CollectionReference movements = business.collection(QStringLiteral("inventoryMovements"));
    // Movement i belongs to stock change i; callers rely on this shared index.
    for (size_t i = 0; i < stockChanges; ++i) records.movements.push_back(movements.document(name(i)));
    const cloud_sdk::CollectionReference audit = business.collection(QStringLiteral("auditEntries"));
    for (size_t i = 0; i < auditEntries.size(); ++i) {
        // The index still advances past a skipped entry: of three entries whose second is not a
        // map, the records end in 0 and 2.
        if (!auditEntries[i].isMap()) continue;
        MapFieldValue entry = auditEntries[i].asMap();
        entry.erase(QStringLiteral("documentId"));
        records.auditEntries.emplace_back(audit.document(name(i)), withTimestamps(entry));
    }
    return records;
}

QString replacementRefusal(TransactionReader& reader, const WorkRecords& records) {
    std::vector<cloud_sdk::DocumentReference> documents = records.movements;
    for (const auto& [document, fields] : records.auditEntries) documents.push_back(document);
    // Stops at the first record found, movements before audit entries.
    for (const cloud_sdk::DocumentReference& document : documents)
        if (reader.get(document).exists())
            return QStringLiteral("The work would replace the record %1/%2, which exists already.")
                .arg(document.parent().id(), document.id());
    return {};
}

void writeAuditEntries(cloud_sdk::Transaction& t, const WorkRecords& records) {
    // Written whole, without merge, which relies on replacementRefusal having found none of these
    // documents.
    for (const auto& [document, fields] : records.auditEntries) t.set(document, fields);
}

MapFieldValue addToSummary(const MapFieldValue& summary, double amount, double profit, std::int64_t units,
                           const QString& date, int digits) {
    // Starting from a copy carries unknown fields along, so the caller can write the result
    // without merging.
    MapFieldValue next = summary;
    // Added in whole minor units: a day of sales sums to the cent, not to
    // binary fractions of it (2379.5000000000005).
    const auto sum = [&](const QString& key, double term) {
        return FieldValue::fromDouble(rt::money::Sum(digits).add(numberOf(summary, key)).add(term).value());
    };
    next[QStringLiteral("grossSales")] = sum(QStringLiteral("grossSales"), amount);
    next[QStringLiteral("grossProfit")] = sum(QStringLiteral("grossProfit"), profit);
    next[QStringLiteral("itemsSold")] = FieldValue::fromInt(countOf(summary, QStringLiteral("itemsSold")) + units);
    // Counts one sale per call, so a sale must reach each summary exactly once.
    next[QStringLiteral("transactionCount")] =
        FieldValue::fromInt(countOf(summary, QStringLiteral("transactionCount")) + 1);
    // An empty date leaves the field alone, as for the lifetime summary.
    if (!date.isEmpty()) next[QStringLiteral("date")] = FieldValue::fromString(date);
    next[QStringLiteral("updatedAt")] = FieldValue::serverTimestamp();
    return next;
}

}  // namespace cloud_processing
