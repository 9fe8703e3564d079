// Work that no till makes, written through the cloud SDK by signed-in
// members under the project's rules and handed to the real processing: each
// piece is refused with the reason the terminal shows, and nothing of it
// reaches the stock, the sales, the movements, the audit or the summaries.

#include "tests/platform/cloud_processing/processing_fixture.h"
#include "tests/platform/cloud_processing/sale_submissions.h"

#include <limits>

using namespace processing_testing;

namespace {

// Fixture for work that is written through one client and processed by another step. It adds a
// second signed-in client, the cashier, to what the base fixture sets up, and stores the products
// and older records that the cases try to touch. The tests write the work first, then call
// processAll(), and judge the result by the stored documents.
class ForgedWorkTest : public ProcessingTest {
protected:
    // The base SetUp has to run first, since every line after it uses the business and the cloud
    // access it prepares.
    void SetUp() override {
        ProcessingTest::SetUp();
        // The member document is stored before the cashier signs in and writes anything. It grants
        // pointOfSale and customers only; the table below sends its inventory commands as the
        // owner.
        ok(cloud->document(k("business_members/cashier"))
               .set({{k("ownerId"), S("owner-1")}, {k("businessIds"), A({S("b1")})}, {k("role"), S("Cashier")},
                     {k("permissions"), A({S("pointOfSale"), S("customers")})}, {k("active"), B(true)}}));
        App* till = connect("till", true);
        testing_support::signInWithIssuedToken(till, k("cashier"));
        cashier = Firestore::getInstance(till);
        others.push_back(cashier);
        // Starting stock matters to the later checks: p-sweet begins at 50, so a confirmed sale of
        // 2 must leave 48.
        addProduct("p-sweet", "C1", 50, 0.5);
        addProduct("p-phone", "PH", 10, 400.0);
        // A product without a code, which a till finds by its name.
        ok(child(k("products"), k("p-loose")).set({{k("name"), S("Loose rice")}, {k("productCode"), S("")},
                                                    {k("stockQuantity"), I(20)}, {k("purchasePrice"), D(1.0)}}));
        // What other work wrote before: a stock count's audit entry and a command's movement.
        ok(cloud->document(k("businesses/b1/auditEntries/au-count")).set({{k("reason"), S("Stock count")}}));
        // The name follows the pattern command, command id, index. A later command called IC-1
        // would need this very name for its first movement, which the last case of the table
        // relies on.
        ok(cloud->document(k("businesses/b1/inventoryMovements/command-IC-1-0")).set({{k("productId"), S("p-phone")}}));
    }

    // Everything the processing could have changed, to compare before and after.
    std::vector<MapFieldValue> cloudState() {
        // One flat list over all collections, compared element by element. A record added or
        // removed changes its length, and a changed field changes one entry.
        std::vector<MapFieldValue> state;
        // saleSubmissions and inventoryCommands are left out on purpose: the processing writes
        // status and error into them even when it refuses the work, so they would differ after
        // each run.
        for (const char* collection : {"products", "sales", "inventoryMovements", "auditEntries", "dailySummaries",
                                       "summaries", "stockTransfers", "purchaseOrders"})
            for (const DocumentSnapshot& document : value(business().collection(k(collection)).get()).documents()) {
                MapFieldValue entry = document.data();
                // The path goes into the compared fields, so that a record replaced by one with
                // equal content under another name still counts as a change.
                entry[k("_path")] = FieldValue::fromString(document.reference().path());
                state.push_back(std::move(entry));
            }
        return state;
    }

