/*
 * Drives the processing of inventory commands end to end: a test stores products and orders or
 * transfers, writes command documents as a till would, calls processAll() and reads the documents
 * back. A command ends as "confirmed" with its stock moved, stays "pending" while the record it
 * needs is absent, or is turned down without moving stock. It is turned down as "failed" when the
 * command itself is malformed, and as "needsReview" when it conflicts with what the cloud holds.
 * The builder functions make commands that are consistent by default, and the tests then bend one
 * part. Documents live on through a test, so the table-driven tests give each case a fresh command
 * id and restore whatever an earlier case may have changed.
 */
#include "tests/platform/cloud_processing/processing_fixture.h"

using namespace processing_testing;

namespace {

// Builds the fields common to the commands here. The status starts as "pending", which is what
// makes processing take the command up.
MapFieldValue command(const char* type, std::vector<FieldValue> changes, MapFieldValue extra = {}) {
    MapFieldValue c{{k("type"), S(type)},
                    {k("reason"), S("PO-1")},
                    {k("userId"), S("owner-1")},
                    {k("occurredAt"), T("2025-03-02T08:00:00.000Z")},
                    {k("changes"), A(std::move(changes))},
                    {k("status"), S("pending")}};
    // Entries of `extra` are written last, so they also replace a default of the same key.
    for (auto& [key, value] : extra) c[key] = value;
    return c;
}

// The deltas are signed: -4 for the shop takes four units out of it. Shop and warehouse are
// separate, so a transfer shows as two changes in two commands, one out and one in.
FieldValue change(const char* productId, const char* code, std::int64_t shop, std::int64_t warehouse = 0) {
    return M({{k("productId"), S(productId)}, {k("productCode"), S(code)}, {k("shopDelta"), I(shop)},
              {k("warehouseDelta"), I(warehouse)}});
}

}  // namespace

namespace {

// A purchase receipt of `quantity` SKU-A at 6.5 into the shop, with the order
// as the till left it.
MapFieldValue receiptCommand(std::int64_t quantity, const char* receivedBy = "Ama Owusu") {
    // The same quantity goes into this line and into the stock change below, because a receipt
    // whose change and lines disagree is refused before its order matters.
    const FieldValue line = M({{k("productCode"), S("SKU-A")}, {k("productName"), S("A")},
                               {k("quantity"), I(quantity)}, {k("unitCost"), D(6.5)}});
    // receivedBy and receivedAt stand only in this copy of the order, not in the operation, so the
    // receipt that ends up on the stored order has to take them from here.
    return command("purchaseReceive", {change("pr-a", "SKU-A", quantity)},
                   {{k("relatedField"), S("purchaseOrders")},
                    {k("relatedDocumentId"), S("pu-1")},
                    {k("relatedDocument"),
                     M({{k("id"), S("PO-1")},
                        {k("receipts"), A({M({{k("id"), S("PR-1")}, {k("receivedBy"), S(receivedBy)},
                                              {k("receivedAt"), T("2025-03-02T07:59:00.000Z")}})})}})},
                    {k("operation"), M({{k("location"), S("shop")}, {k("receiptId"), S("PR-1")}, {k("lines"), A({line})}})}});
}

// Returns a copy, so layers read before a command can be compared with those found after it.
std::vector<FieldValue> layersOf(const MapFieldValue& product) { return product.at(k("costLayers")).asArray(); }

}  // namespace

