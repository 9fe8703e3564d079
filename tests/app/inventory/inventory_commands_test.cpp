/*
 * Follows a stock change from the call that makes it to the cloud document: inventoryChange
 * describes one product's deltas, commandPayload wraps the changes with their context, and
 * queueInventoryCommand stores the command, registers the pending records with its host and saves
 * the workspace. The first tests check ids and payloads, the next ones the queue with a fake host
 * and a fixed clock, and the last one the outbox with a test cloud. The shared fixture makes time,
 * random numbers and save results predictable. A command that cannot be stored must leave nothing
 * behind, whereas a failed save does not take it out of the queue.
 */
#include "app/inventory/inventory_commands.h"

#include "app/model/business_content_hash.h"
#include "tests/app/inventory/stock_fake_host.h"
#include "tests/support/cloud_processing_script.h"
#include "tests/support/direct_cloud.h"
#include "tests/support/fake_clock.h"
#include "tests/support/run_task.h"
#include "tests/support/temp_environment.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <cmath>

namespace quorvel_app::inventory {

using offline::LocalInventoryCommand;
using testing_support::runTask;

namespace {

// The last digits are not zero, so every comparison with the text form also proves that
// microseconds survive.
const rt::DateTime kNow = rt::DateTime::utc(1'741'338'902'123'456);  // 2025-03-07T09:15:02.123456Z
// Seeds the generator inside the commands, and a second one in the id test that predicts its first
// draw.
constexpr quint32 kSeed = 7;

// Expected ids come from the repository's own function, so the tests demand that a command names a
// record by the same id as the repository, without fixing how that id is spelled.
QString childId(const char* field, const rt::Map& record) {
    return firestore_business_repository::normalizedBusinessChildId(QString::fromUtf8(field), record, 0);
}

// The quantities stand for the stock after a change, as queueInventoryCommand takes the updated
// products along with the deltas.
Product product(const char* code, qint64 shop = 5, qint64 warehouse = 0) {
    return Product{.name = QStringLiteral("Item %1").arg(code), .productCode = code, .stockQuantity = shop,
                   .warehouseQuantity = warehouse};
}

// The commands' cloud side, recording what they register.
class FakeHost final : public InventoryCommandHost {
public:
    // The three overrides write to one list, so a test can check the order of the calls as well as
    // what they carried.
    void registerPendingInventoryProducts(const QString& id, const rt::List& products) override {
        registered.append({id, QStringLiteral("products"), products});
    }
    void registerPendingInventoryAuditEntries(const QString& id, const rt::List& entries) override {
        registered.append({id, QStringLiteral("auditLog"), entries});
    }
    void registerPendingInventoryDocument(const QString& id, const QString& field, const rt::Map& record) override {
        // A single document is stored as a list of one, which lets the tests compare it in the
        // same way as products and audit entries.
        registered.append({id, field, rt::List{record}});
    }

    struct Registration {
        QString businessId;
        QString field;
        rt::List records;
    };
    QList<Registration> registered;
};

// GoogleTest builds a new fixture for each test, so the queue starts empty, the save count starts
// at zero and the random sequence starts again from kSeed.
class InventoryCommandsTest : public ::testing::Test {
protected:
    QList<LocalInventoryCommand> queued() { return world.queued(); }

    // The order of these members matters: world takes the clock, and commands takes the world's
    // services, the host and the outbox. C++ builds them from top to bottom and destroys them in
    // reverse, so commands goes first and what it uses outlives it.
    testing_support::TempEnvironment env;
    testing_support::FakeClock clock{kNow.microsecondsSinceEpoch()};
    inventory_testing::StockWorld world{clock};
    FakeHost host;
    InventoryCommands commands{world.services(), host, world.outbox, std::make_unique<rt::SeededRandom>(kSeed)};
};

// The clock stands still, so both ids share their time part and the random suffix has to tell them
// apart.
TEST_F(InventoryCommandsTest, CommandIdsAreTheTimeAndASuffixBelowTwoToTheTwenty) {
    // Same seed, same sequence: the first id matches only if the commands draw nothing from their
    // generator before the suffix.
    rt::SeededRandom expected(kSeed);
    const QString first = commands.nextCommandId();
    EXPECT_EQ(first, QStringLiteral("IC-1741338902123456-%1").arg(expected.nextBelow(1u << 20)));

    // Within the same microsecond only the suffix tells two commands apart.
    const QString second = commands.nextCommandId();
    // Two draws below 1,048,576 could be equal by chance; the fixed seed makes the outcome the
    // same in each run.
    EXPECT_NE(first, second);
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^IC-1741338902123456-(\\d+)$")).match(second);
    ASSERT_TRUE(match.hasMatch()) << second.toStdString();
    EXPECT_LT(match.captured(1).toUInt(), 1u << 20);
}

// Needs no fixture, because inventoryChange is static and works from its arguments alone.
TEST(InventoryChangeTest, EachCallerKindGetsItsDeltasInTheFixedKeyOrder) {
    struct Case {
        const char* caller;
        qint64 shopDelta;
        qint64 warehouseDelta;
        // No value and 0.0 are different cases: a return at no cost must still send unitCost,
        // otherwise the cost would look unknown.
        std::optional<double> unitCost;
    };
    // A transfer between locations takes two commands. The dispatch takes 4 from the warehouse and
    // leaves the shop at 0, and the receipt later adds 4 to the shop, so goods on the way are
    // counted in neither place.
    const Case cases[] = {
        {"customer return", 2, 0, 4.5},
        {"stock count approval", -1, 3, std::nullopt},
        {"purchase receipt to the warehouse", 0, 12, std::nullopt},
        {"transfer dispatch, warehouse to shop", 0, -4, std::nullopt},
        {"transfer receipt, warehouse to shop", 4, 0, std::nullopt},
        {"shop restock", 10, 0, std::nullopt},
        {"disposition from the shop", -1, 0, std::nullopt},
        {"a return at no cost", 1, 0, 0.0},
    };
    const Product item = product("SKU-000007");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caller);
        const rt::Map change = InventoryCommands::inventoryChange(item, c.shopDelta, c.warehouseDelta, c.unitCost);
        rt::Map expected{{"productId", childId("products", item.toMap())},
                         {"productCode", "SKU-000007"},
                         {"shopDelta", c.shopDelta},
                         {"warehouseDelta", c.warehouseDelta}};
        // Tests whether a cost is present, not whether it differs from zero, so the last case does
        // insert 0.0.
        if (c.unitCost) expected.insert("unitCost", *c.unitCost);
        EXPECT_EQ(change, expected);
        // Holds in both directions: a given cost is stored as a double, and a missing one must not
        // appear as a double 0.
        EXPECT_EQ(change.value("unitCost").kind() == rt::Value::Kind::Double, c.unitCost.has_value());
    }

