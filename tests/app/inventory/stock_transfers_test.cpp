/*
 * Exercises goods moving between shop and warehouse in two steps, dispatch and receipt, and stock
 * added straight to the warehouse. The fixture tests run the operations against one StockWorld,
 * then compare the product quantities and transfer records, the payloads in the queue and the
 * messages shown. The draft and receipt-reading tests need no world, as they work on plain values.
 * Expected changes come from InventoryCommands::inventoryChange, whose two numbers are the shop
 * change and the warehouse change, in that order.
 */
#include "app/inventory/stock_transfers.h"

#include "tests/support/recording_notifier.h"
#include "tests/support/record_id_matchers.h"
#include "tests/app/inventory/stock_fake_host.h"
#include "tests/support/fake_clock.h"
#include "tests/support/temp_environment.h"

#include <gtest/gtest.h>

namespace quorvel_app::inventory {

using inventory_testing::product;
using testing_support::runTask;

namespace {

// In microseconds, with digits below the millisecond, so the stamp expected in a transfer id,
// 1741338902123, is a shortened form of it.
const rt::DateTime kNow = rt::DateTime::utc(1'741'338'902'123'456);

// Each member is built from the ones above it: the world takes the clock, the commands take the
// world and its outbox, and the transfers take the commands. Keep that order. The fixed seed makes
// the random numbers repeat from run to run.
class StockTransfersTest : public ::testing::Test {
protected:
    // Looks into the live workspace, so a test that needs an earlier state copies the transfer
    // first, as opened and dispatched do below.
    const StockTransfer& transfer(int index = 0) { return world.business().stockTransfers().at(index); }
    const Product& item(int index) { return world.business().products.at(index); }

    testing_support::TempEnvironment env;
    testing_support::FakeClock clock{kNow.microsecondsSinceEpoch()};
    inventory_testing::StockWorld world{clock};
    InventoryCommands commands{world.services(), world, world.outbox, std::make_unique<rt::SeededRandom>(5)};
    StockTransfers transfers{world.services(), commands};
};

TEST(StockTransferDraftTest, ItemsAreCheckedAgainstTheSourceAndReplacedNotAdded) {
    const Product shelf = product("A", 4, 6);
    StockTransferDraft draft;  // warehouse to shop: 6 at the source
    // With 6 at the source, 0 and -1 are too low and 7 is too high, while the rest are not whole
    // numbers. One message covers them all.
    for (const char* text : {"0", "-1", "7", "2.5", "abc", ""}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(draft.addItem(shelf, text), stock_transfers::kQuantityNotAvailable);
    }
    EXPECT_TRUE(draft.items().isEmpty());
    // Spaces are trimmed and the full 6 is allowed. The next call leaves 2 for the same product;
    // adding up would have made 8, more than the source holds.
    EXPECT_EQ(draft.addItem(shelf, " 6 "), QString());
    EXPECT_EQ(draft.addItem(shelf, "2"), QString());
    EXPECT_EQ(draft.items(), QList<TransferItem>({{"A", "Item A", 2}}));

    // The other direction reads the shop and starts again.
    draft.setDirection(StockTransferDirection::shopToWarehouse);
    EXPECT_TRUE(draft.items().isEmpty());
    // 5 would have fitted the warehouse's 6, but the shop holds only 4.
    EXPECT_EQ(draft.addItem(shelf, "5"), stock_transfers::kQuantityNotAvailable);
    EXPECT_EQ(draft.addItem(shelf, "4"), QString());
    draft.removeItem("A");
    EXPECT_TRUE(draft.items().isEmpty());
}

TEST_F(StockTransfersTest, ADispatchTakesTheSourceAtOnceAndReceiptsFillTheDestination) {
    world.edit([&](BusinessWorkspace& b) { b.products = {product("A", 10, 1), product("B", 3, 0)}; });
    runTask(transfers.dispatch(StockTransferDirection::shopToWarehouse, {{"A", "Item A", 5}, {"B", "Item B", 3}}));

    EXPECT_EQ(item(0).stockQuantity, 5);
    EXPECT_EQ(item(0).warehouseQuantity, 1);  // nothing arrives before the receipt
    EXPECT_EQ(item(1).stockQuantity, 0);
    ASSERT_EQ(world.business().stockTransfers().size(), 1);
    EXPECT_THAT(transfer().id, IsStampedId("TR-", kNow.millisecondsSinceEpoch()));
    EXPECT_EQ(transfer().status, StockTransferStatus::dispatched);
    EXPECT_EQ(transfer().createdBy, "Ann");  // the cashier name is the signed-in user's
    // Nothing has been received yet, so all 5 of A and 3 of B are on the way.
    EXPECT_EQ(stock_transfers::inTransitQuantity(transfer()), 8);

    QList<offline::LocalInventoryCommand> queued = world.queued();
    ASSERT_EQ(queued.size(), 1);
    // Refers into queued, so it must not be used after the list is loaded again below.
    const rt::Map& dispatch = queued[0].payload;
    EXPECT_EQ(dispatch.value("type"), rt::Value("transferDispatch"));
    // The transfer's id travels as the reason, which ties the command to its record.
    EXPECT_EQ(dispatch.value("reason"), rt::Value(transfer().id));
    EXPECT_EQ(dispatch.value("relatedField"), rt::Value("stockTransfers"));
    EXPECT_EQ(dispatch.value("changes"), rt::Value(rt::List{InventoryCommands::inventoryChange(item(0), -5, 0),
                                                            InventoryCommands::inventoryChange(item(1), -3, 0)}));
    EXPECT_EQ(dispatch.value("operation").asMap().value("direction"), rt::Value("shopToWarehouse"));
    EXPECT_EQ(dispatch.value("operation").asMap().value("lines").asList().size(), 2);

    // Three of A now: partially received, 5 still in transit.
    const QString id = transfer().id;
    runTask(transfers.receive(id, {{"A", 3}}));
    // 1 + 3 = 4 in the warehouse, and 8 - 3 = 5 still on the way.
    EXPECT_EQ(item(0).warehouseQuantity, 4);
    EXPECT_EQ(transfer().status, StockTransferStatus::partiallyReceived);
    EXPECT_EQ(stock_transfers::inTransitQuantity(transfer()), 5);
    EXPECT_EQ(transfer().updatedAt, clock.now());

    runTask(transfers.receive(id, {{"A", 2}, {"B", 3}}));
    // The second receipt adds to the first: A goes from 4 to 6 and B from 0 to 3. With no line
    // left open, the transfer also drops out of the receivable list.
    EXPECT_EQ(item(0).warehouseQuantity, 6);
    EXPECT_EQ(item(1).warehouseQuantity, 3);
    EXPECT_EQ(transfer().status, StockTransferStatus::received);
    EXPECT_TRUE(stock_transfers::receivable(world.business().stockTransfers()).isEmpty());

    queued = world.queued();
    // One dispatch and two receipts. The last command carries just its own quantities, 2 and 3,
    // not the running total of 5 for A.
    ASSERT_EQ(queued.size(), 3);
    const rt::Map& last = queued[2].payload;
    EXPECT_EQ(last.value("type"), rt::Value("transferReceive"));
    EXPECT_EQ(last.value("operation"), rt::Value(rt::Map{{"received", rt::Map{{"A", 2}, {"B", 3}}}}));
    EXPECT_EQ(last.value("changes"), rt::Value(rt::List{InventoryCommands::inventoryChange(item(0), 0, 2),
                                                        InventoryCommands::inventoryChange(item(1), 0, 3)}));
}

TEST_F(StockTransfersTest, ADispatchIsRefusedWhenTheSourceNoLongerHoldsTheItems) {
    world.edit([&](BusinessWorkspace& b) { b.products = {product("A", 2, 0)}; });  // a sale took the shop down to 2
    runTask(transfers.dispatch(StockTransferDirection::shopToWarehouse, {{"A", "Item A", 3}}));
    // The whole list is compared, so the refusal shows exactly one message.
    EXPECT_EQ(world.messages, QStringList{"Item A no longer has enough stock."});

    // With the product gone altogether, the message differs from the one for too little stock.
    world.edit([&](BusinessWorkspace& b) { b.products.clear(); });
    runTask(transfers.dispatch(StockTransferDirection::shopToWarehouse, {{"A", "Item A", 1}}));
    EXPECT_EQ(world.messages.last(), "Item A is no longer in the catalogue.");
    // Neither refusal may leave a transfer record or a queued command behind.
    EXPECT_TRUE(world.business().stockTransfers().isEmpty());
    EXPECT_TRUE(world.queued().isEmpty());
}

TEST(StockTransferReceiptTest, TheDialogTakesWholeNumbersUpToWhatRemains) {
    // Each line holds code, name, quantity sent and quantity received so far, so 5 - 2 = 3 of A,
    // none of B and 2 of C remain.
    const StockTransfer transfer{.id = "TR-1",
                                 .lines = {{"A", "Apples", 5, 2}, {"B", "Beans", 4, 4}, {"C", "Corn", 2, 0}}};
    // B is complete, so only A (3 left) and C (2 left) have fields.
    const QList<ReceiptLine> lines = StockTransfers::receiptLines(transfer);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].remaining, 3);
    EXPECT_EQ(lines[1].productCode, "C");