// Order pu-1 is absent at first, so the command has nothing to be received against. Once the order
// is there, the untouched command must go through on the next pass.
TEST_F(ProcessingTest, PurchaseReceiptWaitsForItsOrderThenReceivesAsTheTillDid) {
    addProduct("pr-a", "SKU-A", 2, 4.0);
    ok(child(k("inventoryCommands"), k("IC-1")).set(receiptCommand(5)));

    // Waiting is no refusal: the command keeps its "pending" status and the two units in stock
    // stay two.
    EXPECT_EQ(processAll().waiting, 1);
    EXPECT_EQ(text(data(child(k("inventoryCommands"), k("IC-1"))), "status"), k("pending"));
    EXPECT_EQ(integer(data(child(k("products"), k("pr-a"))), "stockQuantity"), 2);

    // Storing the order is all it takes; the command is not written again. Of the 8 ordered none
    // has come yet, so the 5 delivered fit.
    ok(child(k("purchaseOrders"), k("pu-1")).set({{k("id"), S("PO-1")},
                                                  {k("status"), S("ordered")},
                                                  {k("lines"), A({M({{k("productCode"), S("SKU-A")}, {k("quantity"), I(8)},
                                                                     {k("receivedQuantity"), I(0)}})})}}));
    EXPECT_EQ(processAll().confirmed, 1);
    EXPECT_EQ(text(data(child(k("inventoryCommands"), k("IC-1"))), "status"), k("confirmed"));
    // The agreed price is the purchase price; the stock before it keeps its own in a layer of its own.
    const MapFieldValue product = data(child(k("products"), k("pr-a")));
    // 2 in stock plus 5 received.
    EXPECT_EQ(integer(product, "stockQuantity"), 7);
    EXPECT_DOUBLE_EQ(number(product, "purchasePrice"), 6.5);
    // The product began with 2 units at 4.0 and no cost layer. Processing first gives those units
    // a layer named after the product code, then adds the receipt's layer, named from the receipt
    // id and the code. Old stock has to come first in the list, and 2 + 5 matches the 7 in stock.
    ASSERT_EQ(layersOf(product).size(), 2u);
    EXPECT_EQ(text(layersOf(product)[0].asMap(), "id"), k("legacy-SKU-A"));
    EXPECT_DOUBLE_EQ(number(layersOf(product)[0].asMap(), "unitCost"), 4.0);
    EXPECT_EQ(integer(layersOf(product)[0].asMap(), "remainingQuantity"), 2);
    EXPECT_EQ(text(layersOf(product)[1].asMap(), "id"), k("PR-1-SKU-A"));
    EXPECT_DOUBLE_EQ(number(layersOf(product)[1].asMap(), "unitCost"), 6.5);
    EXPECT_EQ(integer(layersOf(product)[1].asMap(), "remainingQuantity"), 5);
    // A movement's id is built from the command's id and the position of the change in it: the
    // first change of IC-1 gives "command-IC-1-0". Other tests rely on this form to see whether a
    // command left a movement.
    const MapFieldValue movement = data(child(k("inventoryMovements"), k("command-IC-1-0")));
    EXPECT_EQ(integer(movement, "newShopQuantity"), 7);
    EXPECT_DOUBLE_EQ(number(movement, "purchasePrice"), 6.5);

    const MapFieldValue order = data(child(k("purchaseOrders"), k("pu-1")));
    // 5 of the 8 ordered have come, so the order stays open for the other 3.
    EXPECT_EQ(text(order, "status"), k("partiallyReceived"));
    EXPECT_EQ(integer(order.at(k("lines")).asArray()[0].asMap(), "receivedQuantity"), 5);
    ASSERT_EQ(order.at(k("receipts")).asArray().size(), 1u);
    const MapFieldValue receipt = order.at(k("receipts")).asArray()[0].asMap();
    EXPECT_EQ(text(receipt, "id"), k("PR-1"));
    EXPECT_EQ(text(receipt, "receivedBy"), k("Ama Owusu"));
    // The receipt keeps the till's own time of receiving, 07:59, and not the command's occurredAt
    // of 08:00. instantOf() takes a pointer, hence the named value.
    const FieldValue sentAt = T("2025-03-02T07:59:00.000Z");
    EXPECT_EQ(receipt.at(k("receivedAt")).asTimestamp(), cloud_processing::instantOf(&sentAt));
}