    // Stock that came in as a cost layer carries the layer, so the cloud forms the same one.
    const InventoryCostLayer layer{"PR-1-SKU-000007", 6.5, 4, rt::DateTime::local(kNow.microsecondsSinceEpoch()), "po-1"};
    const rt::Map received = InventoryCommands::inventoryChange(item, 4, 0, layer);
    // keys() is compared as an ordered list, so this fixes the sequence of the keys too.
    EXPECT_EQ(received.keys(), QStringList({"productId", "productCode", "shopDelta", "warehouseDelta", "unitCost",
                                            "costLayer"}));
    // No separate cost was passed: the 6.5 is taken from the layer and stands both beside it and
    // within it.
    EXPECT_EQ(received.value("unitCost"), rt::Value(6.5));
    EXPECT_EQ(received.value("costLayer"), rt::Value(rt::Map{{"id", "PR-1-SKU-000007"},
                                                             {"unitCost", 6.5},
                                                             {"remainingQuantity", 4},
                                                             {"receivedAt", "2025-03-07T09:15:02.123456Z"},
                                                             {"source", "po-1"}}));

    // Deltas not given are 0, and a product without a code keeps its empty code.
    const rt::Map bare = InventoryCommands::inventoryChange(product(""));
    EXPECT_EQ(bare.keys(), QStringList({"productId", "productCode", "shopDelta", "warehouseDelta"}));
    EXPECT_EQ(bare.value("productCode"), rt::Value(QString()));
    // A delta of 0 is written out, unlike a missing cost, whose key is left out.
    EXPECT_EQ(bare.value("shopDelta"), rt::Value(0));
    EXPECT_EQ(bare.value("warehouseDelta"), rt::Value(0));
}

// Fills every optional part once, then none. The record goes in with a date object and must come
// out as text wherever it appears, since plain JSON has no date type.
TEST(InventoryPayloadTest, AFullPayloadHoldsEveryKeyInOrderAsPlainJson) {
    const Product item = product("SKU-000001");
    const rt::List changes{InventoryCommands::inventoryChange(item, -2)};
    // The figures agree with the change above: 7 before, -2, 5 after. The reason is left unset to
    // see what becomes of an empty optional field.
    const InventoryAuditEntry audit{.productCode = "SKU-000001", .productName = "Item", .action =
                                        InventoryAuditAction::adjustment, .delta = -2, .previousQuantity = 7,
                                    .newQuantity = 5, .reason = std::nullopt,
                                    .timestamp = rt::DateTime::local(kNow.microsecondsSinceEpoch())};
    const rt::Map disposition{{"id", "SD-1"}, {"createdAt", kNow}, {"quantity", 2}};
    // The same record is used twice, as the related document and inside the operation, so dates
    // have to be converted at the top level and one level deeper.
    const InventoryCommandExtras extras{.operation = rt::Map{{"record", disposition}},
                                        .optimisticAuditEntries = {audit},
                                        .relatedDocument = disposition,
                                        .relatedField = "stockDispositions"};

    const rt::Map payload = InventoryCommands::commandPayload("stockDisposition", "Damaged • SD-1", "u1", kNow,
                                                               changes, extras);
    // Ten keys: the five fixed ones, then three for the related document, one for the operation
    // and one for the audit entries.
    EXPECT_EQ(payload.keys(), QStringList({"type", "reason", "userId", "occurredAt", "changes", "relatedField",
                                           "relatedDocumentId", "relatedDocument", "operation", "auditEntries"}));
    EXPECT_EQ(payload.value("type"), rt::Value("stockDisposition"));
    EXPECT_EQ(payload.value("reason"), rt::Value("Damaged • SD-1"));
    EXPECT_EQ(payload.value("userId"), rt::Value("u1"));
    EXPECT_EQ(payload.value("occurredAt"), rt::Value("2025-03-07T09:15:02.123456Z"));
    EXPECT_EQ(payload.value("changes"), rt::Value(changes));
    EXPECT_EQ(payload.value("relatedField"), rt::Value("stockDispositions"));
    // The id is derived from the record and the field it belongs to, so relatedField has to come
    // with relatedDocument.
    EXPECT_EQ(payload.value("relatedDocumentId"), rt::Value(childId("stockDispositions", disposition)));
    // The record as this device left it goes along, its dates as text.
    EXPECT_EQ(payload.value("relatedDocument"),
              rt::Value(rt::Map{{"id", "SD-1"}, {"createdAt", "2025-03-07T09:15:02.123456Z"}, {"quantity", 2}}));
    EXPECT_EQ(payload.value("operation"),
              rt::Value(rt::Map{{"record", rt::Map{{"id", "SD-1"},
                                                   {"createdAt", "2025-03-07T09:15:02.123456Z"},
                                                   {"quantity", 2}}}}));

    const rt::Map auditMap = payload.value("auditEntries").asList().at(0).asMap();
    // Adds documentId in front of the entry's own fields, so that the entry can be matched with
    // the one this device registered.
    EXPECT_EQ(auditMap.keys(), QStringList({"documentId", "productCode", "productName", "action", "delta",
                                            "previousQuantity", "newQuantity", "reason", "timestamp"}));
    EXPECT_EQ(auditMap.value("documentId"), rt::Value(childId("auditLog", audit.toMap())));
    EXPECT_EQ(auditMap.value("action"), rt::Value("adjustment"));
    // A missing reason stays in the entry as null, where the payload itself drops optional parts
    // that are not given.
    EXPECT_TRUE(auditMap.value("reason").isNull());
    EXPECT_EQ(auditMap.value("timestamp"), rt::Value("2025-03-07T09:15:02.123456Z"));

    // Nothing optional given: the five keys alone.
    const rt::Map minimal = InventoryCommands::commandPayload("warehouseRestock", "Warehouse stock added", "u1",
                                                               kNow, changes, {});
    EXPECT_EQ(minimal.keys(), QStringList({"type", "reason", "userId", "occurredAt", "changes"}));
}

// Without a signed-in user no command is made, and the call comes down to one save whose result it
// returns.
TEST_F(InventoryCommandsTest, SignedOutOnlyTheWorkspaceIsSaved) {
    for (const bool saveSucceeds : {true, false}) {
        world.session.signOut();
        world.saveSucceeds = saveSucceeds;
        // The world is shared by both passes of the loop, so saves are counted from here and not
        // from zero.
        const int savesBefore = world.saves;
        const bool result = runTask(commands.queueInventoryCommand(
            {InventoryCommands::inventoryChange(product("A"), 1)}, {product("A")}, "Product restocked",
            "shopRestock"));
        // The save decides the result: true in the first pass, false in the second.
        EXPECT_EQ(result, saveSucceeds);
        EXPECT_EQ(world.saves, savesBefore + 1);
    }
    EXPECT_TRUE(queued().isEmpty());
    EXPECT_EQ(world.outbox.counts().waiting, 0);
    EXPECT_TRUE(host.registered.isEmpty());
}

TEST_F(InventoryCommandsTest, WithoutACloudTheCommandStillWaitsInTheQueue) {
    // The outbox has no cloud database here: a session that started offline
    // must not lose the stock change to the next online snapshot.
    EXPECT_TRUE(runTask(commands.queueInventoryCommand({InventoryCommands::inventoryChange(product("A"), 3)},
                                                        {product("A")}, "Product restocked", "shopRestock")));
    const QList<LocalInventoryCommand> entries = queued();
    ASSERT_EQ(entries.size(), 1);
    // With no cloud to send it to, the command is neither submitted nor marked as failed.
    EXPECT_EQ(entries[0].status, InventoryCommandStatus::pending);
    EXPECT_EQ(world.outbox.counts().waiting, 1);
}

TEST_F(InventoryCommandsTest, AQueuedCommandUpdatesThePendingStateRegistersAndSaves) {
    world.saveSucceeds = false;  // the command stays queued even so
    // Three kinds of product code: one with blanks and in lower case, the same code in upper case,
    // and none at all.
    const QList<Product> after{product(" sku-1 ", 7), product("SKU-1", 2), product("", 1)};
    const rt::List changes{InventoryCommands::inventoryChange(after[0], 2),
                           InventoryCommands::inventoryChange(after[1], -1),
                           InventoryCommands::inventoryChange(after[2], 1)};
    const rt::Map transfer{{"id", "ST-1"}, {"direction", "shopToWarehouse"}};
    // A UTC time is used here, while the payload test gives its entry a local one.
    const InventoryAuditEntry audit{.productCode = "SKU-1", .action = InventoryAuditAction::adjustment,
                                    .timestamp = kNow};

    // False reports the failed save alone; the checks below show that the command was queued and
    // registered all the same.
    EXPECT_FALSE(runTask(commands.queueInventoryCommand(
        changes, after, "ST-1", "transferDispatch",
        {.operation = rt::Map{{"direction", "shopToWarehouse"}}, .optimisticAuditEntries = {audit},
         .relatedDocument = transfer, .relatedField = "stockTransfers"})));

    const QList<LocalInventoryCommand> entries = queued();
    ASSERT_EQ(entries.size(), 1);
    // The command carries all that is needed to send it later: its id, business, time and payload,
    // with no error yet.
    const LocalInventoryCommand& command = entries[0];
    EXPECT_TRUE(command.commandId.startsWith("IC-1741338902123456-"));
    EXPECT_EQ(command.businessId, "b1");
    EXPECT_EQ(command.status, InventoryCommandStatus::pending);
    EXPECT_EQ(command.createdAt, kNow);
    EXPECT_FALSE(command.lastError.has_value());
    EXPECT_EQ(command.payload.value("relatedDocumentId"), rt::Value(childId("stockTransfers", transfer)));

    // Counts commands, not changes: the three changes above travel in one command.
    EXPECT_EQ(world.outbox.counts().waiting, 1);
    // Tags are trimmed, put in lower case and merged, and an empty code gives none, so three
    // products leave the single tag sku-1.
    EXPECT_EQ(world.outbox.counts().waitingTagsOf("b1"), QSet<QString>({"sku-1"}));
    EXPECT_EQ(world.saves, 1);
    ASSERT_EQ(host.registered.size(), 3);
    EXPECT_EQ(host.registered[0].field, "products");
    // Registration does not merge as the tags do: all three products are passed on, including the
    // one without a code.
    EXPECT_EQ(host.registered[0].records.size(), 3);
    EXPECT_EQ(host.registered[1].field, "auditLog");
    // The host gets the entry in its own form, without the documentId that the payload adds.
    EXPECT_EQ(host.registered[1].records, rt::List{audit.toMap()});
    EXPECT_EQ(host.registered[2].field, "stockTransfers");
    EXPECT_EQ(host.registered[2].records, rt::List{transfer});
    for (const FakeHost::Registration& registration : host.registered) EXPECT_EQ(registration.businessId, "b1");

    // With saving restored, a second command joins the first instead of replacing it, and this
    // time the call returns true.
    world.saveSucceeds = true;
    EXPECT_TRUE(runTask(commands.queueInventoryCommand({InventoryCommands::inventoryChange(product("B"), 1)},
                                                        {product("B")}, "Product restocked", "shopRestock")));
    EXPECT_EQ(queued().size(), 2);
    EXPECT_EQ(world.outbox.counts().waiting, 2);  // the queue counts what it holds, page or not
}

TEST_F(InventoryCommandsTest, DatesInAnOperationAreQueuedAsIsoText) {
    // A caller's timestamp inside the operation becomes text instead of failing the queue write.
    const rt::Map record{{"createdAt", rt::Timestamp::fromDateTime(kNow)}};
    ASSERT_TRUE(runTask(commands.queueInventoryCommand(
        {InventoryCommands::inventoryChange(product("A"), -1)}, {product("A")}, "Damaged • SD-2",
        "stockDisposition", {.operation = rt::Map{{"record", record}}})));
    // The date lies two maps deep, in operation and then in record, so the conversion has to go
    // down into nested maps.
    EXPECT_EQ(queued().at(0).payload.value("operation").asMap().value("record").asMap().value("createdAt"),
              rt::Value("2025-03-07T09:15:02.123456Z"));
}

TEST_F(InventoryCommandsTest, ACommandTheQueueCannotStoreUndoesTheChangeAndEndsTheCall) {
    // JSON has no NaN, so the queue file cannot take this command.
    const rt::List changes{InventoryCommands::inventoryChange(product("A"), 1, 0, std::nan(""))};
    // Counts the calls instead of setting a flag, so an undo that ran twice would be noticed; it
    // would take the change back twice.
    int undone = 0;
    // The caller gets an exception and not false, because false already means that the command is
    // queued and only the save failed.
    EXPECT_THROW(runTask(commands.queueInventoryCommand(changes, {product("A")}, "Customer return R-1",
                                                         "stockAdjustment", {.undo = [&] { ++undone; }})),
                 InventoryCommandNotQueued);
    EXPECT_EQ(undone, 1);
    // The user is told once, by the commands themselves.
    EXPECT_EQ(world.messages, QStringList{kInventoryCommandNotQueued});
    EXPECT_TRUE(queued().isEmpty());
    // Storing comes before registering and saving, so when it fails there is no pending count, no
    // registration and no saved workspace to take back.
    EXPECT_EQ(world.outbox.counts().waiting, 0);
    EXPECT_TRUE(host.registered.isEmpty());
    EXPECT_EQ(world.saves, 0);
}

// A terminal of the owner of b1 with its cloud: the queue writes the command
// documents; the cloud's own side plays its processing.
class InventoryCommandsCloudTest : public InventoryCommandsTest {
protected:
    // Runs after the members below and the whole base fixture are built, so both databases are
    // already started. The business document with its owner is written first, from the cloud's
    // side, and the outbox gets its database last, so that it does not start sending before b1
    // exists.
    InventoryCommandsCloudTest() {
        cloud.signInAs(QStringLiteral("owner-1"));
        runTask(cloudDb.document(QStringLiteral("businesses/b1")).set(rt::Map{{"ownerId", "owner-1"}}));
        world.outbox.setFirestore(db);
    }