    std::shared_ptr<Firestore> cashier;
};

// One sale line's submission of `quantity` × `code` at `price`, its stock
// taken from `productId` under `changeCode`.
MapFieldValue sale(const char* id, const char* code, std::int64_t quantity, double price, const char* productId,
                   const char* changeCode) {
    // The line itself always carries `code`; only the stock change and the movement take
    // `changeCode`. With different values the two sides disagree, as in TW-2, where the line says
    // C1 and the change says PH.
    MapFieldValue s = submission(id, {{productId, code, quantity, price, 0.4}});
    s[k("cashierId")] = S("cashier");  // the member who sends it
    // Index 0 is enough because the submission has exactly one line. Change and movement get the
    // same code, so they agree with each other and only the line or the stored product can
    // contradict them.
    put(s, "productChanges.0.productCode", S(changeCode));
    put(s, "inventoryMovements.0.productCode", S(changeCode));
    return s;
}

// Builds a pending command with a single stock change that moves `shop` units in the shop and none
// in the warehouse.
MapFieldValue command(const char* type, const char* productId, const char* code, std::int64_t shop,
                      MapFieldValue extra = {}) {
    MapFieldValue c{{k("type"), S(type)},
                    {k("reason"), S("Delivery")},
                    {k("occurredAt"), T("2025-03-02T08:00:00.000Z")},
                    {k("changes"), A({M({{k("productId"), S(productId)}, {k("productCode"), S(code)},
                                         {k("shopDelta"), I(shop)}, {k("warehouseDelta"), I(0)}})})},
                    {k("status"), S("pending")}};
    // Extras are assigned last, so they replace a default of the same key as well as add new ones:
    // IC-3 turns the reason "Delivery" into "Customer return R-1".
    for (auto& [key, value] : extra) c[key] = value;
    return c;
}

}  // namespace