// The order as the cloud holds it decides what may still come: its receipts
// count even where a till's save of an older copy reset its lines.
TEST_F(ProcessingTest, ADeliveryAboveWhatTheOrderHasOutstandingIsRefusedWhole) {
    // The order already has a receipt for 4 of SKU-A. With 10 ordered, 6 are left, whether the
    // line says 0 received or 4: the receipt and the line's own count are not added up. So 7 are
    // refused and 6 complete the order. With lines of 3 and 7, the 4 earlier and 5 new units make
    // 9, which fill the first line with 3 and the second with 6. An order for SKU-B alone has
    // nothing outstanding for SKU-A, hence a limit of 0.
    const struct {
        const char* name;
        std::vector<FieldValue> lines;     // the order's, as stored
        std::int64_t delivered;
        const char* error;                  // none: received
        // A refused delivery can still change these: in the first case the line is stored with 0
        // and reads 4 afterwards, which is what the earlier receipt accounts for.
        std::vector<std::int64_t> received; // each line's afterwards
        // Follows from the received counts and not from the stored status: every case stores
        // "partiallyReceived", yet the order that lists only SKU-B ends as "ordered", since
        // nothing has come for its line.
        const char* status;
    } cases[] = {
        {"more than the receipts left", {M({{k("productCode"), S("SKU-A")}, {k("productName"), S("A")}, {k("quantity"), I(10)}, {k("receivedQuantity"), I(0)}})},
         7, "The delivery for A cannot exceed 6.", {4}, "partiallyReceived"},
        {"what the receipts left", {M({{k("productCode"), S("SKU-A")}, {k("quantity"), I(10)}, {k("receivedQuantity"), I(4)}})},
         6, nullptr, {10}, "received"},
        {"two lines of the product fill in order",
         {M({{k("productCode"), S("SKU-A")}, {k("quantity"), I(3)}}), M({{k("productCode"), S("SKU-A")}, {k("quantity"), I(7)}})},
         5, nullptr, {3, 6}, "partiallyReceived"},
        {"a product the order does not list", {M({{k("productCode"), S("SKU-B")}, {k("quantity"), I(4)}})}, 1,
         "The delivery for A cannot exceed 0.", {0}, "ordered"},
    };
    // Numbers the commands IC-1, IC-2 and so on. A reused id would also reuse the movement id, and
    // a movement left by an earlier case could then pass for this one's.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the stock back to 20, since the cases that succeed raise it.
        addProduct("pr-a", "SKU-A", 20, 4.0);
        const FieldValue earlier = M({{k("id"), S("PR-0")},
                                      {k("lines"), A({M({{k("productCode"), S("SKU-A")}, {k("productName"), S("A")},
                                                         {k("quantity"), I(4)}})})}});
        // set() without merge replaces the whole order, so receipts added by the case before do
        // not count in this one.
        ok(recorded(k("purchaseOrders"), k("pu-1")).set({{k("id"), S("PO-1")}, {k("status"), S("partiallyReceived")},
                                                      {k("lines"), A(c.lines)}, {k("receipts"), A({earlier})}}));
        const QString id = QStringLiteral("IC-%1").arg(++n);
        ok(child(k("inventoryCommands"), id).set(receiptCommand(c.delivered)));
        processAll();

        const MapFieldValue result = data(child(k("inventoryCommands"), id));
        const MapFieldValue order = data(child(k("purchaseOrders"), k("pu-1")));
        std::vector<std::int64_t> received;
        // The lines are read in their stored order, which is what shows that the first line fills
        // before the second.
        for (const FieldValue& line : order.at(k("lines")).asArray())
            received.push_back(cloud_processing::countOf(line.asMap(), k("receivedQuantity")));  // none: 0
        EXPECT_EQ(received, c.received);
        if (c.error) {
            EXPECT_EQ(text(result, "status"), k("needsReview"));
            EXPECT_EQ(text(result, "error"), k(c.error));
            // Refused whole means that no part of the delivery goes in: 7 asked with 6 left brings
            // 0, not 6.
            EXPECT_EQ(integer(data(child(k("products"), k("pr-a"))), "stockQuantity"), 20);
            // Just the earlier receipt; the refused one must not be listed, or it would count
            // against later deliveries.
            EXPECT_EQ(order.at(k("receipts")).asArray().size(), 1u);
            EXPECT_FALSE(exists(child(k("inventoryMovements"), QStringLiteral("command-%1-0").arg(id))));
        } else {
            EXPECT_EQ(text(result, "status"), k("confirmed"));
            EXPECT_EQ(integer(data(child(k("products"), k("pr-a"))), "stockQuantity"), 20 + c.delivered);
            EXPECT_EQ(order.at(k("receipts")).asArray().size(), 2u);
        }
        EXPECT_EQ(text(order, "status"), k(c.status));
    }
}

// A stock command leaves the cost layers as the till that made it does:
// stock that goes out, moves or is counted takes none; stock that comes back
// at a cost gets the till's layer, behind the stock no layer covered.
TEST_F(ProcessingTest, StockCommandsTouchTheCostLayersOnlyWithStockThatComesInAtACost) {
    // Ten in stock but a layer for only 6 of them, at 5.0, so 4 units have no layer. That gap lets
    // the test see whether an outgoing command draws on the layer or fills in a missing one.
    addProduct("pr-a", "SKU-A", 10, 4.0, {{5.0, 6, 1}});
    const std::vector<FieldValue> stored = layersOf(data(child(k("products"), k("pr-a"))));
    ok(child(k("inventoryCommands"), k("IC-1")).set(command("stockDisposition", {change("pr-a", "SKU-A", -2)})));
    ok(child(k("inventoryCommands"), k("IC-2")).set(command("stockAdjustment", {change("pr-a", "SKU-A", -1, 3)})));
    // Only the shop side of the transfer is booked here. The four units are in neither location
    // until a receipt brings them in.
    ok(child(k("inventoryCommands"), k("IC-3")).set(command(
        "transferDispatch", {change("pr-a", "SKU-A", -4)},
        {{k("operation"), M({{k("direction"), S("shopToWarehouse")},
                             {k("lines"), A({M({{k("productCode"), S("SKU-A")}, {k("dispatchedQuantity"), I(4)}})})}})}})));
    EXPECT_EQ(processAll().confirmed, 3);
    MapFieldValue product = data(child(k("products"), k("pr-a")));
    // Shop: 10 - 2 - 1 - 4 = 3. The warehouse has just the 3 that the adjustment added.
    EXPECT_EQ(integer(product, "stockQuantity"), 3);
    EXPECT_EQ(integer(product, "warehouseQuantity"), 3);
    // The whole list is compared, so a changed quantity, cost or order of the layers would show,
    // as would an added layer.
    EXPECT_EQ(layersOf(product), stored);

    // A plain adjustment becomes a return at a cost by carrying unitCost and a costLayer of its
    // own. change() has no room for these, so they are put into a copy of its map.
    FieldValue returned = change("pr-a", "SKU-A", 2);
    MapFieldValue returnedChange = returned.asMap();
    returnedChange[k("unitCost")] = D(4.5);
    returnedChange[k("costLayer")] = M({{k("id"), S("RT-1-SKU-A")}, {k("receivedAt"), T("2025-03-01T10:00:00.000Z")},
                                         {k("source"), S("Customer return RT-1")}});
    ok(child(k("inventoryCommands"), k("IC-4")).set(command("stockAdjustment", {M(returnedChange)})));
    EXPECT_EQ(processAll().confirmed, 1);
    product = data(child(k("products"), k("pr-a")));
    // The return's cost of 4.5 goes into its layer and leaves the purchase price alone, unlike a
    // purchase receipt, which sets the price.
    EXPECT_DOUBLE_EQ(number(product, "purchasePrice"), 4.0);
    const std::vector<FieldValue> layers = layersOf(product);
    // Before the return 3 + 3 = 6 units are left, as many as the old layer holds, so no "legacy"
    // layer is made and the return's layer comes second.
    ASSERT_EQ(layers.size(), 2u);  // the six of the old layer cover the six in stock
    EXPECT_EQ(layers[0], stored[0]);
    EXPECT_EQ(text(layers[1].asMap(), "id"), k("RT-1-SKU-A"));
    EXPECT_DOUBLE_EQ(number(layers[1].asMap(), "unitCost"), 4.5);
    EXPECT_EQ(integer(layers[1].asMap(), "remainingQuantity"), 2);
    EXPECT_EQ(text(layers[1].asMap(), "source"), k("Customer return RT-1"));
}


