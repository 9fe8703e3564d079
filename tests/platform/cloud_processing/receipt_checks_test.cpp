// Receipts, dispatches and the records they change, written through the cloud
// SDK by a signed-in Inventory Clerk under the project's rules and handed to
// the real processing: the forms a till sends are confirmed; every other one
// is refused with its reason and leaves the stock, the order, the transfers,
// the movements and the audit as they were.

#include "platform/cloud_processing/receipts.h"
#include "tests/platform/cloud_processing/processing_fixture.h"

#include <functional>

using namespace processing_testing;

namespace {

// Adds a second signed-in connection, the clerk's till, to the fixture. A case brings the records
// to a known state with `reset`, sends a command with `submit` and compares stock, orders and
// transfers, or the whole `cloudState`, with what it expects. The static builders are public
// because the `OrderSettling` test, which does not derive from this class, uses `line` too.
class ReceiptChecksTest : public ProcessingTest {
protected:
    // The base set-up has to run first, since it opens the `cloud` connection that writes the
    // clerk's membership.
    void SetUp() override {
        ProcessingTest::SetUp();
        ok(cloud->document(k("business_members/clerk"))
               .set({{k("ownerId"), S("owner-1")}, {k("businessIds"), A({S("b1")})}, {k("role"), S("Inventory Clerk")},
                     {k("permissions"), A({S("products"), S("inventory"), S("purchases"), S("suppliers")})},
                     {k("active"), B(true)}}));
        // The clerk gets an app of his own, so `db` stays signed in as the owner.
        App* till = connect("clerk-till", true);
        testing_support::signInWithIssuedToken(till, k("clerk"));
        clerk = Firestore::getInstance(till);
        others.push_back(clerk);
    }

    // Oil 1L (36 in the shop, 20 in the warehouse), Phones and Tea; order
    // PO-1 of 10 Oil and 5 Tea (its Tea line named only by name), of which
    // receipt PR-1 brought 4 Oil; transfer TR-1 of 5 Oil from the warehouse,
    // none received yet. The order and the transfer as the processing left them.
    void reset() {
        // A plain `set` replaces the whole document, so stock and cost layers that an earlier case
        // left behind are gone.
        auto product = [&](const char* id, const char* name, const char* code, std::int64_t shop, std::int64_t warehouse) {
            ok(recorded(k("products"), k(id)).set({{k("name"), S(name)}, {k("productCode"), S(code)},
                                                    {k("stockQuantity"), I(shop)}, {k("warehouseQuantity"), I(warehouse)},
                                                    {k("purchasePrice"), D(60.0)}, {k("costLayers"), A({})}}));
        };
        product("p-oil", "Oil 1L", "OIL", 36, 20);
        product("p-phone", "Phones", "PH", 10, 0);
        product("p-tea", "Tea", "TEA", 20, 0);
        // The 4 Oil received on the line must agree with the 4 in receipt PR-1, because settling
        // an order takes the received quantities from its receipts.
        ok(recorded(k("purchaseOrders"), k("pu-1"))
               .set({{k("id"), S("PO-1")},
                     {k("status"), S("partiallyReceived")},
                     {k("lines"), A({M({{k("productCode"), S("OIL")}, {k("productName"), S("Oil 1L")},
                                        {k("unitPrice"), D(66.0)}, {k("quantity"), I(10)}, {k("receivedQuantity"), I(4)}}),
                                     M({{k("productCode"), S("")}, {k("productName"), S("Tea")}, {k("unitPrice"), D(50.0)},
                                        {k("quantity"), I(5)}, {k("receivedQuantity"), I(0)}})})},
                     {k("receipts"), A({M({{k("id"), S("PR-1")}, {k("location"), S("shop")},
                                           {k("lines"), A({line("OIL", "Oil 1L", I(4))})},
                                           {k("receivedBy"), S("Ama")}})})}}));
        ok(recorded(k("stockTransfers"), k("st-1"))
               .set({{k("id"), S("TR-1")}, {k("direction"), S("warehouseToShop")}, {k("status"), S("dispatched")},
                     {k("lines"), A({M({{k("productCode"), S("OIL")}, {k("productName"), S("Oil 1L")},
                                        {k("dispatchedQuantity"), I(5)}, {k("receivedQuantity"), I(0)}})})}}));
        // Removes the transfers that cases name beyond st-1, so that no case meets one from
        // before. Commands, movements and audit entries stay, which is why command ids must not
        // repeat and `cloudState` is compared before and after, not with fixed values.
        for (const char* gone : {"st-2", "st-9", "st-x"}) ok(recorded(k("stockTransfers"), k(gone)).deleteDocument());
    }