TEST_F(ForgedWorkTest, WorkNoTillMakesIsRefusedWithItsReasonAndChangesNothing) {
    const QString notASale = k("The sale's figures are not those of a sale.");
    const QString notFromLines = k("The sale's stock changes do not follow from its lines.");
    const QString huge = QString(1'000'000, QLatin1Char('x'));
    // Line and stock change agree on C1, but the stored product p-phone has the code PH, so only a
    // comparison with the stored product reveals the mismatch.
    MapFieldValue phoneUnderSweetCode = sale("TW-1", "C1", 2, 1.0, "p-phone", "C1");
    // Here the change names the phone's true code, which passes the comparison with the product.
    // The refusal comes from the line, which sold C1 and not PH.
    MapFieldValue phoneUnderItsCode = sale("TW-2", "C1", 2, 1.0, "p-phone", "PH");
    // A line without a code at 0.01 that takes 3 phones.
    MapFieldValue phonesForALooseLine = sale("TW-3", "", 3, 0.01, "p-phone", "");
    // The empty code does match p-loose, so the name has to decide: the receipt says Basmati while
    // the product is stored as Loose rice.
    MapFieldValue looseRiceUnderAnotherName = sale("TW-4", "", 3, 2.0, "p-loose", "");
    put(looseRiceUnderAnotherName, "sale.receipt.items.0.name", S("Basmati"));
    MapFieldValue freeSweets = sale("TW-5", "C1", 3, 0.0, "p-sweet", "C1");
    // TW-5 sets only the price to 0; this one sets the list price to 0 too, so that the free price
    // does not even differ from the listed one.
    MapFieldValue freeUnderAListPrice = sale("TW-6", "C1", 3, 0.0, "p-sweet", "C1");
    put(freeUnderAListPrice, "sale.receipt.items.0.listUnitPrice", D(0.0));
    MapFieldValue aTrillionFree = sale("TW-7", "C1", 1'000'000'000'000, 0.0, "p-sweet", "C1");
    // One unit more than TW-7 and at a price above zero, so the quantity and not a free price is
    // what is wrong with it.
    MapFieldValue pastTheBound = sale("TW-8", "C1", 1'000'000'000'001, 1.0, "p-sweet", "C1");
    // 1e300 is still a finite double, so a check for infinity alone would let it through; TW-10
    // covers the infinite value.
    MapFieldValue oneLineAt1e300 = sale("TW-9", "C1", 1, 1e300, "p-sweet", "C1");
    MapFieldValue infinitePrice = sale("TW-10", "C1", 1, 1.0, "p-sweet", "C1");
    put(infinitePrice, "sale.receipt.items.0.unitPrice", D(std::numeric_limits<double>::infinity()));
    MapFieldValue longTitle = sale("TW-11", "C1", 1, 1.0, "p-sweet", "C1");
    put(longTitle, "sale.title", FieldValue::fromString(huge));
    MapFieldValue longReceiptName = sale("TW-12", "C1", 1, 1.0, "p-sweet", "C1");
    // 501 characters is the shortest text over the limit of 500, whereas the title above exceeds
    // it by far.
    put(longReceiptName, "sale.receipt.items.0.name", FieldValue::fromString(QString(501, QLatin1Char('n'))));
    // An empty sale whose audit entry names the stock count's.
    MapFieldValue emptySale = submission("TW-13", {});
    put(emptySale, "inventoryMovements", A({M({{k("documentId"), S("au-count")}, {k("productCode"), S("C1")},
                                               {k("delta"), I(0)}})}));
    // The document is stored as TW-14 while its field says TW-1000; the two must agree.
    MapFieldValue anotherSalesName = sale("TW-14", "C1", 1, 1.0, "p-sweet", "C1");
    put(anotherSalesName, "saleDocumentId", S("TW-1000"));
    MapFieldValue paidAlready = sale("TW-15", "C1", 1, 1.0, "p-sweet", "C1");
    put(paidAlready, "sale.creditPayments", A({M({{k("amount"), D(1e9)}})}));
    // Occupies the name that the first movement of sale TW-16 would get. It is stored before the
    // state is captured, so an overwrite would also show in the final comparison.
    ok(cloud->document(k("businesses/b1/inventoryMovements/sale-TW-16-0")).set({{k("note"), S("stored before")}}));
    MapFieldValue overAStoredRecord = sale("TW-16", "C1", 1, 1.0, "p-sweet", "C1");

    // Each row is one document: `collection` and `id` say where it is written, and `reason` is the
    // exact error text expected on it afterwards.
    const struct {
        const char* what;
        bool byCashier;  // else by the owner
        const char* collection;
        const char* id;
        MapFieldValue work;
        QString reason;
    } cases[] = {
        {"stock of a phone under a sweet's code", true, "saleSubmissions", "TW-1", phoneUnderSweetCode,
         k("The stock change of product p-phone names the code \"C1\", which is not that product's.")},
        {"a phone taken for a line of sweets", true, "saleSubmissions", "TW-2", phoneUnderItsCode, notFromLines},
        {"phones taken for a line without a code", true, "saleSubmissions", "TW-3", phonesForALooseLine,
         k("The stock change of product p-phone names the code \"\", which is not that product's.")},
        {"a product without a code under another name", true, "saleSubmissions", "TW-4", looseRiceUnderAnotherName,
         notFromLines},
        {"3 units at price 0", true, "saleSubmissions", "TW-5", freeSweets, notASale},
        {"3 units at a list price of 0", true, "saleSubmissions", "TW-6", freeUnderAListPrice, notASale},
        {"10^12 units at 0", true, "saleSubmissions", "TW-7", aTrillionFree, notASale},
        {"more units than the import's bound", true, "saleSubmissions", "TW-8", pastTheBound, notASale},
        {"one line at 10^300", true, "saleSubmissions", "TW-9", oneLineAt1e300, notASale},
        {"an infinite price", true, "saleSubmissions", "TW-10", infinitePrice, notASale},
        {"a title of 1,000,000 characters", true, "saleSubmissions", "TW-11", longTitle,
         k("The text of \"title\" is longer than 500 characters.")},
        {"a product name of 501 characters", true, "saleSubmissions", "TW-12", longReceiptName,
         k("The text of \"name\" is longer than 500 characters.")},
        {"an empty sale with an audit entry", true, "saleSubmissions", "TW-13", emptySale, notASale},
        {"a submission that names another sale", true, "saleSubmissions", "TW-14", anotherSalesName,
         k("The submission names another sale, TW-1000.")},
        {"a sale with payments made already", true, "saleSubmissions", "TW-15", paidAlready, notASale},
        {"a sale whose movement exists already", true, "saleSubmissions", "TW-16", overAStoredRecord,
         k("The work would replace the record inventoryMovements/sale-TW-16-0, which exists already.")},
        {"a restock of a phone under a sweet's code", false, "inventoryCommands", "IC-2",
         command("shopRestock", "p-phone", "C1", 5),
         k("The stock change of product p-phone names the code \"C1\", which is not that product's.")},
        {"a return restocking a phone under a sweet's code", false, "inventoryCommands", "IC-3",
         command("stockAdjustment", "p-phone", "C1", 2, {{k("reason"), S("Customer return R-1")}}),
         k("The stock change of product p-phone names the code \"C1\", which is not that product's.")},
        {"a product of no business", false, "inventoryCommands", "IC-4", command("shopRestock", "p-none", "ZZ", 5),
         k("Product ZZ no longer exists in this business.")},
        {"a restock past the import's bound", false, "inventoryCommands", "IC-5",
         command("shopRestock", "p-sweet", "C1", 1'000'000'000'001),
         k("The stock changes do not fit a shopRestock command.")},
        {"a receipt at a cost of 10^300", false, "inventoryCommands", "IC-6",
         command("purchaseReceive", "p-sweet", "C1", 2,
                 {{k("relatedField"), S("purchaseOrders")},
                  {k("relatedDocumentId"), S("pu-1")},
                  {k("operation"), M({{k("location"), S("shop")},
                                      {k("lines"), A({M({{k("productCode"), S("C1")}, {k("quantity"), I(2)},
                                                         {k("unitCost"), D(1e300)}})})}})}}),
         k("The stock changes do not match the command's lines.")},
        {"an audit entry of 1,000,000 characters", false, "inventoryCommands", "IC-7",
         command("shopRestock", "p-sweet", "C1", 1,
                 {{k("auditEntries"), A({M({{k("documentId"), S("au-count")}, {k("productName"), FieldValue::fromString(huge)}})})}}),
         k("The text of \"productName\" is longer than 500 characters.")},
        {"a restock over a command's movement", false, "inventoryCommands", "IC-1", command("shopRestock", "p-sweet", "C1", 1),
         k("The work would replace the record inventoryMovements/command-IC-1-0, which exists already.")},
    };
    // The order that IC-6 refers to exists, so its refusal is about the cost and not about a
    // missing order. purchaseOrders is among the compared collections, hence the write comes
    // before the capture.
    ok(child(k("purchaseOrders"), k("pu-1")).set({{k("id"), S("PO-1")}, {k("status"), S("ordered")}}));
    // Taken after all preparation and before any processing, so that a difference at the end can
    // only come from the processing.
    const std::vector<MapFieldValue> before = cloudState();
    for (const auto& c : cases) {
        Firestore& writer = c.byCashier ? *cashier : *db;
        MapFieldValue work = c.work;
        // Sets the sender on sale submissions, including TW-13, which was not built by sale().
        // Commands have no cashierId and are left as they are.
        if (work.count(k("cashierId"))) work[k("cashierId")] = S(c.byCashier ? "cashier" : "owner-1");
        // The write itself must succeed; the refusal under test is the one made later by the
        // processing.
        ok(writer.document(k("businesses/b1/") + k(c.collection) + QLatin1Char('/') + k(c.id)).set(work));
    }
    // All cases are handled in one run, so one refused piece must not keep the others from being
    // judged.
    const CloudProcessor::Report report = processAll();
    EXPECT_EQ(report.confirmed, 0);

    for (const auto& c : cases) {
        const MapFieldValue result = data(child(k(c.collection), k(c.id)));
        // Pending would mean that the work was never looked at, so both states are excluded; the
        // error text then tells which check refused it.
        EXPECT_NE(text(result, "status"), k("confirmed")) << c.what;
        EXPECT_NE(text(result, "status"), k("pending")) << c.what;
        EXPECT_EQ(text(result, "error"), c.reason) << c.what;
    }
    EXPECT_EQ(cloudState(), before);
}

