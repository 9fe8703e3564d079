/*
 * Maps stock counts, dispositions, transfers and inventory audit entries to rt::Map and back,
 * using one constant field table per record for both directions. Counts and transfers each hold a
 * list of lines, and the line types have tables and conversions of their own. Audit entries can
 * also be read straight from a JSON reader, through the same table as their map form. A member
 * left out of its table is neither read nor written, so a new one needs an entry here as well as
 * in the header.
 */
#include "app/model/stock_records.h"

#include "app/model/record_fields.h"

namespace quorvel_app {

namespace {

using namespace record_fields;

// The counted quantities are optional because 0 is a real result: with 12 expected in the shop, a
// count of 0 is a difference of 12, while none means nobody has counted yet.
const auto kCountLineFields = std::tuple{
    field(u"productCode", &StockCountLine::productCode),
    field(u"productName", &StockCountLine::productName),
    field(u"expectedShop", &StockCountLine::expectedShop),
    field(u"expectedWarehouse", &StockCountLine::expectedWarehouse),
    field(u"countedShop", &StockCountLine::countedShop),
    field(u"countedWarehouse", &StockCountLine::countedWarehouse),
};

// approvedAt goes through optionalDate since a count may have no approval date; createdAt is a
// plain date and uses field.
const auto kCountFields = std::tuple{
    field(u"id", &StockCount::id),
    field(u"scope", &StockCount::scope),
    field(u"status", &StockCount::status),
    field(u"createdAt", &StockCount::createdAt),
    field(u"createdBy", &StockCount::createdBy),
    field(u"lines", &StockCount::lines),
    optionalDate(u"approvedAt", &StockCount::approvedAt),
    field(u"approvedBy", &StockCount::approvedBy),
};

// Name and unit cost are stored beside the product code, so a record read back carries its own
// values and looks nothing up.
const auto kDispositionFields = std::tuple{
    field(u"id", &StockDispositionRecord::id),
    field(u"productCode", &StockDispositionRecord::productCode),
    field(u"productName", &StockDispositionRecord::productName),
    field(u"type", &StockDispositionRecord::type),
    field(u"source", &StockDispositionRecord::source),
    field(u"quantity", &StockDispositionRecord::quantity),
    field(u"unitCost", &StockDispositionRecord::unitCost),
    field(u"reason", &StockDispositionRecord::reason),
    field(u"recordedBy", &StockDispositionRecord::recordedBy),
    field(u"createdAt", &StockDispositionRecord::createdAt),
    field(u"recipient", &StockDispositionRecord::recipient),
    field(u"notes", &StockDispositionRecord::notes),
};

// Both quantities are kept, so 10 dispatched and 8 received stay visible as a difference of 2.
const auto kTransferLineFields = std::tuple{
    field(u"productCode", &StockTransferLine::productCode),
    field(u"productName", &StockTransferLine::productName),
    field(u"dispatchedQuantity", &StockTransferLine::dispatchedQuantity),
    field(u"receivedQuantity", &StockTransferLine::receivedQuantity),
};

// updatedAt relies on dateIfPresent to tell a missing key (none) from an unreadable value (epoch
// 0), so a set value proves only that something was stored.
const auto kTransferFields = std::tuple{
    field(u"id", &StockTransfer::id),
    field(u"direction", &StockTransfer::direction),
    field(u"status", &StockTransfer::status),
    field(u"lines", &StockTransfer::lines),
    field(u"createdAt", &StockTransfer::createdAt),
    field(u"createdBy", &StockTransfer::createdBy),
    dateIfPresent(u"updatedAt", &StockTransfer::updatedAt),
};

// The action is the one enum in these tables read through a named conversion function. Delta and
// both quantities are stored as they are, for example 10, -3 and 7; none is derived from the
// others on reading.
const auto kAuditFields = std::tuple{
    field(u"productCode", &InventoryAuditEntry::productCode),
    field(u"productName", &InventoryAuditEntry::productName),
    namedEnum(u"action", &InventoryAuditEntry::action, &quorvel_app::inventoryAuditActionFromName),
    field(u"delta", &InventoryAuditEntry::delta),
    field(u"previousQuantity", &InventoryAuditEntry::previousQuantity),
    field(u"newQuantity", &InventoryAuditEntry::newQuantity),
    field(u"reason", &InventoryAuditEntry::reason),
    field(u"timestamp", &InventoryAuditEntry::timestamp),
};

}  // namespace

StockCountLine StockCountLine::fromMap(const rt::Map& map) { return readRecord<StockCountLine>(map, kCountLineFields); }
rt::Map StockCountLine::toMap() const { return writeRecord(*this, kCountLineFields); }

StockCount StockCount::fromMap(const rt::Map& map) { return readRecord<StockCount>(map, kCountFields); }
rt::Map StockCount::toMap() const { return writeRecord(*this, kCountFields); }

StockDispositionRecord StockDispositionRecord::fromMap(const rt::Map& map) {
    return readRecord<StockDispositionRecord>(map, kDispositionFields);
}
rt::Map StockDispositionRecord::toMap() const { return writeRecord(*this, kDispositionFields); }

StockTransferLine StockTransferLine::fromMap(const rt::Map& map) {
    return readRecord<StockTransferLine>(map, kTransferLineFields);
}
rt::Map StockTransferLine::toMap() const { return writeRecord(*this, kTransferLineFields); }

StockTransfer StockTransfer::fromMap(const rt::Map& map) { return readRecord<StockTransfer>(map, kTransferFields); }
rt::Map StockTransfer::toMap() const { return writeRecord(*this, kTransferFields); }

InventoryAuditEntry InventoryAuditEntry::fromMap(const rt::Map& map) {
    return readRecord<InventoryAuditEntry>(map, kAuditFields);
}
// Shares kAuditFields with fromMap, so a change to the table reaches both ways of reading. The
// caller's reader moves on with the read, so entries have to be taken in stored order.
InventoryAuditEntry InventoryAuditEntry::fromReader(rt::json::Reader& in) {
    return readRecordFrom<InventoryAuditEntry>(in, kAuditFields);
}
rt::Map InventoryAuditEntry::toMap() const { return writeRecord(*this, kAuditFields); }

}  // namespace quorvel_app
