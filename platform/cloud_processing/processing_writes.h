#pragma once

// The documents the processing writes, in the forms the terminals read back.

#include "platform/cloud_processing/processing_context.h"
#include "platform/cloud_processing/stock_layers.h"

namespace cloud_processing {

// A document id a terminal may name: not empty, no "/", not "." or "..", at
// most 1500 bytes.
bool isDocumentId(const QString& id);

// The work's status ("confirmed", "needsReview" or "failed" with "error"),
// merged into the document; Waiting, Progress, Done and Retry write nothing.
void setStatus(cloud_sdk::Transaction& t, const cloud_sdk::DocumentReference& document, const Outcome& outcome);

// The product's stock, warehouse stock and cost layers (and its purchase
// price when the change set one), with the change time that incremental
// product loads and the terminals' movement merges look for.
void writeProductStock(cloud_sdk::Transaction& t, const cloud_sdk::DocumentReference& product,
                       const StockResult& stock);

struct MovementFields {
    QString productId;
    QString productCode;
    QString productName;
    QString type;    // "sale" or the command type
    QString reason;
    std::int64_t shopDelta = 0;
    std::int64_t warehouseDelta = 0;
    MapFieldValue extra;  // saleId or commandId
};
// One inventory movement: what changed and the product's stock afterwards
// ("newShopQuantity", "newQuantity", "newWarehouseQuantity", "purchasePrice",
// "costLayers"), created at the commit time: the same time as the product
// document's "_syncUpdatedAt" of the same change.
MapFieldValue movementDocument(const MovementFields& fields, const StockResult& stock);

// What the processing creates for one piece of work: an inventory movement
// per stock change, and the audit entries the work carries (their maps,
// dates as timestamps, without the terminal's own "documentId"). It names
// them itself, "sale-<id>-<i>" for the sale submission <id> and
// "command-<id>-<i>" for the inventory command <id>: no terminal names a
// record so, and the names of two pieces of work never meet.
struct WorkRecords {
    std::vector<cloud_sdk::DocumentReference> movements;
    std::vector<std::pair<cloud_sdk::DocumentReference, MapFieldValue>> auditEntries;
};
// `source` is "sale" or "command".
WorkRecords workRecords(const cloud_sdk::DocumentReference& business, size_t stockChanges,
                        const std::vector<FieldValue>& auditEntries, const QString& source, const QString& workId);

// Why the work would write one of its records: it exists already, and the
// processing only creates them. Empty when none exists.
QString replacementRefusal(TransactionReader& reader, const WorkRecords& records);

void writeAuditEntries(cloud_sdk::Transaction& t, const WorkRecords& records);

// `summary` with one more sale: "grossSales", "grossProfit", "itemsSold",
// "transactionCount"; a daily summary also names its "date". The amounts
// are added as sums of `digits` decimals, the currency's minor units.
MapFieldValue addToSummary(const MapFieldValue& summary, double amount, double profit, std::int64_t units,
                           const QString& date, int digits);

}  // namespace cloud_processing
