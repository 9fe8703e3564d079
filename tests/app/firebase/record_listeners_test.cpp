/*
 * Checks how the newest cloud records are merged into the lists a device already holds. The table
 * cases build a local workspace, hand the snapshot rows to mergeLatestRecords as maps, then read
 * back the list, the return value and the rows reported as taken. A callback tells the merge which
 * records the device still owes work on; the last test covers recordsOfWaitingCommands, which
 * finds such records among queued stock commands. Rows and commands are built in memory, so no
 * cloud database takes part.
 */
#include "app/firebase/record_listeners.h"

#include "app/model/business_content_hash.h"

#include <gtest/gtest.h>

namespace quorvel_app::firebase {

namespace {

// The creation time is minute times 60,000,000 microseconds after the epoch, so a larger minute
// means a newer order. The status follows received: 0 gives ordered, anything else
// partiallyReceived, so oilOrder("PO-5", 5, 4) is an order of 10 with 4 delivered.
PurchaseOrder oilOrder(const QString& id, qint64 minute, qint64 received = 0) {
    POLine line;
    line.productCode = QStringLiteral("OIL");
    line.productName = QStringLiteral("Oil 1L");
    line.quantity = 10;
    line.receivedQuantity = received;
    line.unitPrice = 66.0;
    return PurchaseOrder(id, std::nullopt, {line}, PurchasePaymentType::cash, rt::DateTime::utc(minute * 60'000'000),
                         std::nullopt,
                         received == 0 ? PurchaseOrderStatus::ordered : PurchaseOrderStatus::partiallyReceived);
}

// "<id>:<received>" of each order, in list order.
QStringList ordersRead(const BusinessWorkspace& business) {
    QStringList out;
    for (const PurchaseOrder& o : business.purchaseOrders)
        out << QStringLiteral("%1:%2").arg(o.id).arg(o.lines.value(0).receivedQuantity);
    return out;
}

// The local list is newest first: PO-5 (minute 5), PO-3 (minute 3, an older
// page the snapshot does not reach), PO-1 (minute 1).
TEST(LatestRecordsMerge, TakesTheCloudsRecordsByIdButKeepsTheOnesThisDeviceOwes) {
    struct Case {
        const char* name;
        QList<PurchaseOrder> rows;  // the snapshot, newest first
        QSet<QString> kept;         // order ids
        QStringList expected;
        bool changed;
    };
    // None of the snapshots contains PO-3, yet each expected list does: absence from a snapshot
    // does not delete a local record.
    const QList<Case> cases = {
        {"a delivery elsewhere replaces the order in place", {oilOrder("PO-5", 5, 4)}, {},
         {"PO-5:4", "PO-3:0", "PO-1:0"}, true},
        {"the same orders change nothing", {oilOrder("PO-5", 5), oilOrder("PO-1", 1)}, {},
         {"PO-5:0", "PO-3:0", "PO-1:0"}, false},
        {"new orders take their place by creation time",
         {oilOrder("PO-6", 6), oilOrder("PO-5", 5), oilOrder("PO-4", 4), oilOrder("PO-2", 2), oilOrder("PO-1", 1)}, {},
         {"PO-6:0", "PO-5:0", "PO-4:0", "PO-3:0", "PO-2:0", "PO-1:0"}, true},
        {"an order this device owes work on stays its own", {oilOrder("PO-5", 5, 4), oilOrder("PO-1", 1, 2)}, {"PO-5"},
         {"PO-5:0", "PO-3:0", "PO-1:2"}, true},
        {"an order this device owes work on but lacks comes", {oilOrder("PO-6", 6, 1)}, {"PO-6"},
         {"PO-6:1", "PO-5:0", "PO-3:0", "PO-1:0"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BusinessWorkspace business;
        business.purchaseOrders = {oilOrder("PO-5", 5), oilOrder("PO-3", 3), oilOrder("PO-1", 1)};
        rt::List rows;
        for (const PurchaseOrder& o : c.rows) rows.append(o.toMap());
        rt::List taken;
        const bool changed = record_listeners::mergeLatestRecords(
            business, record_listeners::kPurchaseOrders, rows,
            [&](const QString& childId) {
                // The merge asks with a normalized child id, not the plain order id, so each kept
                // id has to be converted the same way before comparing. The order built here has
                // minute 0, unlike the real ones; the match relies on the child id not depending
                // on the creation time.
                for (const QString& id : c.kept)
                    if (firestore_business_repository::normalizedBusinessChildId(
                            record_listeners::kPurchaseOrders, oilOrder(id, 0).toMap(), 0) == childId)
                        return true;
                return false;
            },
            &taken);
        EXPECT_EQ(changed, c.changed);
        EXPECT_EQ(ordersRead(business), c.expected);
        // The taken rows must agree with the return value: empty when nothing changed, filled
        // otherwise.
        EXPECT_EQ(taken.isEmpty(), !c.changed);
    }
}

// The TR-2 row has the number 5 where its list of lines belongs. It comes first on purpose: a
// merge that gave up at a bad row would leave TR-1 dispatched. The size check shows that TR-2 is
// not added half read.
TEST(LatestRecordsMerge, SkipsAnUnreadableRowAndTakesTheRest) {
    BusinessWorkspace business;
    StockTransfer transfer{.id = QStringLiteral("TR-1"), .status = StockTransferStatus::dispatched,
                           .lines = {{.productCode = QStringLiteral("OIL"), .dispatchedQuantity = 4}},
                           .createdAt = rt::DateTime::utc(60'000'000)};
    business.stockTransfers() = {transfer};
    StockTransfer received = transfer;
    received.status = StockTransferStatus::received;
    received.lines[0].receivedQuantity = 4;
    const rt::List rows{rt::Map{{QStringLiteral("id"), QStringLiteral("TR-2")}, {QStringLiteral("lines"), 5}},
                        received.toMap()};
    EXPECT_TRUE(record_listeners::mergeLatestRecords(business, record_listeners::kStockTransfers, rows,
                                                     [](const QString&) { return false; }));
    ASSERT_EQ(business.stockTransfers().size(), 1);
    EXPECT_EQ(business.stockTransfers()[0], received);
}

// The stock changes that hold a record back: those the cloud has not taken
// yet, of this business, naming the record's list.
TEST(LatestRecordsMerge, RecordsOfWaitingCommands) {
    const auto command = [](const char* id, InventoryCommandStatus status, const char* business, const char* field,
                            const char* record, bool kept = false) {
        offline::LocalInventoryCommand c;
        c.commandId = QString::fromLatin1(id);
        c.businessId = QString::fromLatin1(business);
        c.status = status;
        c.keptForReview = kept;
        c.payload = rt::Map{{QStringLiteral("relatedField"), QString::fromLatin1(field)},
                            {QStringLiteral("relatedDocumentId"), QString::fromLatin1(record)}};
        return c;
    };
    const QList<offline::LocalInventoryCommand> commands = {
        command("IC-1", InventoryCommandStatus::pending, "b1", "purchaseOrders", "PO-1"),
        command("IC-2", InventoryCommandStatus::submitted, "b1", "purchaseOrders", " PO-2 "),
        command("IC-3", InventoryCommandStatus::confirmed, "b1", "purchaseOrders", "PO-3"),
        command("IC-4", InventoryCommandStatus::needsReview, "b1", "purchaseOrders", "PO-4"),
        command("IC-5", InventoryCommandStatus::needsReview, "b1", "purchaseOrders", "PO-5", true),
        command("IC-6", InventoryCommandStatus::pending, "b2", "purchaseOrders", "PO-6"),
        command("IC-7", InventoryCommandStatus::pending, "b1", "stockTransfers", "TR-7"),
    };
    // PO-1 is pending, PO-2 submitted (its spaces are trimmed) and PO-5 in review but kept, so
    // these hold their records back. PO-3 is confirmed, PO-4 is in review without the kept flag,
    // and PO-6 belongs to b2. The result holds record ids, not command ids.
    EXPECT_EQ(record_listeners::recordsOfWaitingCommands("b1", record_listeners::kPurchaseOrders, commands),
              (QSet<QString>{"PO-1", "PO-2", "PO-5"}));
    EXPECT_EQ(record_listeners::recordsOfWaitingCommands("b1", record_listeners::kStockTransfers, commands),
              (QSet<QString>{"TR-7"}));
}

}  // namespace

}  // namespace quorvel_app::firebase