    // Everything a command could change.
    std::vector<MapFieldValue> cloudState() {
        // Commands are left out on purpose: `submit` writes one and the processing changes its
        // status, so even a refused command would make the two states differ.
        std::vector<MapFieldValue> state;
        for (const char* collection :
             {"products", "purchaseOrders", "stockTransfers", "inventoryMovements", "auditEntries", "stockDispositions"})
            for (const DocumentSnapshot& document : value(cloud->collection(k("businesses/b1/") + k(collection)).get()).documents()) {
                MapFieldValue entry = document.data();
                // The path goes into the entry so that equal data under another document id still
                // counts as a change.
                entry[k("_path")] = FieldValue::fromString(document.reference().path());
                state.push_back(std::move(entry));
            }
        return state;
    }

    // A missing field reads as -1, so it cannot be taken for a stock of 0.
    std::int64_t stock(const char* product, const char* key) { return integer(data(recorded(k("products"), k(product))), key); }
    MapFieldValue order() { return data(recorded(k("purchaseOrders"), k("pu-1"))); }
    // The quantities come in the order of the record's lines: {10, 0} on PO-1 means 10 Oil and no
    // Tea.
    std::vector<std::int64_t> received(const MapFieldValue& record) {
        std::vector<std::int64_t> out;
        for (const FieldValue& line : record.at(k("lines")).asArray())
            out.push_back(cloud_processing::countOf(line.asMap(), k("receivedQuantity")));
        return out;
    }

    // Writes the command as the clerk's till and lets the cloud process what waits.
    MapFieldValue submit(const QString& id, const MapFieldValue& command) {
        // `ok` requires that the access rules let the write through, so a refusal seen in the
        // returned command was made by the processing.
        ok(clerk->document(k("businesses/b1/inventoryCommands/") + id).set(command));
        processAll();
        return data(recorded(k("inventoryCommands"), id));
    }

public:
    // The quantity is a field value and not an integer, so that a case can send 2.9 or 1e300 as
    // well.
    static FieldValue line(const char* code, const char* name, FieldValue quantity) {
        return M({{k("productCode"), S(code)}, {k("productName"), S(name)}, {k("quantity"), std::move(quantity)},
                  {k("unitCost"), D(66.0)}});
    }
    // Deltas are signed: goods coming in are positive, and a dispatch takes them out of the
    // warehouse with a negative one.
    static FieldValue change(const char* productId, const char* code, std::int64_t shop, std::int64_t warehouse = 0) {
        return M({{k("productId"), S(productId)}, {k("productCode"), S(code)}, {k("shopDelta"), I(shop)},
                  {k("warehouseDelta"), I(warehouse)}});
    }
    // Builds the part that the commands share. `field` names the collection and `related` the
    // document in it that the command works on; `operation` holds what differs by type.
    static MapFieldValue command(const char* type, const char* reason, const char* field, const char* related,
                                 std::vector<FieldValue> changes, MapFieldValue operation) {
        return {{k("type"), S(type)},
                {k("reason"), S(reason)},
                {k("userId"), S("clerk")},
                {k("occurredAt"), T("2025-03-02T08:00:00.000Z")},
                {k("relatedField"), S(field)},
                {k("relatedDocumentId"), S(related)},
                {k("changes"), A(std::move(changes))},
                {k("operation"), M(std::move(operation))},
                {k("status"), S("pending")}};
    }
    // A delivery of `lines` against PO-1 as receipt `receiptId`.
    static MapFieldValue delivery(const char* receiptId, std::vector<FieldValue> lines, std::vector<FieldValue> changes,
                                  const char* location = "shop") {
        // Lines and stock changes are passed separately so that a case can make them disagree,
        // such as 6 Oil on the lines and 6 Phones into the stock.
        return command("purchaseReceive", "PO-1", "purchaseOrders", "pu-1", std::move(changes),
                       {{k("location"), S(location)}, {k("receiptId"), S(receiptId)}, {k("lines"), A(std::move(lines))}});
    }
    // The dispatch that makes transfer `transfer`: `units` Oil out of the warehouse.
    static MapFieldValue dispatch(const char* transfer, std::int64_t units) {
        // The transfer's id is also the id of its document. For st-2 no such document exists
        // beforehand; confirming the dispatch creates it.
        return command("transferDispatch", transfer, "stockTransfers", transfer, {change("p-oil", "OIL", 0, -units)},
                       {{k("direction"), S("warehouseToShop")},
                        {k("lines"), A({M({{k("productCode"), S("OIL")}, {k("productName"), S("Oil 1L")},
                                           {k("dispatchedQuantity"), I(units)}, {k("receivedQuantity"), I(0)}})})}});
    }
    // A receipt into the shop of transfer `transfer`: `units` Oil, `moved` of them into the stock.
    static MapFieldValue transferReceipt(const char* transfer, FieldValue units, std::int64_t moved) {
        // With nothing moved the list of changes stays empty, so a receipt of 0 units is refused
        // for its quantity and not for a change of 0.
        std::vector<FieldValue> changes;
        if (moved) changes.push_back(change("p-oil", "OIL", moved));
        return command("transferReceive", transfer, "stockTransfers", transfer, std::move(changes),
                       {{k("received"), M({{k("OIL"), std::move(units)}})}});
    }