// Follows a transfer from dispatch to receipt, and a write-off beside it, checking the related
// record that each command creates or updates as well as the stock.
TEST_F(ProcessingTest, CommandsMoveStockOfEveryLocationAndKeepTheirRecords) {
    addProduct("pr-a", "SKU-A", 10, 4.0, {{5.0, 10, 1}});
    addProduct("pr-b", "SKU-B", 3, 2.0);
    // A transfer to the warehouse and a write-off leave the layers alone.
    ok(child(k("inventoryCommands"), k("IC-1")).set(command(
        "transferDispatch", {change("pr-a", "SKU-A", -4)},
        {{k("relatedField"), S("stockTransfers")},
         {k("relatedDocumentId"), S("st-1")},
         {k("operation"), M({{k("direction"), S("shopToWarehouse")},
                             {k("lines"), A({M({{k("productCode"), S("SKU-A")}, {k("dispatchedQuantity"), I(4)},
                                                {k("receivedQuantity"), I(0)}})})}})}})));
    // The write-off brings its own record and an audit entry, which processing has to store under
    // st-2 and among the audit entries.
    ok(child(k("inventoryCommands"), k("IC-2")).set(command(
        "stockDisposition", {change("pr-b", "SKU-B", -1)},
        {{k("relatedField"), S("stockDispositions")},
         {k("relatedDocumentId"), S("st-2")},
         {k("operation"), M({{k("record"), M({{k("id"), S("SD-1")}, {k("createdAt"), T("2025-03-02T08:00:00.000Z")}})}})},
         {k("auditEntries"), A({M({{k("documentId"), S("au-1")}, {k("productCode"), S("SKU-B")},
                                   {k("timestamp"), T("2025-03-02T08:00:00.000Z")}})})}})));
    EXPECT_EQ(processAll().confirmed, 2);

    const MapFieldValue a = data(child(k("products"), k("pr-a")));
    // 10 - 4 = 6 leave the shop at dispatch.
    EXPECT_EQ(integer(a, "stockQuantity"), 6);
    EXPECT_EQ(integer(a, "warehouseQuantity"), 0);  // in transit until received
    EXPECT_EQ(text(data(child(k("stockTransfers"), k("st-1"))), "status"), k("dispatched"));

    // The received map is keyed by product code, and its 4 has to agree with the 4 of the
    // warehouse change.
    ok(child(k("inventoryCommands"), k("IC-3")).set(command(
        "transferReceive", {change("pr-a", "SKU-A", 0, 4)},
        {{k("relatedField"), S("stockTransfers")},
         {k("relatedDocumentId"), S("st-1")},
         {k("operation"), M({{k("received"), M({{k("SKU-A"), I(4)}})}})}})));
    EXPECT_EQ(processAll().confirmed, 1);
    EXPECT_EQ(integer(data(child(k("products"), k("pr-a"))), "warehouseQuantity"), 4);
    const MapFieldValue transfer = data(child(k("stockTransfers"), k("st-1")));
    // All 4 dispatched units are in, so the transfer is closed and not left partly received.
    EXPECT_EQ(text(transfer, "status"), k("received"));
    EXPECT_EQ(integer(transfer.at(k("lines")).asArray()[0].asMap(), "receivedQuantity"), 4);

    EXPECT_EQ(integer(data(child(k("products"), k("pr-b"))), "stockQuantity"), 2);
    const MapFieldValue disposition = data(child(k("stockDispositions"), k("st-2")));
    // The time must arrive as a timestamp value, not as text, after its way through the command's
    // nested record.
    EXPECT_TRUE(disposition.at(k("createdAt")).isTimestamp());
    // The stored entry takes its id from the command and its position, not from the "au-1" the
    // till put in documentId.
    EXPECT_TRUE(exists(child(k("auditEntries"), k("command-IC-2-0"))));
}