    struct Case {
        QHash<QString, QString> texts;
        QString error;
    };
    // Blank texts and zeros count as nothing entered and give the general message. A quantity
    // above what remains, a negative one or a fraction names the item instead: 4 Apples is refused
    // because 3 remain.
    const Case cases[] = {
        {{}, "Enter at least one received quantity."},
        {{{"A", " "}, {"C", "0"}}, "Enter at least one received quantity."},
        {{{"A", "4"}}, "Check the received quantity for Apples."},
        {{{"A", "-1"}}, "Check the received quantity for Apples."},
        {{{"C", "1.5"}}, "Check the received quantity for Corn."},
    };
    for (const Case& c : cases) EXPECT_EQ(StockTransfers::readReceipt(transfer, c.texts).error, c.error);

    // The 9 typed for B is ignored because that line is complete, and C's 0 is left out instead of
    // being kept as an empty entry. A's 3 is exactly what remains.
    const ReceiptDraft draft = StockTransfers::readReceipt(transfer, {{"A", " 3 "}, {"B", "9"}, {"C", "0"}});
    EXPECT_TRUE(draft.error.isEmpty());
    EXPECT_EQ(draft.quantities, (QList<std::pair<QString, qint64>>{{"A", 3}}));
}

TEST_F(StockTransfersTest, AReceiptWorksOnTheTransferAsItIsNowNotTheDialogsCopy) {
    world.edit([&](BusinessWorkspace& b) { b.products = {product("A", 0, 10)}; });
    runTask(transfers.dispatch(StockTransferDirection::warehouseToShop, {{"A", "Item A", 4}}));
    // A copy on purpose: it keeps what the dialog saw while the workspace moves on, and just its
    // id goes back to receive().
    const StockTransfer opened = transfer();

    // Meanwhile a reload replaced the transfer and another receipt took 3 of the 4.
    world.edit([&](BusinessWorkspace& b) { b.stockTransfers()[0].lines[0].receivedQuantity = 3; });
    world.edit([&](BusinessWorkspace& b) { b.stockTransfers()[0].status = StockTransferStatus::partiallyReceived; });

    // The dialog was opened on the old copy and asks for all 4.
    runTask(transfers.receive(opened.id, {{"A", 4}}));
    // Of the 4 asked for, 4 - 3 = 1 is still open, so the receipt is cut to 1. The shop ends at 1
    // because the simulated receipt changed the transfer but no product.
    EXPECT_EQ(item(0).stockQuantity, 1);
    EXPECT_EQ(transfer().status, StockTransferStatus::received);
    EXPECT_EQ(world.queued().last().payload.value("operation"), rt::Value(rt::Map{{"received", rt::Map{{"A", 1}}}}));

    // Receiving the same goods again changes nothing and queues nothing.
    const int commandsBefore = world.queued().size();
    runTask(transfers.receive(opened.id, {{"A", 4}}));
    EXPECT_EQ(item(0).stockQuantity, 1);
    EXPECT_EQ(world.queued().size(), commandsBefore);
    EXPECT_EQ(world.messages.last(), stock_transfers::kAlreadyReceived);
}

TEST_F(StockTransfersTest, AGoodsLineOfADeletedProductChangesNoStock) {
    world.edit([&](BusinessWorkspace& b) { b.products = {product("A", 0, 5), product("B", 0, 5)}; });
    runTask(transfers.dispatch(StockTransferDirection::warehouseToShop, {{"A", "Item A", 2}, {"B", "Item B", 2}}));
    // B leaves the catalogue while its goods are on the way; its transfer line stays.
    world.edit([&](BusinessWorkspace& b) { b.products.removeAt(1); });
    runTask(transfers.receive(transfer().id, {{"A", 2}, {"B", 2}}));
    EXPECT_EQ(item(0).stockQuantity, 2);
    // The skipped line is not marked as received, so the transfer stays partly open even though
    // both quantities were asked for.
    EXPECT_EQ(transfer().lines[1].receivedQuantity, 0);
    EXPECT_EQ(transfer().status, StockTransferStatus::partiallyReceived);
    EXPECT_EQ(world.queued().last().payload.value("changes").asList().size(), 1);
}

TEST_F(StockTransfersTest, StorageStockNeedsAProductAndAWholeQuantity) {
    world.edit([&](BusinessWorkspace& b) { b.products = {product("A", 1, 2)}; });
    // No product selected, a zero, an empty text and a non-number all end in the same message.
    for (const auto& [code, text] : {std::pair<std::optional<QString>, QString>{std::nullopt, "3"},
                                     {QString("A"), "0"}, {QString("A"), ""}, {QString("A"), "x"}}) {
        EXPECT_FALSE(runTask(transfers.addWarehouseStock(code, text)));
        EXPECT_EQ(world.messages.last(), "Select a product and enter a quantity.");
    }
    EXPECT_TRUE(runTask(transfers.addWarehouseStock(QString("A"), " 7 ")));
    // 2 + 7 = 9 in the warehouse, with the shop's 1 untouched and no audit entry in the workspace.
    EXPECT_EQ(item(0).warehouseQuantity, 9);
    EXPECT_EQ(item(0).stockQuantity, 1);
    EXPECT_TRUE(world.business().auditLog.isEmpty());
    EXPECT_EQ(world.messages.last(), "7 Item A added to warehouse/storage.");
    const rt::Map payload = world.queued().at(0).payload;
    EXPECT_EQ(payload.value("type"), rt::Value("warehouseRestock"));
    EXPECT_EQ(payload.value("reason"), rt::Value("Warehouse stock added"));
    EXPECT_EQ(payload.value("changes"), rt::Value(rt::List{InventoryCommands::inventoryChange(item(0), 0, 7)}));
}

TEST_F(StockTransfersTest, AMovementTheQueueCannotStoreIsTakenBack) {
    world.edit([&](BusinessWorkspace& b) { b.products = {product("A", 6, 4)}; });
    world.files->failWrites = true;
    runTask(transfers.dispatch(StockTransferDirection::shopToWarehouse, {{"A", "Item A", 5}}));
    // The dispatch must be undone in memory when its command cannot be stored: the shop is back at
    // 6, not 1, and no transfer remains.
    EXPECT_EQ(item(0).stockQuantity, 6);
    EXPECT_TRUE(world.business().stockTransfers().isEmpty());
    EXPECT_FALSE(runTask(transfers.addWarehouseStock(QString("A"), "3")));
    EXPECT_EQ(item(0).warehouseQuantity, 4);
    // Two failed operations, one message each.
    EXPECT_EQ(world.messages, QStringList({kInventoryCommandNotQueued, kInventoryCommandNotQueued}));

    // Writes have to work for this dispatch, so that there is a transfer whose receipt can fail.
    world.files->failWrites = false;
    runTask(transfers.dispatch(StockTransferDirection::shopToWarehouse, {{"A", "Item A", 5}}));
    const StockTransfer dispatched = transfer();
    world.files->failWrites = true;
    runTask(transfers.receive(dispatched.id, {{"A", 5}}));
    EXPECT_EQ(item(0).warehouseQuantity, 4);
    // Compares the whole record, so a status or received quantity left over from the failed
    // receipt would show up.
    EXPECT_EQ(transfer(), dispatched);
}

}  // namespace

}  // namespace quorvel_app::inventory