    // The clerk's own connection, bound by the access rules. Records that only the processing may
    // write have to go through `cloud`.
    std::shared_ptr<Firestore> clerk;
};

const QString kNotItsLines = k("The stock changes do not match the command's lines.");
// Expected for quantities outside the range at either end, 0 and 1e300, and for the fraction 2.9,
// even when its stock change is the whole number 2.
const QString kNotWhole = k("The command's quantities must be whole numbers from 1 to 10^12.");

TEST_F(ReceiptChecksTest, ATillsReceiptsApplyAndNoOtherReceiptMovesAnything) {
    const struct {
        const char* name;
        std::function<void()> prepare;  // what happened before
        MapFieldValue command;
        // In this table "failed" goes with a command that is wrong in itself, "needsReview" with
        // one that the order, the transfer or the stock does not allow, and "pending" with one
        // whose transfer does not exist.
        const char* status;
        QString error;
        // Left empty, it means that the command must change nothing, and the loop below then
        // compares the whole state.
        std::function<void()> applied;  // what a confirmed one did
    } cases[] = {
        {"the rest of Oil into the shop", {}, delivery("PR-2", {line("OIL", "Oil 1L", I(6))}, {change("p-oil", "OIL", 6)}),
         "confirmed", {},
         [this] {
             // 36 + 6 = 42 in the shop, and 4 + 6 = 10 completes the Oil line. The order then
             // holds PR-1 and the new PR-2.
             EXPECT_EQ(stock("p-oil", "stockQuantity"), 42);
             EXPECT_EQ(received(order()), (std::vector<std::int64_t>{10, 0}));
             EXPECT_EQ(order().at(k("receipts")).asArray().size(), 2u);
         }},
        {"Oil into the warehouse", {},
         delivery("PR-2", {line("OIL", "Oil 1L", I(3))}, {change("p-oil", "OIL", 0, 3)}, "warehouse"), "confirmed", {},
         [this] {
             // Only the warehouse grows, 20 + 3 = 23, but the order counts the goods all the same:
             // 4 + 3 = 7.
             EXPECT_EQ(stock("p-oil", "warehouseQuantity"), 23);
             EXPECT_EQ(received(order()), (std::vector<std::int64_t>{7, 0}));
         }},
        {"Tea, whose line names its product by name", {},
         delivery("PR-2", {line("", "Tea", I(5))}, {change("p-tea", "TEA", 5)}), "confirmed", {},
         [this] {
             // 20 + 5 = 25. Tea is now whole while Oil still lacks 6 of 10, so the order stays
             // partly received.
             EXPECT_EQ(stock("p-tea", "stockQuantity"), 25);
             EXPECT_EQ(received(order()), (std::vector<std::int64_t>{4, 5}));
             EXPECT_EQ(text(order(), "status"), k("partiallyReceived"));
         }},
        {"a dispatch of 4 Oil out of the warehouse", {}, dispatch("st-2", 4), "confirmed", {},
         [this] {
             // 20 - 4 = 16, and the new transfer starts with nothing received.
             EXPECT_EQ(stock("p-oil", "warehouseQuantity"), 16);
             EXPECT_EQ(received(data(recorded(k("stockTransfers"), k("st-2")))), (std::vector<std::int64_t>{0}));
         }},
        {"the whole of transfer TR-1 into the shop", {}, transferReceipt("st-1", I(5), 5), "confirmed", {},
         [this] {
             // 36 + 5 = 41, and with all 5 units in, the transfer is closed.
             EXPECT_EQ(stock("p-oil", "stockQuantity"), 41);
             EXPECT_EQ(text(data(recorded(k("stockTransfers"), k("st-1"))), "status"), k("received"));
         }},

        {"Oil × 6 on its lines, 6 Phones into the stock", {},
         delivery("PR-2", {line("OIL", "Oil 1L", I(6))}, {change("p-phone", "PH", 6)}), "failed", kNotItsLines, {}},
        {"Oil × 6 on its lines, 3 Oil and 3 Phones into the stock", {},
         delivery("PR-2", {line("OIL", "Oil 1L", I(6))}, {change("p-oil", "OIL", 3), change("p-phone", "PH", 3)}),
         "failed", kNotItsLines, {}},
        {"the id of a receipt the order holds", {},
         delivery("PR-1", {line("OIL", "Oil 1L", I(2))}, {change("p-oil", "OIL", 2)}), "needsReview",
         k("Receipt PR-1 is already recorded on purchase order PO-1."), {}},
        {"2.9 Oil, 2 into the stock", {}, delivery("PR-2", {line("OIL", "Oil 1L", D(2.9))}, {change("p-oil", "OIL", 2)}),
         "failed", kNotWhole, {}},
        {"0 Oil", {}, delivery("PR-2", {line("OIL", "Oil 1L", I(0))}, {}), "failed", kNotWhole, {}},
        {"1e300 Oil", {},
         delivery("PR-2", {line("OIL", "Oil 1L", D(1e300))}, {change("p-oil", "OIL", 1'000'000'000'000)}), "failed",
         kNotWhole, {}},
        {"a delivery of nothing", {}, delivery("PR-2", {}, {}), "failed", k("The command lists no goods."), {}},
        {"0 units of a transfer", {}, transferReceipt("st-1", I(0), 0), "failed", kNotWhole, {}},
        {"a dispatch of 21 Oil out of a warehouse of 20", {}, dispatch("st-2", 21), "needsReview",
         k("The warehouse holds only 20 of Oil 1L."), {}},
        {"a second dispatch of transfer TR-1", {}, dispatch("st-1", 2), "needsReview",
         k("Transfer TR-1 has already been dispatched."), {}},
        {"a receipt of a transfer whose dispatch was refused",
         [this] {
             // 25 is more than the 20 in the warehouse, so this dispatch is refused and the
             // receipt that follows has nothing to receive. The `ASSERT_EQ` leaves only this
             // lambda; the case itself goes on.
             ok(clerk->document(k("businesses/b1/inventoryCommands/IC-refused")).set(dispatch("st-9", 25)));
             processAll();
             ASSERT_EQ(text(data(recorded(k("inventoryCommands"), k("IC-refused"))), "status"), k("needsReview"));
         },
         transferReceipt("st-9", I(25), 25), "needsReview",
         k("The dispatch of transfer st-9 was refused, so it cannot be received."), {}},
        {"a receipt of a transfer record of 1,000 the clerk wrote himself",
         [this] {
             // The rules deny the write, so st-x never exists. The receipt then waits without an
             // error and moves no stock.
             EXPECT_EQ(failure(clerk->document(k("businesses/b1/stockTransfers/st-x"))
                                   .set({{k("id"), S("TR-X")}, {k("direction"), S("warehouseToShop")},
                                         {k("status"), S("dispatched")},
                                         {k("lines"), A({M({{k("productCode"), S("OIL")}, {k("dispatchedQuantity"), I(1000)},
                                                            {k("receivedQuantity"), I(0)}})})}})),
                       ErrorCode::PermissionDenied);
         },
         transferReceipt("st-x", I(1000), 1000), "pending", {}, {}},
        {"10 Oil beyond an order the clerk reset",
         [this] {
             // Its receipts, status and received quantities are the processing's...
             EXPECT_EQ(failure(clerk->document(k("businesses/b1/purchaseOrders/pu-1"))
                                   .set({{k("receipts"), A({})}, {k("status"), S("ordered")}}, SetOptions::merge())),
                       ErrorCode::PermissionDenied);
             // The received quantity is protected inside the line as well: the same kind of write
             // is allowed below once the line leaves it out.
             EXPECT_EQ(failure(clerk->document(k("businesses/b1/purchaseOrders/pu-1"))
                                   .set({{k("lines"), A({M({{k("productCode"), S("OIL")}, {k("quantity"), I(10)},
                                                            {k("receivedQuantity"), I(0)}})})}},
                                        SetOptions::merge())),
                       ErrorCode::PermissionDenied);
             EXPECT_EQ(failure(clerk->document(k("businesses/b1/purchaseOrders/pu-1")).deleteDocument()),
                       ErrorCode::PermissionDenied);
             // ...and lines written without them are settled from its receipts again.
             ok(clerk->document(k("businesses/b1/purchaseOrders/pu-1"))
                    .set({{k("lines"), A({M({{k("productCode"), S("OIL")}, {k("productName"), S("Oil 1L")},
                                             {k("quantity"), I(10)}})})}},
                         SetOptions::merge()));
             // Settling must happen before the delivery is sent. It restores the 4 received from
             // PR-1 to the rewritten Oil line, so 10 - 4 = 6 is the most that may still come, and
             // 10 is refused.
             processAll();
             EXPECT_EQ(received(order()), (std::vector<std::int64_t>{4}));
         },
         delivery("PR-2", {line("OIL", "Oil 1L", I(10))}, {change("p-oil", "OIL", 10)}), "needsReview",
         k("The delivery for Oil 1L cannot exceed 6."), {}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        if (c.prepare) c.prepare();
        // Taken after `prepare`, so that what the preparation itself changed is not blamed on the
        // command.
        const std::vector<MapFieldValue> before = cloudState();
        // The counter gives each command a new id, as those of earlier cases are still in the
        // database.
        const MapFieldValue result = submit(QStringLiteral("IC-%1").arg(++n), c.command);
        EXPECT_EQ(text(result, "status"), k(c.status));
        // A command without an error field compares as an empty text, which is what confirmed and
        // pending cases expect.
        EXPECT_EQ(result.count(k("error")) ? text(result, "error") : QString(), c.error);
        if (c.applied)
            c.applied();
        else
            EXPECT_EQ(cloudState(), before);
    }
}

// An order's status asks every line what it still lacks. A till that held an
// older copy may order a line down below what already came: its surplus makes
// up for nothing another line lacks, and that line stays open to receive.
TEST(OrderSettling, TheStatusAsksEveryLineWhatItLacks) {
    // The lines carry no received quantity, so the counts checked below can come only from the
    // receipt.
    const auto orderLine = [](const char* code, std::int64_t ordered) {
        return M({{k("productCode"), S(code)}, {k("productName"), S(code)}, {k("quantity"), I(ordered)}});
    };
    // The third case is the telling one: 1 + 3 = 4 ordered and 2 + 2 = 4 came, so comparing totals
    // would call the order received, although Tea still lacks one.
    const struct {
        const char* name;
        std::int64_t oil, tea;          // ordered
        std::int64_t oilCame, teaCame;  // what the receipts brought
        const char* status;
    } cases[] = {
        {"nothing came", 2, 3, 0, 0, "ordered"},
        {"Tea lacks one", 2, 3, 2, 2, "partiallyReceived"},
        {"Oil ordered down below what came, Tea lacks one", 1, 3, 2, 2, "partiallyReceived"},
        {"Oil ordered down below what came, Tea whole", 1, 3, 2, 3, "received"},
        {"everything", 2, 3, 2, 3, "received"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<FieldValue> brought;
        // A product that did not come gets no line, so in the first case the receipt is there but
        // its list is empty.
        if (c.oilCame) brought.push_back(ReceiptChecksTest::line("OIL", "OIL", I(c.oilCame)));
        if (c.teaCame) brought.push_back(ReceiptChecksTest::line("TEA", "TEA", I(c.teaCame)));
        const MapFieldValue order{
            {k("lines"), A({orderLine("OIL", c.oil), orderLine("TEA", c.tea)})},
            {k("receipts"), A({M({{k("id"), S("PR-1")}, {k("location"), S("shop")}, {k("lines"), A(brought)}})})}};
        // Settling works on the map alone, so this test needs neither a database nor a processor.
        const MapFieldValue settled = cloud_processing::receipts::settle(order);
        EXPECT_EQ(cloud_processing::textOf(settled, k("status")), k(c.status));
        std::vector<std::int64_t> received;
        // The result need not carry lines; if it has none, those of the order stand.
        for (const FieldValue& line : cloud_processing::listOf(settled.count(k("lines")) ? settled : order, k("lines")))
            received.push_back(cloud_processing::countOf(line.asMap(), k("receivedQuantity")));
        // The received count is not cut down to what was ordered: Oil ordered at 1 still shows the
        // 2 that came.
        EXPECT_EQ(received, (std::vector<std::int64_t>{c.oilCame, c.teaCame}));
    }
}

}  // namespace