// Sets the two kinds of refusal side by side: a missing product is a matter for review, while an
// unknown command type fails outright.
TEST_F(ProcessingTest, CommandsForMissingProductsOrOfUnknownKindAreNotApplied) {
    addProduct("pr-a", "SKU-A", 10, 4.0);
    // The first change would be fine by itself. Since SKU-X is missing, its 5 units must not go in
    // either: a command applies as a whole or not at all.
    ok(child(k("inventoryCommands"), k("IC-1")).set(
        command("shopRestock", {change("pr-a", "SKU-A", 5), change("pr-x", "SKU-X", 1)})));
    ok(child(k("inventoryCommands"), k("IC-2")).set(command("magic", {change("pr-a", "SKU-A", 5)})));
    processAll();
    const MapFieldValue first = data(child(k("inventoryCommands"), k("IC-1")));
    EXPECT_EQ(text(first, "status"), k("needsReview"));
    EXPECT_EQ(text(first, "error"), k("Product SKU-X no longer exists in this business."));
    EXPECT_EQ(text(data(child(k("inventoryCommands"), k("IC-2"))), "status"), k("failed"));
    // Neither command's 5 units arrived; one slipping through would make this 15.
    EXPECT_EQ(integer(data(child(k("products"), k("pr-a"))), "stockQuantity"), 10);
}

// A command applies only the stock changes its kind makes, in the direction
// and the place it makes them, and as many as its lines say.
TEST_F(ProcessingTest, CommandsWhoseChangesDoNotFitTheirKindChangeNoStock) {
    addProduct("pr-a", "SKU-A", 10, 4.0);
    // Stored so that the receipt cases below name an order that exists. Without it a receipt could
    // be left waiting, and the test would not show that the change itself is refused.
    ok(child(k("purchaseOrders"), k("pu-1")).set({{k("id"), S("PO-1")}, {k("status"), S("ordered")}}));
    // Location and quantity are set apart from the stock change, so that a case can make the two
    // contradict each other.
    auto receipt = [](const char* location, std::int64_t quantity) {
        return MapFieldValue{{k("relatedField"), S("purchaseOrders")},
                             {k("relatedDocumentId"), S("pu-1")},
                             {k("operation"), M({{k("location"), S(location)},
                                                 {k("receiptId"), S("PR-1")},
                                                 {k("lines"), A({M({{k("productCode"), S("SKU-A")},
                                                                    {k("quantity"), I(quantity)}})})}})}};
    };
    // `listed` is what the lines say was sent, free to differ from the units the change takes out.
    auto dispatch = [](std::int64_t listed) {
        return MapFieldValue{{k("operation"), M({{k("direction"), S("shopToWarehouse")},
                                                 {k("lines"), A({M({{k("productCode"), S("SKU-A")},
                                                                    {k("dispatchedQuantity"), I(listed)}})})}})}};
    };
    FieldValue costly = change("pr-a", "SKU-A", 1);
    MapFieldValue costlyChange = costly.asMap();
    // The quantity of this restock is fine; its negative cost alone makes it unfit.
    costlyChange[k("unitCost")] = D(-3.0);
    // There are two reasons for refusal. Changes "do not fit" when their direction, location, size
    // or cost is wrong for the type, such as a restock of -5 or a warehouse receipt counted in the
    // shop. They "do not match" when the direction is right but the lines give another number: 4
    // taken out against 2 listed, or 50 received against 5.
    const struct {
        const char* name;
        MapFieldValue command;
        const char* error;
    } cases[] = {
        {"a restock that takes stock away", command("shopRestock", {change("pr-a", "SKU-A", -5)}),
         "The stock changes do not fit a shopRestock command."},
        {"a warehouse restock into the shop", command("warehouseRestock", {change("pr-a", "SKU-A", 5)}),
         "The stock changes do not fit a warehouseRestock command."},
        {"a write-off that adds stock", command("stockDisposition", {change("pr-a", "SKU-A", 1)}),
         "The stock changes do not fit a stockDisposition command."},
        {"a transfer out that adds stock", command("transferDispatch", {change("pr-a", "SKU-A", 4)}, dispatch(4)),
         "The stock changes do not fit a transferDispatch command."},
        {"a transfer out of more than its lines", command("transferDispatch", {change("pr-a", "SKU-A", -4)}, dispatch(2)),
         "The stock changes do not match the command's lines."},
        {"a receipt of more than its lines", command("purchaseReceive", {change("pr-a", "SKU-A", 50)}, receipt("shop", 5)),
         "The stock changes do not match the command's lines."},
        {"a warehouse receipt counted in the shop",
         command("purchaseReceive", {change("pr-a", "SKU-A", 5)}, receipt("warehouse", 5)),
         "The stock changes do not fit a purchaseReceive command."},
        {"a change beyond any stock", command("shopRestock", {change("pr-a", "SKU-A", 2'000'000'000'000)}),
         "The stock changes do not fit a shopRestock command."},
        {"a restock at a negative cost", command("shopRestock", {M(costlyChange)}),
         "The stock changes do not fit a shopRestock command."},
    };
    // The product is not restored between cases, because none of them may change it. The check
    // after the loop therefore covers them all at once.
    int n = 0;
    for (const auto& c : cases) {
        const QString id = QStringLiteral("IC-%1").arg(++n);
        ok(child(k("inventoryCommands"), id).set(c.command));
        processAll();
        const MapFieldValue result = data(child(k("inventoryCommands"), id));
        EXPECT_EQ(text(result, "status"), k("failed")) << c.name;
        EXPECT_EQ(text(result, "error"), k(c.error)) << c.name;
    }
    EXPECT_EQ(integer(data(child(k("products"), k("pr-a"))), "stockQuantity"), 10);
    // The receipt cases name this order, so a receipt recorded despite the refusal would appear
    // here.
    EXPECT_FALSE(data(child(k("purchaseOrders"), k("pu-1"))).count(k("receipts")));
    // The collection as a whole is empty, so no command left a movement under any id.
    EXPECT_EQ(value(business().collection(k("inventoryMovements")).get()).size(), 0u);
}