    // The terminal's own connection, and the one the outbox writes through.
    testing_support::DirectCloud cloud;
    cloud_client::Firestore db = runTask(cloud.start());
    // A second connection with service rights, used to prepare the business and to look at what
    // arrived. Each database has to follow the cloud that starts it, and processing has to follow
    // cloudDb.
    testing_support::DirectCloud cloudSide{QString(), testing_support::DirectCloud::Rights::service};
    cloud_client::Firestore cloudDb = runTask(cloudSide.start());
    testing_support::CloudProcessingScript processing{cloudDb, QStringLiteral("inventoryCommands")};
};

// Two commands are queued in this order: a receipt that depends on purchase order PO-1, which the
// cloud does not have, and a restock that depends on nothing. The first has to wait without
// holding up the second.
TEST_F(InventoryCommandsCloudTest, TheQueuedCommandReachesTheCloudAndAReceiptWaitsForItsOrder) {
    const rt::Map order{{"id", "PO-1"}, {"supplierId", "s1"}};
    ASSERT_TRUE(runTask(commands.queueInventoryCommand(
        {InventoryCommands::inventoryChange(product("A"), 0, 6)}, {product("A", 5, 6)}, "PO-1", "purchaseReceive",
        {.operation = rt::Map{{"location", "warehouse"}}, .relatedDocument = order,
         .relatedField = "purchaseOrders"})));
    ASSERT_TRUE(runTask(commands.queueInventoryCommand(
        {InventoryCommands::inventoryChange(product("B"), 3)}, {product("B", 8)}, "Product restocked",
        "shopRestock")));

    // The synchronisation each call started runs before this one.
    runTask(world.outbox.synchronize());
    const QList<LocalInventoryCommand> entries = queued();
    // Both are still in the local queue: a submitted command is not removed just because it was
    // sent.
    ASSERT_EQ(entries.size(), 2);
    const LocalInventoryCommand& receipt = entries[0];
    const LocalInventoryCommand& restock = entries[1];

    // The dependency is worked out from the queued command itself and names the order by its
    // repository id, not by the plain PO-1.
    ASSERT_TRUE(offline::inventory_command_outbox::inventoryCommandDependency(receipt).has_value());
    EXPECT_EQ(offline::inventory_command_outbox::inventoryCommandDependency(receipt)->documentId,
              childId("purchaseOrders", order));
    EXPECT_EQ(receipt.status, InventoryCommandStatus::pending);
    // Waiting is noted as the last error, but the status stays pending, so the command can still
    // be sent once the order is there.
    EXPECT_EQ(receipt.lastError, offline::inventory_command_outbox::kWaitingForPurchaseOrder);
    // Nothing may be written for the receipt yet, otherwise the cloud could process it before its
    // order.
    EXPECT_FALSE(runTask(processing.document("b1", receipt.commandId)).has_value());

    EXPECT_EQ(restock.status, InventoryCommandStatus::submitted);
    const std::optional<rt::Map> document = runTask(processing.document("b1", restock.commandId));
    // The loop below goes over the payload's keys, so each payload field must stand at the top
    // level of the document; the fields added for sending are checked after it.
    ASSERT_TRUE(document.has_value());
    // The cloud keeps no key order, so the values are compared in canonical form.
    for (const QString& key : restock.payload.keys())
        EXPECT_EQ(firestore_business_repository::canonicalJson(document->value(key)),
                  firestore_business_repository::canonicalJson(restock.payload.value(key)))
            << key.toStdString();
    EXPECT_EQ(document->value("commandId"), rt::Value(restock.commandId));
    EXPECT_EQ(document->value("businessId"), rt::Value("b1"));
    // Two different states: the local entry says submitted, because it was sent, while the
    // document says pending, because the cloud has not processed it.
    EXPECT_EQ(document->value("status"), rt::Value("pending"));
    // Checked for presence only, since the test has no fixed value to compare it with.
    EXPECT_TRUE(document->contains("submittedAt"));
}

}  // namespace

}  // namespace quorvel_app::inventory