// A client whose ID token has expired, and was not renewed, writes nothing:
// the processing has nothing of it to confirm. The same sale from a valid
// sign-in goes through.
TEST_F(ForgedWorkTest, NothingWrittenWithAnExpiredIdTokenIsConfirmed) {
    App* stale = connect("stale-till", true);
    // The negative time makes the token expired from the start, so the test need not wait for it
    // to run out.
    testing_support::signInWithIssuedToken(stale, k("cashier"), -std::chrono::seconds(2));
    const std::shared_ptr<Firestore> expired = Firestore::getInstance(stale);
    others.push_back(expired);
    const MapFieldValue work = sale("TW-1", "C1", 2, 1.0, "p-sweet", "C1");
    const std::vector<MapFieldValue> before = cloudState();

    // The error is Unauthenticated: the write fails on the sign-in itself, and no submission is
    // stored for the processing to find.
    EXPECT_EQ(failure(expired->document(k("businesses/b1/saleSubmissions/TW-1")).set(work)), ErrorCode::Unauthenticated);
    EXPECT_EQ(processAll().confirmed, 0);
    EXPECT_FALSE(exists(child(k("saleSubmissions"), k("TW-1"))));
    EXPECT_EQ(cloudState(), before);

    // The same map is sent again under the same id, so the valid sign-in is the only difference
    // from the failed attempt.
    ok(cashier->document(k("businesses/b1/saleSubmissions/TW-1")).set(work));
    EXPECT_EQ(processAll().confirmed, 1);
    EXPECT_EQ(integer(data(child(k("products"), k("p-sweet"))), "stockQuantity"), 48);
}