namespace {

// A transfer receipt of `units` of each product code into the warehouse, as a
// till sends it, naming its transfer under `field` ("" names none).
MapFieldValue transferReceipt(std::vector<std::pair<const char*, std::int64_t>> units, const char* field = "stockTransfers",
                              const char* transferId = "st-1", bool intoShop = false) {
    std::vector<FieldValue> changes;
    MapFieldValue received;
    for (const auto& [code, quantity] : units) {
        // The product is found by the tidied code, so " sku-a " still points at pr-a; any other
        // code stands for pr-b.
        const char* productId = QByteArray(code).trimmed().toUpper() == "SKU-A" ? "pr-a" : "pr-b";
        // The units go to one location only. With intoShop they are counted in the shop, which
        // contradicts a transfer bound for the warehouse.
        changes.push_back(change(productId, code, intoShop ? quantity : 0, intoShop ? 0 : quantity));
        // The code is kept exactly as given, spaces and case included, so that processing has to
        // match it to the transfer's line itself.
        received[k(code)] = I(quantity);
    }
    MapFieldValue extra{{k("operation"), M({{k("received"), M(received)}})}};
    // With an empty field both keys are left out, which differs from sending them blank.
    if (*field) {
        extra[k("relatedField")] = S(field);
        extra[k("relatedDocumentId")] = S(transferId);
    }
    MapFieldValue c = command("transferReceive", std::move(changes), std::move(extra));
    // Replaces the purchase order number that command() puts in by default.
    c[k("reason")] = S("TR-1");
    return c;
}

// The dispatch that makes transfer "st-1": `units` of SKU-A from the shop to the warehouse.
MapFieldValue transferDispatch(std::int64_t units) {
    // Takes the units out of the shop and lists the same number on its line. Nothing is added to
    // the warehouse, as that is the receipt's part.
    MapFieldValue c = command(
        "transferDispatch", {change("pr-a", "SKU-A", -units)},
        {{k("relatedField"), S("stockTransfers")},
         {k("relatedDocumentId"), S("st-1")},
         {k("operation"), M({{k("direction"), S("shopToWarehouse")},
                             {k("lines"), A({M({{k("productCode"), S("SKU-A")}, {k("productName"), S("A")},
                                                {k("dispatchedQuantity"), I(units)}, {k("receivedQuantity"), I(0)}})})}})}});
    c[k("reason")] = S("TR-1");
    return c;
}

}  // namespace

