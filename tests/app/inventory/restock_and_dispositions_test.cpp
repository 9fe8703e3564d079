/*
 * Runs restocks and stock withdrawals against a StockWorld and checks where a change shows up: the
 * product's quantities, the audit log, the queued command and the message to the user. A restock
 * goes through in one call, while a disposition is first built as a record by buildRecord and
 * applied later by saveStockDisposition, so stock can change between the two. Coroutines are
 * driven to their end with runTask. Two switches cause failures: world.saveSucceeds for the
 * workspace save and world.files->failWrites for storing a command.
 */
#include "app/inventory/shop_restock.h"
#include "app/inventory/stock_dispositions.h"

#include "tests/app/inventory/stock_fake_host.h"
#include "tests/support/recording_notifier.h"
#include "tests/support/fake_clock.h"
#include "tests/support/temp_environment.h"

#include <gtest/gtest.h>

namespace quorvel_app::inventory {

using inventory_testing::product;
using testing_support::runTask;

namespace {

// The expected disposition id is rebuilt from this value, so the fixture's clock has to start at
// the same instant.
const rt::DateTime kNow = rt::DateTime::utc(1'741'338'902'123'456);

// Members are constructed in declaration order, and later ones are built from earlier ones: clock,
// then world, then commands, then restock and dispositions.
class RestockTest : public ::testing::Test {
protected:
    // Looks the product up at each call, so an expectation after a restock sees the new stock. The
    // index must exist in the catalogue.
    const Product& item(int index = 0) { return world.business().products.at(index); }

    testing_support::TempEnvironment env;
    testing_support::FakeClock clock{kNow.microsecondsSinceEpoch()};
    inventory_testing::StockWorld world{clock};
    // The fixed seed keeps the random source repeatable between runs.
    InventoryCommands commands{world.services(), world, world.outbox, std::make_unique<rt::SeededRandom>(5)};
    ShopRestock restock{world.services(), commands};
    StockDispositions dispositions{world.services(), commands, std::make_unique<rt::SeededRandom>(9)};
};

TEST(RestockQuantityTest, OnlyAWholeNumberOfAtLeastOne) {
    // 0 and -2 fall below the minimum, 1.5 and abc are not whole numbers, and blank text is
    // refused as well.
    for (const char* text : {"0", "-2", "1.5", "abc", "", " "})
        EXPECT_EQ(shop_restock::validateQuantity(text), shop_restock::kInvalidQuantity) << text;
    // Surrounding spaces and a plus sign are accepted here, although a stock count refuses +3.
    for (const char* text : {"1", " 5 ", "+3"}) EXPECT_EQ(shop_restock::validateQuantity(text), QString()) << text;
}

TEST_F(RestockTest, ARestockAddsToTheShopWithAnAuditEntryAndACommand) {
    world.edit([&](BusinessWorkspace& b) { b.products = {product("A", 3, 2)}; });
    // A reason of blanks counts as none: the audit entry holds no reason and the message leaves it
    // out, while the command falls back to "Product restocked".
    EXPECT_EQ(runTask(restock.restock(item(), "5", "  ")), RestockOutcome::saved);

    // Shop stock goes from 3 to 3 + 5 = 8, and the warehouse keeps its 2.
    EXPECT_EQ(item().stockQuantity, 8);
    EXPECT_EQ(item().warehouseQuantity, 2);
    EXPECT_TRUE(item().costLayers.isEmpty());
    ASSERT_EQ(world.business().auditLog.size(), 1);
    const InventoryAuditEntry& entry = world.business().auditLog[0];
    EXPECT_EQ(entry.action, InventoryAuditAction::restock);
    EXPECT_EQ(entry.delta, 5);
    EXPECT_EQ(entry.previousQuantity, 3);
    EXPECT_EQ(entry.newQuantity, 8);
    EXPECT_FALSE(entry.reason.has_value());
    EXPECT_EQ(world.messages, QStringList{"Restocked Item A by 5. New stock is 8."});

    const rt::Map payload = world.queued().at(0).payload;
    EXPECT_EQ(payload.value("type"), rt::Value("shopRestock"));
    EXPECT_EQ(payload.value("reason"), rt::Value("Product restocked"));
    // The change is built from the product as it stands after the restock, with the added 5 beside
    // it.
    EXPECT_EQ(payload.value("changes"), rt::Value(rt::List{InventoryCommands::inventoryChange(item(), 5)}));
    EXPECT_EQ(payload.value("auditEntries").asList().size(), 1);

    // This restock starts from 8, so the new stock is 10. The reason is trimmed before it is shown
    // and queued.
    runTask(restock.restock(item(), "2", " Supplier delivery "));
    EXPECT_EQ(world.messages.last(), "Restocked Item A by 2. New stock is 10. Reason: Supplier delivery");
    EXPECT_EQ(world.queued().last().payload.value("reason"), rt::Value("Supplier delivery"));
}

TEST_F(RestockTest, TheQuantityIsAddedToTheStockAtConfirmation) {
    world.edit([&](BusinessWorkspace& b) { b.products = {product("A", 3)}; });
    // A copy, so it still says 3 after the edit below sets the stock to 1.
    const Product opened = item();
    world.edit([&](BusinessWorkspace& b) { b.products[0].stockQuantity = 1; });  // two sold while the dialog was open
    runTask(restock.restock(opened, "5", ""));
    // The 5 is added to the current 1. Adding it to the opened product's 3 would give 8 and bring
    // back the two units already sold.
    EXPECT_EQ(item().stockQuantity, 6);
    EXPECT_EQ(world.business().auditLog[0].previousQuantity, 1);
    EXPECT_EQ(world.messages.last(), "Restocked Item A by 5. New stock is 6.");
}

TEST_F(RestockTest, ARestockOfARemovedProductOrAnInvalidQuantityChangesNothing) {
    const Product gone = product("A", 3);
    // The catalogue does not hold A yet, so the name in the message has to come from the product
    // passed in.
    EXPECT_EQ(runTask(restock.restock(gone, "5", "")), RestockOutcome::productGone);
    EXPECT_EQ(world.messages, QStringList{"Item A is no longer in the catalogue."});
    world.edit([&](BusinessWorkspace& b) { b.products = {gone}; });
    // The product exists now, which leaves the quantity as the sole ground for refusal.
    EXPECT_EQ(runTask(restock.restock(gone, "0", "")), RestockOutcome::invalid);
    EXPECT_TRUE(world.business().auditLog.isEmpty());
    EXPECT_TRUE(world.queued().isEmpty());
}

TEST_F(RestockTest, AFailedSaveKeepsTheOneQueuedCommandAndEndsTheDialog) {
    world.edit([&](BusinessWorkspace& b) { b.products = {product("A", 3)}; });
    // A failed workspace save does not undo the restock: 3 + 4 = 7 stands, because its command is
    // already queued.
    world.saveSucceeds = false;
    EXPECT_EQ(runTask(restock.restock(item(), "4", "")), RestockOutcome::saveFailed);
    EXPECT_EQ(item().stockQuantity, 7);
    EXPECT_EQ(world.queued().size(), 1);
    EXPECT_TRUE(world.messages.isEmpty());  // the save has told the user

    // Now the command itself cannot be stored, so no trace of the second restock may remain: the
    // stock is 7, not 11, and the log has one entry.
    world.files->failWrites = true;
    EXPECT_EQ(runTask(restock.restock(item(), "4", "")), RestockOutcome::notQueued);
    EXPECT_EQ(item().stockQuantity, 7);
    EXPECT_EQ(world.business().auditLog.size(), 1);
}

TEST(DispositionTextsTest, LabelsAndTheAvailabilityLine) {
    EXPECT_EQ(stock_dispositions::typeLabel(StockDispositionType::sample), "Promotion / sample");
    EXPECT_EQ(stock_dispositions::withdrawalTypes().size(), 7);
    // Damaged is a disposition type but is not offered as a withdrawal.
    EXPECT_FALSE(stock_dispositions::withdrawalTypes().contains(StockDispositionType::damaged));
    EXPECT_EQ(stock_dispositions::availabilityLine(12, StockLocation::shop), "12 available in shop");
    EXPECT_EQ(stock_dispositions::availabilityLine(0, StockLocation::warehouse),
              "0 available in warehouse / storage");
    // Quantity times unit cost, 3 * 2.5 = 7.5. Text that is not a whole number costs 0.0 instead
    // of 8.75.
    EXPECT_EQ(stock_dispositions::estimatedCost(product("A", 1, 0, 2.5), " 3 "), 7.5);
    EXPECT_EQ(stock_dispositions::estimatedCost(product("A", 1, 0, 2.5), "3.5"), 0.0);
}

TEST_F(RestockTest, TheDispositionDialogAcceptsOneToWhatIsAvailable) {
    const Product shelf = product("A", 3, 0);
    struct Case {
        StockLocation source;
        const char* quantity;
        QString error;
    };
    // The upper bound in the message is the stock at the chosen location. The warehouse holds 0,
    // so there is no range to name and another message is used.
    const Case cases[] = {
        {StockLocation::shop, "3.5", "Enter a quantity from 1 to 3."},
        {StockLocation::shop, "0", "Enter a quantity from 1 to 3."},
        {StockLocation::shop, "4", "Enter a quantity from 1 to 3."},
        {StockLocation::warehouse, "1", "No stock is available at this location."},
    };
    for (const Case& c : cases) {
        const auto result = dispositions.buildRecord(shelf, {.source = c.source, .quantityText = c.quantity});
        // The result holds either an error text or a record, and std::get throws on the wrong one,
        // so the test stops here first.
        ASSERT_TRUE(std::holds_alternative<QString>(result)) << c.quantity;
        EXPECT_EQ(std::get<QString>(result), c.error);
    }

    // All 3 shop units, the highest quantity accepted. No source is given, and the shop is the
    // default.
    const auto built = dispositions.buildRecord(
        shelf, {.type = StockDispositionType::gift, .quantityText = " 3 ", .recipientText = "   ", .notesText = " x "});
    ASSERT_TRUE(std::holds_alternative<StockDispositionRecord>(built));
    const StockDispositionRecord& record = std::get<StockDispositionRecord>(built);
    EXPECT_TRUE(record.id.startsWith(QStringLiteral("SD-%1-").arg(kNow.microsecondsSinceEpoch())));
    EXPECT_EQ(record.quantity, 3);
    EXPECT_EQ(record.reason, "Gift");
    EXPECT_EQ(record.unitCost, 2.0);
    EXPECT_EQ(record.recordedBy, "Ann");
    // A recipient of blanks is stored as none, while the notes are trimmed.
    EXPECT_FALSE(record.recipient.has_value());
    EXPECT_EQ(record.notes, "x");

    // Damage has no recipient, whatever the form held.
    const auto damaged = dispositions.buildRecord(shelf, {.quantityText = "1", .recipientText = "Bob"});
    EXPECT_FALSE(std::get<StockDispositionRecord>(damaged).recipient.has_value());
}

TEST_F(RestockTest, AWithdrawalFromTheWarehouseIsRecordedAuditedAndQueued) {
    world.edit([&](BusinessWorkspace& b) { b.products = {product("A", 4, 7)}; });
    const StockDispositionRecord record = std::get<StockDispositionRecord>(dispositions.buildRecord(
        item(), {.source = StockLocation::warehouse, .type = StockDispositionType::ownerUse, .quantityText = "2",
                 .recipientText = "Kim"}));
    runTask(dispositions.saveStockDisposition(record));

    // Only the source location is charged: 7 - 2 = 5 in the warehouse, and the shop keeps 4.
    EXPECT_EQ(item().warehouseQuantity, 5);
    EXPECT_EQ(item().stockQuantity, 4);
    EXPECT_EQ(world.business().stockDispositions(), QList<StockDispositionRecord>{record});
    const InventoryAuditEntry& entry = world.business().auditLog.at(0);
    EXPECT_EQ(entry.delta, -2);
    EXPECT_EQ(entry.previousQuantity, 7);
    EXPECT_EQ(entry.newQuantity, 5);
    // The record id in the reason ties the audit entry to its disposition.
    EXPECT_EQ(entry.reason, "Owner personal use • " + record.id);
    EXPECT_EQ(world.messages, QStringList{"Owner personal use recorded for Item A."});

    const rt::Map payload = world.queued().at(0).payload;
    EXPECT_EQ(payload.value("type"), rt::Value("stockDisposition"));
    // The location that did not change is still sent, with a delta of 0.
    EXPECT_EQ(payload.value("changes").asList().at(0).asMap().value("shopDelta"), rt::Value(0));
    EXPECT_EQ(payload.value("changes").asList().at(0).asMap().value("warehouseDelta"), rt::Value(-2));
    EXPECT_EQ(payload.value("relatedField"), rt::Value("stockDispositions"));
    // Plain JSON throughout: the record's date is text.
    EXPECT_TRUE(payload.value("operation").asMap().value("record").asMap().value("createdAt").isText());
}

TEST_F(RestockTest, ADispositionChecksTheStockAgainAtSavingAndReportsAFailedSave) {
    world.edit([&](BusinessWorkspace& b) { b.products = {product("A", 3)}; });
    const StockDispositionRecord record =
        std::get<StockDispositionRecord>(dispositions.buildRecord(item(), {.quantityText = "3"}));
    world.edit([&](BusinessWorkspace& b) { b.products[0].stockQuantity = 2; });  // a sale meanwhile
    // The record asks for 3 and the shop now has 2, so saving refuses it and queues nothing.
    runTask(dispositions.saveStockDisposition(record));
    EXPECT_EQ(world.messages, QStringList{"The available stock has changed."});
    EXPECT_TRUE(world.queued().isEmpty());

    world.saveSucceeds = false;
    const StockDispositionRecord two =
        std::get<StockDispositionRecord>(dispositions.buildRecord(item(), {.quantityText = "2"}));
    runTask(dispositions.saveStockDisposition(two));
    // The withdrawal stands although the save failed: 2 - 2 = 0, and the message says that the
    // sync is still to come.
    EXPECT_EQ(item().stockQuantity, 0);
    EXPECT_EQ(world.messages.last(), "The disposition is saved locally and awaiting sync.");
}

}  // namespace

}  // namespace quorvel_app::inventory