// A sale names nothing the processing writes: a sale named like a command,
// whose audit entry names a stock count's, is applied under names of its
// own and leaves the command's movement and the count's entry as they were.
TEST_F(ForgedWorkTest, ASaleWritesOnlyRecordsNamedAfterItself) {
    // The id IC-1 equals that of the command whose movement is already stored. The prefixes keep
    // them apart: the sale gets sale-IC-1-0 beside command-IC-1-0.
    MapFieldValue work = sale("IC-1", "C1", 2, 1.0, "p-sweet", "C1");
    // The movement asks for the name of the stock count's entry. The sale is still confirmed, so
    // this name is ignored and does not cause a refusal.
    put(work, "inventoryMovements.0.documentId", S("au-count"));
    ok(cashier->document(k("businesses/b1/saleSubmissions/IC-1")).set(work));
    EXPECT_EQ(processAll().confirmed, 1);

    // Whole documents are compared, so even a single field merged into the older record would fail
    // the test.
    EXPECT_EQ(data(child(k("auditEntries"), k("au-count"))), (MapFieldValue{{k("reason"), S("Stock count")}}));
    EXPECT_EQ(data(child(k("inventoryMovements"), k("command-IC-1-0"))), (MapFieldValue{{k("productId"), S("p-phone")}}));
    EXPECT_EQ(text(data(child(k("auditEntries"), k("sale-IC-1-0"))), "productCode"), k("C1"));
    EXPECT_EQ(text(data(child(k("inventoryMovements"), k("sale-IC-1-0"))), "productId"), k("p-sweet"));
    EXPECT_EQ(integer(data(child(k("products"), k("p-sweet"))), "stockQuantity"), 48);
}
