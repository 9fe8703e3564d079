#include "platform/cloud_processing/processing_writes.h"

#include "platform/runtime/money.h"

namespace cloud_processing {

bool isDocumentId(const QString& id) {
    return !id.isEmpty() && !id.contains(QLatin1Char('/')) && id != QLatin1String(".") &&
           id != QLatin1String("..") && id.toUtf8().size() <= 1500;
}

void setStatus(cloud_sdk::Transaction& t, const cloud_sdk::DocumentReference& document, const Outcome& outcome) {
    QString status;
    switch (outcome.result) {
    case Outcome::Result::Confirmed: status = QStringLiteral("confirmed"); break;
    case Outcome::Result::NeedsReview: status = QStringLiteral("needsReview"); break;
    case Outcome::Result::Failed: status = QStringLiteral("failed"); break;
    default: return;
    }
    MapFieldValue update{
        {QStringLiteral("status"), FieldValue::fromString(status)},
        {QStringLiteral("processedAt"), FieldValue::serverTimestamp()},
        {QStringLiteral("error"),
         outcome.reason.isEmpty() ? FieldValue::deleteField() : FieldValue::fromString(outcome.reason)},
    };
    t.set(document, update, cloud_sdk::SetOptions::merge());
}

void writeProductStock(cloud_sdk::Transaction& t, const cloud_sdk::DocumentReference& product,
                       const StockResult& stock) {
    t.set(product,
          {
              {QStringLiteral("stockQuantity"), FieldValue::fromInt(stock.shop)},
              {QStringLiteral("warehouseQuantity"), FieldValue::fromInt(stock.warehouse)},
              {QStringLiteral("costLayers"), stock.costLayers},
              {QStringLiteral("_syncUpdatedAt"), FieldValue::serverTimestamp()},
          },
          cloud_sdk::SetOptions::merge());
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
    for (const auto& [key, value] : fields.extra) movement[key] = value;
    return movement;
}

void writeAuditEntries(cloud_sdk::Transaction& t, const cloud_sdk::DocumentReference& business,
                       const std::vector<FieldValue>& entries) {
    const cloud_sdk::CollectionReference audit = business.collection(QStringLiteral("auditEntries"));
    for (const FieldValue& entry : entries) {
        if (!entry.isMap()) continue;
        MapFieldValue map = entry.asMap();
        const QString documentId = textOf(map, QStringLiteral("documentId"));
        if (!isDocumentId(documentId)) continue;
        map.erase(QStringLiteral("documentId"));
        t.set(audit.document(documentId), withTimestamps(map));
    }
}

MapFieldValue addToSummary(const MapFieldValue& summary, double amount, double profit, std::int64_t units,
                           const QString& date, int digits) {
    MapFieldValue next = summary;
    // Added in whole minor units: a day of sales sums to the cent, not to
    // binary fractions of it (2379.5000000000005).
    const auto sum = [&](const QString& key, double term) {
        return FieldValue::fromDouble(rt::money::Sum(digits).add(numberOf(summary, key)).add(term).value());
    };
    next[QStringLiteral("grossSales")] = sum(QStringLiteral("grossSales"), amount);
    next[QStringLiteral("grossProfit")] = sum(QStringLiteral("grossProfit"), profit);
    next[QStringLiteral("itemsSold")] = FieldValue::fromInt(countOf(summary, QStringLiteral("itemsSold")) + units);
    next[QStringLiteral("transactionCount")] =
        FieldValue::fromInt(countOf(summary, QStringLiteral("transactionCount")) + 1);
    if (!date.isEmpty()) next[QStringLiteral("date")] = FieldValue::fromString(date);
    next[QStringLiteral("updatedAt")] = FieldValue::serverTimestamp();
    return next;
}

}  // namespace cloud_processing
