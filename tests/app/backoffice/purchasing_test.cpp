/*
 * Runs purchase orders, deliveries and supplier changes against a fake back office and a
 * stock-command queue kept in a temporary folder. A delivery goes through PurchaseReceiving in a
 * fixed order: quantities are checked against the order and the catalogue, the order is saved as
 * it stood, the dialog must still be showing, and then stock, cost layers and receipt change
 * together with one queued command. Composing an order or an edit returns either a problem or an
 * order, which saveOrder then stores. The tests fail a chosen step and check what remains.
 */
#include "app/backoffice/purchase_orders.h"
#include "app/backoffice/purchase_receiving.h"
#include "app/backoffice/supplier_directory.h"

#include "app/offline/workspace_store_native.h"
#include "tests/app/backoffice/backoffice_world.h"
#include "tests/support/fake_clock.h"
#include "tests/support/record_id_matchers.h"
#include "tests/support/run_task.h"
#include "tests/support/temp_environment.h"
#include "tests/support/typed_codes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quorvel_app::backoffice {

using backoffice_testing::BackofficeWorld;
using testing_support::runTask;

namespace {

// The milliseconds and microseconds are both non-zero, so a stamp taken in the wrong unit or cut
// to whole seconds does not match the expected id.
const rt::DateTime kNow = rt::DateTime::utc(1'741'338'902'123'456);  // 2025-03-07T09:15:02.123456Z

// Sets neither warehouse stock nor cost layers. Stock without layers is what makes a first
// delivery create the "legacy-" opening layer.
Product product(const char* code, qint64 shop, double price) {
    Product p;
    p.name = QStringLiteral("Item %1").arg(code);
    p.productCode = code;
    p.stockQuantity = shop;
    p.purchasePrice = price;
    return p;
}

// Without a cloud a queued command has nothing to register.
class NoCloudRegistrations final : public inventory::InventoryCommandHost {
public:
    void registerPendingInventoryProducts(const QString&, const rt::List&) override {}
    void registerPendingInventoryAuditEntries(const QString&, const rt::List&) override {}
    void registerPendingInventoryDocument(const QString&, const QString&, const rt::Map&) override {}
};

class PurchasingTest : public ::testing::Test {
protected:
    // The body runs after the members declared below have been built, so it can already use outbox
    // and world. The order costs A at 6 and B at 3 against catalogue prices of 5 and 2, so a price
    // taken over from the order can be told from one left alone.
    PurchasingTest() {
        outbox.setUserId(QStringLiteral("u1"));
        world.edit([](BusinessWorkspace& b) {
            b.products = {product("A", 10, 5), product("B", 0, 2)};
            b.purchaseOrders = {PurchaseOrder("po-1", QStringLiteral("sup-1"),
                                              {POLine{"A", "Item A", 6, 10, 0}, POLine{"B", "Item B", 3, 2, 0}},
                                              PurchasePaymentType::cash, kNow, {}, PurchaseOrderStatus::ordered)};
        });
    }

    const BusinessWorkspace& business() { return world.business(); }
    const PurchaseOrder& order() { return business().purchaseOrders.first(); }
    // Quantities are matched to the order's lines by position. The owner is read at the moment of
    // the call, so a test of a parked dialog has to pass an owner taken earlier instead.
    // dialogShown is read when receiving asks for it, which lets a hook change it midway.
    ReceiveResult receive(QStringList quantities, PurchaseReceivingLocation location = PurchaseReceivingLocation::shop) {
        return runTask(receiving.receive("po-1", ReceiveForm{location, quantities}, orders.currentOwner(),
                                         [this] { return dialogShown; }));
    }
    QList<offline::LocalInventoryCommand> queued() { return runTask(outbox.load()); }

    // Declared first so that the folder is set up before outbox opens its store and is cleaned up
    // after outbox is gone; members are destroyed in reverse order.
    testing_support::TempEnvironment env;
    testing_support::FakeClock clock{kNow.microsecondsSinceEpoch()};
    BackofficeWorld world{clock};
    // The stock commands' queue in the test's folder.
    offline::InventoryCommandOutbox outbox{clock, offline::workspace_store_native::openWorkspaceStore()};
    NoCloudRegistrations noCloud;
    inventory::InventoryCommands commands{world.services(), noCloud, outbox};
    PurchaseOrders orders{world.services()};
    PurchaseReceiving receiving{world.services(), commands, orders};
    // The catalogue view whose registration form's supplier a deletion clears.
    inventory::CatalogViewState catalogView;
    SupplierDirectory suppliers{world.services(), catalogView};
    bool dialogShown = true;
};

TEST_F(PurchasingTest, ADeliveryIsCheckedAgainstWhatIsOutstandingBeforeAnythingChanges) {
    struct Case {
        QStringList quantities;
        QString error;
    };
    // Of A 10 are outstanding and of B 2, so 11 and 3 are each one too many. Blank, unreadable and
    // negative text counts as nothing entered rather than as an error of its own.
    const Case cases[] = {
        {{"11", "0"}, "The delivery for Item A cannot exceed 10."},
        {{"10", "3"}, "The delivery for Item B cannot exceed 2."},  // the valid first line is not applied either
        {{"0", ""}, PurchaseReceiving::kNothingEntered},
        {{" x ", "-1"}, PurchaseReceiving::kNothingEntered},
    };
    for (const Case& c : cases) {
        const ReceiveResult result = receive(c.quantities);
        EXPECT_EQ(result.outcome, ReceiveOutcome::refused);
        EXPECT_EQ(result.error, c.error) << c.quantities.join(',').toStdString();
    }
    EXPECT_TRUE(world.saved.isEmpty());
    EXPECT_EQ(business().products.first().stockQuantity, 10);
}

TEST_F(PurchasingTest, ReceivingIntoTheShopAddsStockALayerAndOneCommandAfterTheOrder) {
    world.duringSave = [&] {
        // The order goes out as it stood before the delivery.
        EXPECT_EQ(world.saved.last().record.value("status"), rt::Value("ordered"));
        EXPECT_TRUE(queued().isEmpty());
    };
    const ReceiveResult first = receive({"4", "0"});
    EXPECT_EQ(first.outcome, ReceiveOutcome::applied);
    // Has to be cleared before the second delivery: by then the order goes out as partially
    // received and one command is already queued, so the hook's checks would fail.
    world.duringSave = nullptr;
    ASSERT_EQ(order().receipts.size(), 1);
    const QString receiptId = order().receipts[0].id;
    EXPECT_THAT(receiptId, IsStampedId("PR-", kNow.microsecondsSinceEpoch()));

    const Product& a = business().products.first();
    // 10 + 4 in the shop, and the catalogue price moves from 5 to the order's 6. The 10 already
    // there had no layer, so they get one at the old price; otherwise their cost of 5 would be
    // lost with the price change.
    EXPECT_EQ(a.stockQuantity, 14);
    EXPECT_EQ(a.purchasePrice, 6);
    ASSERT_EQ(a.costLayers.size(), 2);
    EXPECT_EQ(a.costLayers[0].id, "legacy-A");
    EXPECT_EQ(a.costLayers[0].unitCost, 5);
    EXPECT_EQ(a.costLayers[0].remainingQuantity, 10);
    EXPECT_EQ(a.costLayers[0].source, "Opening stock");
    EXPECT_EQ(a.costLayers[1], (InventoryCostLayer{receiptId + "-A", 6, 4, kNow, QStringLiteral("po-1")}));

    EXPECT_EQ(order().status, PurchaseOrderStatus::partiallyReceived);
    ASSERT_EQ(order().receipts.size(), 1);
    EXPECT_EQ(order().receipts[0].receivedBy, "Amina");  // the signed-in cashier
    // B was entered as 0, so it gets no receipt line here and no change in the command below.
    EXPECT_EQ(order().receipts[0].lines, (QList<PurchaseReceiptLine>{{"A", "Item A", 4, 6}}));

    const QList<offline::LocalInventoryCommand> commandsQueued = queued();
    ASSERT_EQ(commandsQueued.size(), 1);
    const rt::Map& payload = commandsQueued[0].payload;
    EXPECT_EQ(payload.value("type"), rt::Value("purchaseReceive"));
    EXPECT_EQ(payload.value("reason"), rt::Value("po-1"));
    EXPECT_EQ(payload.value("relatedField"), rt::Value("purchaseOrders"));
    const rt::Map operation = payload.value("operation").asMap();
    EXPECT_EQ(operation.value("location"), rt::Value("shop"));
    EXPECT_EQ(operation.value("receiptId"), rt::Value(receiptId));
    const rt::List changes = payload.value("changes").asList();
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes[0].asMap().value("shopDelta"), rt::Value(qint64(4)));
    EXPECT_EQ(changes[0].asMap().value("warehouseDelta"), rt::Value(qint64(0)));
    EXPECT_EQ(world.messages.last(), "PO po-1 updated to Partial. 4 item(s) received into Shop.");

    // The rest arrives later: a second receipt and layer with their own ids.
    clock.advance(std::chrono::seconds(1));
    // 6 is what is left of A after 4 of 10, and 2 is the whole of B, so both lines are complete.
    // The message counts this delivery's 8 units, not the 12 received in total. A ends with its
    // opening layer and one for each delivery.
    EXPECT_EQ(receive({"6", "2"}).outcome, ReceiveOutcome::applied);
    EXPECT_EQ(order().status, PurchaseOrderStatus::received);
    EXPECT_EQ(order().receipts.size(), 2);
    EXPECT_NE(order().receipts[0].id, order().receipts[1].id);
    EXPECT_EQ(business().products.first().costLayers.size(), 3);
    EXPECT_EQ(world.messages.last(), "PO po-1 updated to Received. 8 item(s) received into Shop.");
}

TEST_F(PurchasingTest, ReceivingIntoTheWarehouseLeavesShopStockAlone) {
    EXPECT_EQ(receive({"4", "0"}, PurchaseReceivingLocation::warehouse).outcome, ReceiveOutcome::applied);
    const Product& a = business().products.first();
    EXPECT_EQ(a.stockQuantity, 10);
    EXPECT_EQ(a.warehouseQuantity, 4);
    // The shop's 10 still get their opening layer, and the warehouse goods add a second one: both
    // locations share one list of layers.
    ASSERT_EQ(a.costLayers.size(), 2);
    EXPECT_EQ(a.costLayers[0].remainingQuantity, 10);
    const rt::Map change = queued()[0].payload.value("changes").asList()[0].asMap();
    EXPECT_EQ(change.value("shopDelta"), rt::Value(qint64(0)));
    EXPECT_EQ(change.value("warehouseDelta"), rt::Value(qint64(4)));
    EXPECT_EQ(queued()[0].payload.value("operation").asMap().value("location"), rt::Value("warehouse"));
}

TEST_F(PurchasingTest, TheQueueShowsReceivedStockByLocationAndWhatNoReceiptAccountsFor) {
    using purchase_rules::queueLineText;
    // With nothing received yet, the text has no location part at all.
    EXPECT_EQ(queueLineText(order(), order().lines[0], "KES 6.00"), "Item A x10 @ KES 6.00");
    EXPECT_EQ(receive({"2", "0"}).outcome, ReceiveOutcome::applied);
    EXPECT_EQ(receive({"1", "0"}, PurchaseReceivingLocation::warehouse).outcome, ReceiveOutcome::applied);
    EXPECT_EQ(queueLineText(order(), order().lines[0], "KES 6.00"), "Item A x10 | Shop 2 | Warehouse 1 @ KES 6.00");
    // Received before any receipt was recorded: only the receipts' part is placed.
    PurchaseOrder legacy = order();
    // The line now says 3 + 4 = 7 received while its receipts add up to 3, so the difference of 4
    // shows as earlier receipts. Once the receipts are cleared below, the whole 7 goes there and
    // both locations read 0.
    legacy.lines[0].receivedQuantity += 4;
    EXPECT_EQ(queueLineText(legacy, legacy.lines[0], "KES 6.00"),
              "Item A x10 | Shop 2 | Warehouse 1 | Earlier receipts 4 @ KES 6.00");
    legacy.receipts.clear();
    EXPECT_EQ(queueLineText(legacy, legacy.lines[0], "KES 6.00"),
              "Item A x10 | Shop 0 | Warehouse 0 | Earlier receipts 7 @ KES 6.00");
}

TEST_F(PurchasingTest, ADeliveryIsAppliedOnceWhateverTheLaterSavesAnswer) {
    // The whole-workspace save after queueing fails: the delivery is done all the same.
    world.wholeSaveSucceeds = false;
    EXPECT_EQ(receive({"10", "2"}).outcome, ReceiveOutcome::applied);
    EXPECT_EQ(business().products.first().stockQuantity, 20);
    // A second press with the same quantities finds nothing outstanding.
    const ReceiveResult again = receive({"10", "2"});
    // The first press completed both lines, so A has 10 - 10 = 0 left. Without this check a
    // repeated press would add the stock and queue the command twice.
    EXPECT_EQ(again.outcome, ReceiveOutcome::refused);
    EXPECT_EQ(again.error, "The delivery for Item A cannot exceed 0.");
    EXPECT_EQ(business().products.first().stockQuantity, 20);
    EXPECT_EQ(queued().size(), 1);
}

TEST_F(PurchasingTest, ADeliveryWhoseCommandCannotBeStoredIsTakenBackOut) {
    // JSON has no NaN: the queue file cannot take a receipt line costed at it.
    world.edit([](BusinessWorkspace& b) { b.purchaseOrders.first().lines[0].unitPrice = std::nan(""); });
    const PurchaseOrder before = order();
    EXPECT_EQ(receive({"4", "0"}).outcome, ReceiveOutcome::refused);
    EXPECT_EQ(world.messages, QStringList{inventory::kInventoryCommandNotQueued});
    EXPECT_EQ(business().products.first().stockQuantity, 10);
    // The opening layer must not remain either, although it describes stock that was there before
    // the delivery.
    EXPECT_TRUE(business().products.first().costLayers.isEmpty());
    EXPECT_EQ(order().receipts.size(), before.receipts.size());
    EXPECT_EQ(order().lines[0].receivedQuantity, 0);
    EXPECT_TRUE(queued().isEmpty());
}

TEST_F(PurchasingTest, NothingIsAppliedWhenTheOrderCannotBeSavedOrTheDialogWentAway) {
    world.saveResults = {false};
    EXPECT_EQ(receive({"4", "0"}).outcome, ReceiveOutcome::refused);
    // The dialog is still showing when this delivery starts and the save itself succeeds, so the
    // refusal can only come from a check made after the save has answered. Checking just at the
    // start would let a dismissed dialog change stock.
    world.duringSave = [&] { dialogShown = false; };  // parked while the order was stored
    EXPECT_EQ(receive({"4", "0"}).outcome, ReceiveOutcome::refused);
    EXPECT_EQ(business().products.first().stockQuantity, 10);
    EXPECT_EQ(order().status, PurchaseOrderStatus::ordered);
    EXPECT_TRUE(queued().isEmpty());
}

TEST_F(PurchasingTest, ALineOfNoCatalogueProductIsRefusedBeforeTheOrderIsTouched) {
    // Product B goes while the order keeps its line for B. The valid quantity for A must not be
    // applied on its own.
    world.edit([](BusinessWorkspace& b) { b.products.removeLast(); });
    const ReceiveResult result = receive({"1", "1"});
    EXPECT_EQ(result.outcome, ReceiveOutcome::refused);
    EXPECT_TRUE(result.error.startsWith("Item B is not in the catalogue."));
    EXPECT_TRUE(world.saved.isEmpty());
    // Leaving that line at 0 receives the rest.
    EXPECT_EQ(receive({"1", "0"}).outcome, ReceiveOutcome::applied);
}

TEST_F(PurchasingTest, AnOrderLineReceivesIntoTheProductTheTillFindsByItsCode) {
    for (const testing_support::TypedCode& c : testing_support::kTypedCodes) {
        SCOPED_TRACE(c.typed.toStdString());
        // Products and order are replaced for each code, so stock starts again from 1 and 10. The
        // codes are aimed at the second product; the first shows that a similar code does not
        // receive its goods.
        world.edit([&](BusinessWorkspace& b) {
            b.products = {product("SKU-000001", 1, 5), product("SKU-000002", 10, 5)};
            b.purchaseOrders = {PurchaseOrder("po-1", QStringLiteral("sup-1"), {POLine{c.typed, "Item", 7, 6, 0}},
                                              PurchasePaymentType::cash, kNow, {}, PurchaseOrderStatus::ordered)};
        });
        // Checks the catalogue lookup itself first, so a disagreement there is not mistaken for a
        // receiving problem.
        ASSERT_EQ(business().productWithCode(c.typed) != nullptr, c.namesTheProduct);
        const ReceiveResult result = receive({"2"});
        EXPECT_EQ(result.outcome, c.namesTheProduct ? ReceiveOutcome::applied : ReceiveOutcome::refused);
        EXPECT_EQ(business().products[1].stockQuantity, c.namesTheProduct ? 12 : 10);
        EXPECT_EQ(business().products[1].purchasePrice, c.namesTheProduct ? 7 : 5);
        EXPECT_EQ(business().products[0].stockQuantity, 1);
        // Receipt ids are stamped from the clock, so the next pass gets a moment of its own.
        clock.advance(std::chrono::seconds(1));
    }
}

TEST_F(PurchasingTest, ADialogParkedAcrossASwitchOrSignOutSavesNothing) {
    // Another branch holding the same order.
    BusinessWorkspace branch = business();
    // Only the id differs, so looking up po-1 in the active business would succeed here too; it
    // takes the owner to tell the branches apart.
    branch.id = "b2";
    world.workspaces.setBusinesses({business(), branch});
    // Taken once, while b1 is active, as a dialog would on opening, and passed on unchanged after
    // each change. The dialog check below answers true, so the refusal rests on the owner alone.
    const DialogOwner owner = orders.currentOwner();
    const std::function<void()> changes[] = {
        [&] { world.workspaces.setActiveBusinessId("b2"); },
        [&] { world.signIn("u2", "Ben"); },
        [&] { world.session.signOut(); },
    };
    for (const auto& change : changes) {
        world.workspaces.setActiveBusinessId("b1");
        world.signIn("u1", "Amina");
        change();
        const ReceiveResult result = runTask(receiving.receive("po-1", {{}, {"1", "0"}}, owner, [] { return true; }));
        EXPECT_EQ(result.error, purchase_rules::kOtherBusiness);
        EXPECT_FALSE(runTask(orders.saveOrder(order(), owner)));
    }
    EXPECT_TRUE(world.saved.isEmpty());
}

TEST_F(PurchasingTest, CreatingAnOrderValidatesLinesAndKeepsItsIdForARetry) {
    const Product a = business().products[0];
    const Product b = business().products[1];
    struct Case {
        QString aQuantity, aPrice, bQuantity, bPrice;
        QString error;
    };
    // A row with a blank or zero quantity is skipped, and skipping both leaves no order. An
    // ordered row needs a finite price above zero. In the last case both numbers are finite, but
    // their product, about 9.2e318, is beyond the largest double, about 1.8e308, so the total
    // needs a check of its own.
    const Case cases[] = {
        {"", "5", "0", "2", purchase_rules::kEnterQuantity},
        {"2", "", "1", "2", "Enter a valid purchase price for Item A."},
        {"2", "0", "1", "2", "Enter a valid purchase price for Item A."},
        {"2", "Infinity", "1", "2", "Enter a valid purchase price for Item A."},
        {"9223372036854775807", "1e300", "0", "2", "The order total is too large to record."},
    };
    for (const Case& c : cases) {
        CreateOrderForm form{.rows = {{a, c.aQuantity, c.aPrice}, {b, c.bQuantity, c.bPrice}}};
        const auto composed = orders.composeNewOrder(form);
        ASSERT_TRUE(std::holds_alternative<OrderProblem>(composed)) << c.error.toStdString();
        EXPECT_EQ(std::get<OrderProblem>(composed).message, c.error);
    }

    CreateOrderForm form{.supplierId = "sup-1", .paymentType = PurchasePaymentType::credit,
                         .dueDateText = "2025-03-31", .rows = {{a, "3", "6.5"}, {b, "", "2"}}};
    // 3 x 6.5 = 19.5; B's blank quantity adds nothing and leaves no line in the order.
    EXPECT_EQ(PurchaseOrders::createTotal(form), 19.5);
    const PurchaseOrder created = std::get<PurchaseOrder>(orders.composeNewOrder(form));
    EXPECT_THAT(created.id, IsStampedId("po-", kNow.millisecondsSinceEpoch()));
    EXPECT_EQ(created.dueDate, rt::DateTime::fromLocalFields(2025, 3, 31));
    EXPECT_EQ(created.lines, (QList<POLine>{{"A", "Item A", 6.5, 3, 0}}));

    // The first save fails; the retry, a moment later, replaces that same order.
    world.saveResults = {false};
    EXPECT_FALSE(runTask(orders.saveOrder(created, orders.currentOwner())));
    clock.advance(std::chrono::seconds(2));
    // The id must not be stamped afresh: a new one two seconds later would store a second order
    // next to the first attempt. Reusing it leaves two orders, po-1 and this one, with the newer
    // in front.
    const PurchaseOrder retried = std::get<PurchaseOrder>(orders.composeNewOrder(form));
    EXPECT_EQ(retried.id, created.id);
    EXPECT_TRUE(runTask(orders.saveOrder(retried, orders.currentOwner())));
    EXPECT_EQ(business().purchaseOrders.size(), 2);
    EXPECT_EQ(business().purchaseOrders.first().id, created.id);

    // The due date text is still in the form, but a cash order ignores it.
    form.paymentType = PurchasePaymentType::cash;
    EXPECT_FALSE(std::get<PurchaseOrder>(orders.composeNewOrder(form)).dueDate);
}

TEST_F(PurchasingTest, AnEditKeepsWhatWasReceivedMeanwhile) {
    EditOrderForm form = PurchaseOrders::editFormFor(order());
    // While the dialog is open, 3 of B arrive.
    EXPECT_EQ(receive({"0", "2"}).outcome, ReceiveOutcome::applied);
    form.rows[0].quantityText = "12";
    const PurchaseOrder edited = std::get<PurchaseOrder>(orders.composeEditedOrder(form));
    // The form was filled when nothing had been received. The 2 units of B and their receipt come
    // from the live order, so saving the edit cannot wipe out a delivery made meanwhile. A has 0
    // of 12, hence partially received.
    EXPECT_EQ(edited.lines[1].receivedQuantity, 2);
    EXPECT_EQ(edited.receipts.size(), 1);
    EXPECT_EQ(edited.status, PurchaseOrderStatus::partiallyReceived);

    // The received line can no longer go below what arrived, nor be dropped.
    form.rows[1].quantityText = "1";
    EXPECT_EQ(std::get<OrderProblem>(orders.composeEditedOrder(form)).message,
              "Item B must have an ordered quantity of at least 2.");
    // Dropping the row is answered like ordering fewer than the 2 received, because the receipt
    // would otherwise name a product the order no longer has.
    form.rows.removeLast();
    EXPECT_EQ(std::get<OrderProblem>(orders.composeEditedOrder(form)).message,
              "Item B must have an ordered quantity of at least 2.");
}

TEST_F(PurchasingTest, EditRulesAndTheStatusThatFollowsTheQuantities) {
    EditOrderForm form = PurchaseOrders::editFormFor(order());
    // One form is carried through the test, and each mistake is put right before the next is made,
    // so each message has a single cause.
    form.rows[0].quantityText = "0";
    EXPECT_EQ(std::get<OrderProblem>(orders.composeEditedOrder(form)).message,
              "Item A must have an ordered quantity of at least 1.");
    form.rows[0].quantityText = "10";
    form.rows[0].priceText = "abc";
    EXPECT_EQ(std::get<OrderProblem>(orders.composeEditedOrder(form)).message, "Enter a valid unit price for Item A.");
    // The comma is read as a decimal mark here, giving 7.5.
    form.rows[0].priceText = "7,5";
    form.paymentType = PurchasePaymentType::credit;
    form.dueDateText = "soon";
    EXPECT_EQ(std::get<OrderProblem>(orders.composeEditedOrder(form)).message, purchase_rules::kEnterDueDate);
    form.dueDateText = "2025-05-01";
    const PurchaseOrder edited = std::get<PurchaseOrder>(orders.composeEditedOrder(form));
    EXPECT_EQ(edited.lines[0].unitPrice, 7.5);
    EXPECT_EQ(purchase_rules::dueDateText(edited.dueDate), "2025-05-01");
    form.rows.clear();
    EXPECT_EQ(std::get<OrderProblem>(orders.composeEditedOrder(form)).message, purchase_rules::kAddProduct);

    EXPECT_EQ(purchase_rules::statusOf({POLine{"A", "A", 1, 5, 5}, POLine{"B", "B", 1, 2, 0}}),
              PurchaseOrderStatus::partiallyReceived);
    EXPECT_EQ(purchase_rules::statusOf({POLine{"A", "A", 1, 5, 5}}), PurchaseOrderStatus::received);
    // A line ordered down below what came (from an older copy) makes up for
    // nothing another line lacks; it has nothing left to receive itself.
    EXPECT_EQ(purchase_rules::statusOf({POLine{"A", "A", 1, 1, 2}, POLine{"B", "B", 1, 3, 2}}),
              PurchaseOrderStatus::partiallyReceived);
    EXPECT_EQ(purchase_rules::statusOf({POLine{"A", "A", 1, 1, 2}, POLine{"B", "B", 1, 3, 3}}),
              PurchaseOrderStatus::received);
    // 1 - 2 would give -1, but what remains stops at 0.
    EXPECT_EQ(PurchaseReceiving::lineDescription(POLine{"A", "Item A", 1, 1, 2}),
              "Item A (ordered 1, received 2, remaining 0)");
    EXPECT_EQ(purchase_labels::itemCount(1), "1 item");
    EXPECT_EQ(purchase_labels::itemCount(0), "0 items");
    EXPECT_EQ(purchase_rules::priceText(250), "250.0");
    EXPECT_EQ(purchase_rules::priceText(0.1), "0.1");
}

TEST_F(PurchasingTest, ASupplierFormRetryReplacesTheSupplierItAdded) {
    // The same state is passed to each attempt and ties a retry to the supplier the failed save
    // added. With a fresh state the second attempt, stamped a second later, would get an id of its
    // own.
    SupplierFormState state;
    EXPECT_EQ(runTask(suppliers.saveSupplier(state, "  ", "x")).error, supplier_rules::kEnterName);
    world.saveResults = {false};
    EXPECT_FALSE(runTask(suppliers.saveSupplier(state, " Mill ", " 0700 ")).saved);
    clock.advance(std::chrono::seconds(1));
    EXPECT_TRUE(runTask(suppliers.saveSupplier(state, "Mill Ltd", "0700")).saved);
    ASSERT_EQ(business().suppliers.size(), 1);
    const QString id = business().suppliers[0].id;
    EXPECT_THAT(id, IsStampedId("sup-", kNow.millisecondsSinceEpoch()));  // the first attempt's
    EXPECT_EQ(business().suppliers[0].name, "Mill Ltd");

    // Editing keeps the supplier's id, so orders that hold it still find the supplier under its
    // new name.
    SupplierFormState edit{.editing = business().suppliers[0]};
    EXPECT_TRUE(runTask(suppliers.saveSupplier(edit, "Mill", "")).saved);
    EXPECT_EQ(business().suppliers.size(), 1);
    EXPECT_EQ(business().suppliers[0].id, id);
}

TEST_F(PurchasingTest, AFailedSupplierDeletionRestoresTheSupplierAndTheFormsChoice) {
    world.edit([](BusinessWorkspace& b) { b.suppliers = {Supplier{"s1", "One", ""}, Supplier{"s2", "Two", ""}}; });
    catalogView.setSelectedSupplierId("s2");
    // A single answer: the first deletion fails, and the second one further down goes through.
    world.saveResults = {false};
    world.duringSave = [&] {
        EXPECT_EQ(business().suppliers.size(), 1);  // gone at once
        EXPECT_FALSE(catalogView.selectedSupplierId());
    };
    EXPECT_FALSE(runTask(suppliers.deleteSupplier(business().suppliers[1])));
    world.duringSave = nullptr;
    EXPECT_EQ(business().suppliers.size(), 2);
    // Back at its old position, with the form's choice restored as well. The restored list is then
    // saved once as a whole.
    EXPECT_EQ(business().suppliers[1].id, "s2");
    EXPECT_EQ(catalogView.selectedSupplierId(), "s2");
    EXPECT_EQ(world.messages.last(), supplier_rules::kDeletionNotSaved);
    EXPECT_EQ(world.wholeSaves, 1);

    EXPECT_TRUE(runTask(suppliers.deleteSupplier(business().suppliers[1])));
    EXPECT_FALSE(catalogView.selectedSupplierId());
    // Orders keep the deleted supplier's id; its name reads "Unknown".
    EXPECT_EQ(supplier_rules::supplierName(business(), QStringLiteral("s2")), "Unknown");
    // An order with no supplier at all reads as blank, unlike one whose supplier has been deleted.
    EXPECT_EQ(supplier_rules::supplierName(business(), std::nullopt), "");
}

}  // namespace

}  // namespace quorvel_app::backoffice