// A receipt takes at most what its record, as the cloud holds it, still has
// outstanding, and names that record where it lives. Whichever till sends it
// and whatever copy that till held, a receipt that asks for more, or names
// no record, is refused with its reason and moves nothing; one whose transfer
// the cloud does not hold yet waits and moves nothing.
TEST_F(ProcessingTest, AReceiptTakesOnlyWhatItsRecordStillHasOutstanding) {
    // Each case starts with 5 dispatched and 5 in the warehouse. With 3 already received, 2 are in
    // transit: a receipt of 2 brings the transfer to 5 and the warehouse to 7, while one of 4 is
    // refused and leaves 3 and 5. A conflict with the stored transfer ends in "needsReview", a
    // receipt that does not properly name a transfer in "failed", and one naming a transfer not
    // yet held stays "pending".
    const struct {
        const char* name;
        std::int64_t alreadyReceived;  // of the transfer's 5
        MapFieldValue command;
        const char* status;           // of the command afterwards
        const char* error;            // none: no reason given
        std::int64_t received;        // the transfer's afterwards
        std::int64_t warehouse;       // SKU-A in the warehouse afterwards (5 before)
    } cases[] = {
        {"the rest of a partly received transfer", 3, transferReceipt({{"SKU-A", 2}}), "confirmed", nullptr, 5, 7},
        {"the rest, its code written another way", 3, transferReceipt({{" sku-a ", 2}}), "confirmed", nullptr, 5, 7},
        {"a transfer received in full, again", 5, transferReceipt({{"SKU-A", 2}}), "needsReview",
         "Transfer TR-1 has already been received in full.", 5, 5},
        {"more than is still in transit", 3, transferReceipt({{"SKU-A", 4}}), "needsReview",
         "The receipt for A cannot exceed the 2 still in transit.", 3, 5},
        {"500 of a transfer of 5", 0, transferReceipt({{"SKU-A", 500}}), "needsReview",
         "The receipt for A cannot exceed the 5 still in transit.", 0, 5},
        {"a product the transfer does not carry", 0, transferReceipt({{"SKU-B", 1}}), "needsReview",
         "Transfer TR-1 has no line for SKU-B.", 0, 5},
        {"goods of a transfer to the warehouse counted in the shop", 0,
         transferReceipt({{"SKU-A", 2}}, "stockTransfers", "st-1", true), "needsReview",
         "The goods of transfer TR-1 go to the warehouse.", 0, 5},
        {"a transfer receipt naming no transfer", 0, transferReceipt({{"SKU-A", 2}}, ""), "failed",
         "A transfer receipt must name its transfer.", 0, 5},
        {"a transfer receipt naming it as a purchase order", 0, transferReceipt({{"SKU-A", 2}}, "purchaseOrders", "st-1"),
         "failed", "A transfer receipt must name its transfer.", 0, 5},
        {"a receipt of a transfer the cloud does not hold", 0,
         transferReceipt({{"SKU-A", 2}}, "stockTransfers", "st-elsewhere"), "pending", nullptr, 0, 5},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        addProduct("pr-a", "SKU-A", 10, 4.0);
        // Merged, so that the fields addProduct() has just written stay beside the warehouse
        // quantity.
        ok(child(k("products"), k("pr-a"))
               .set({{k("warehouseQuantity"), I(5)}}, cloud_sdk::SetOptions::merge()));
        addProduct("pr-b", "SKU-B", 10, 2.0);
        // The transfer is written anew for each case, with a status that agrees with its count: 0
        // gives "dispatched", 3 "partiallyReceived" and 5 "received".
        ok(recorded(k("stockTransfers"), k("st-1"))
               .set({{k("id"), S("TR-1")}, {k("direction"), S("shopToWarehouse")},
                     {k("status"), S(c.alreadyReceived == 0 ? "dispatched" : c.alreadyReceived < 5 ? "partiallyReceived" : "received")},
                     {k("lines"), A({M({{k("productCode"), S("SKU-A")}, {k("productName"), S("A")},
                                        {k("dispatchedQuantity"), I(5)}, {k("receivedQuantity"), I(c.alreadyReceived)}})})}}));
        // Kept whole, so that the receipt naming SKU-B can be shown to leave no trace on that
        // product.
        const MapFieldValue productB = data(child(k("products"), k("pr-b")));
        const QString id = QStringLiteral("IC-%1").arg(++n);
        ok(child(k("inventoryCommands"), id).set(c.command));
        processAll();

        const MapFieldValue result = data(child(k("inventoryCommands"), id));
        EXPECT_EQ(text(result, "status"), k(c.status));
        // A null error means that the case makes no claim about the field, not that the field must
        // be absent.
        if (c.error) {
            EXPECT_EQ(text(result, "error"), k(c.error));
        }
        const MapFieldValue transfer = data(child(k("stockTransfers"), k("st-1")));
        EXPECT_EQ(integer(transfer.at(k("lines")).asArray()[0].asMap(), "receivedQuantity"), c.received);
        const MapFieldValue productA = data(child(k("products"), k("pr-a")));
        EXPECT_EQ(integer(productA, "warehouseQuantity"), c.warehouse);
        // The shop keeps its 10 in every case, including the one that tries to count the goods
        // there.
        EXPECT_EQ(integer(productA, "stockQuantity"), 10);
        EXPECT_EQ(data(child(k("products"), k("pr-b"))), productB);
        // A movement exists exactly when the command was confirmed. The strings are wrapped
        // because comparing two char pointers would compare addresses, not text.
        EXPECT_EQ(exists(child(k("inventoryMovements"), QStringLiteral("command-%1-0").arg(id))),
                  QLatin1String(c.status) == QLatin1String("confirmed"));
        if (QLatin1String(c.status) == QLatin1String("confirmed")) {
            // Both confirmed cases bring in the last 2 of 5, so the transfer is complete.
            EXPECT_EQ(text(transfer, "status"), k("received"));
        }
    }
}

// A purchase receipt names its order under "purchaseOrders": one that names
// none, or names it under another list, is refused and brings nothing, not
// even at its price.
TEST_F(ProcessingTest, APurchaseReceiptThatNamesNoOrderIsRefused) {
    addProduct("pr-a", "SKU-A", 2, 4.0);
    ok(child(k("purchaseOrders"), k("pu-1")).set({{k("id"), S("PO-1")}, {k("status"), S("ordered")},
                                                  {k("lines"), A({M({{k("productCode"), S("SKU-A")}, {k("quantity"), I(8)}})})}}));
    // Far more than the 8 ordered, so if such a receipt were applied the stock would show it
    // plainly.
    MapFieldValue noOrder = receiptCommand(1000);
    noOrder.erase(k("relatedField"));
    noOrder.erase(k("relatedDocumentId"));
    // Still names pu-1, but under the list of transfers, where a purchase receipt's order does not
    // live.
    MapFieldValue underTransfers = receiptCommand(1000);
    underTransfers[k("relatedField")] = S("stockTransfers");
    // The 5 units would fit the order, so the blank id is the one thing wrong here: spaces alone
    // count as naming nothing.
    MapFieldValue blankId = receiptCommand(5);
    blankId[k("relatedDocumentId")] = S("  ");
    // Kept to show afterwards that the order, its status and its lines are as they were.
    const MapFieldValue order = data(child(k("purchaseOrders"), k("pu-1")));
    int n = 0;
    for (const MapFieldValue& forged : {noOrder, underTransfers, blankId}) {
        const QString id = QStringLiteral("IC-%1").arg(++n);
        ok(child(k("inventoryCommands"), id).set(forged));
        processAll();
        const MapFieldValue result = data(child(k("inventoryCommands"), id));
        EXPECT_EQ(text(result, "status"), k("failed")) << id.toStdString();
        EXPECT_EQ(text(result, "error"), k("A purchase receipt must name its purchase order.")) << id.toStdString();
    }
    const MapFieldValue product = data(child(k("products"), k("pr-a")));
    EXPECT_EQ(integer(product, "stockQuantity"), 2);
    // The receipts carry a unit cost of 6.5, so a price still at 4.0 shows that a refused receipt
    // does not bring its cost in either.
    EXPECT_DOUBLE_EQ(number(product, "purchasePrice"), 4.0);
    EXPECT_EQ(data(child(k("purchaseOrders"), k("pu-1"))), order);
    EXPECT_EQ(value(business().collection(k("inventoryMovements")).get()).size(), 0u);
}

// A dispatch and its receipt made at once on a till that was offline reach
// the cloud together: whichever is processed first, the receipt applies once,
// after the dispatch has made its transfer.
TEST_F(ProcessingTest, ADispatchAndItsReceiptApplyInEitherOrder) {
    // Both rounds have to start alike, with 10 in the shop and no transfer st-1, because they
    // share one store and expect the same end.
    for (const bool receiptFirst : {true, false}) {
        SCOPED_TRACE(receiptFirst ? "the receipt first" : "the dispatch first");
        addProduct("pr-a", "SKU-A", 10, 4.0);
        // Absent in the first round, hence the check. In the second it is the transfer that round
        // one received in full, against which a new receipt would be refused.
        if (exists(child(k("stockTransfers"), k("st-1")))) ok(recorded(k("stockTransfers"), k("st-1")).deleteDocument());
        // The processing takes pending work in the order of its ids.
        const QString dispatchId = receiptFirst ? k("IC-2-dispatch") : k("IC-1-dispatch");
        // The number in the id sets the order and the suffix keeps the ids of the two rounds
        // apart, so no command of the first round is written over in the second.
        const QString receiptId = receiptFirst ? k("IC-1-receipt") : k("IC-2-receipt");
        ok(child(k("inventoryCommands"), dispatchId).set(transferDispatch(4)));
        ok(child(k("inventoryCommands"), receiptId).set(transferReceipt({{"SKU-A", 4}})));

        const CloudProcessor::Report first = processAll();
        // With the receipt first, it finds no transfer and waits while the dispatch is confirmed,
        // giving 1 confirmed and 1 waiting. With the dispatch first, the transfer exists by the
        // time the receipt is reached, and one pass confirms both.
        EXPECT_EQ(first.confirmed, receiptFirst ? 1 : 2);
        EXPECT_EQ(first.waiting, receiptFirst ? 1 : 0);
        // Confirms the receipt that waited. In the other round nothing is pending any more, and
        // the pass must not apply anything a second time.
        processAll();
        EXPECT_EQ(text(data(child(k("inventoryCommands"), dispatchId)), "status"), k("confirmed"));
        EXPECT_EQ(text(data(child(k("inventoryCommands"), receiptId)), "status"), k("confirmed"));
        const MapFieldValue product = data(child(k("products"), k("pr-a")));
        // 10 - 4 = 6 in the shop and 4 in the warehouse, in either order. A receipt applied twice
        // would leave 8 there.
        EXPECT_EQ(integer(product, "stockQuantity"), 6);
        EXPECT_EQ(integer(product, "warehouseQuantity"), 4);
        const MapFieldValue transfer = data(child(k("stockTransfers"), k("st-1")));
        EXPECT_EQ(text(transfer, "status"), k("received"));
        EXPECT_EQ(integer(transfer.at(k("lines")).asArray()[0].asMap(), "receivedQuantity"), 4);
    }
}
