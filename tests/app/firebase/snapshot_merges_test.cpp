/*
 * Checks the functions that combine rows read from the cloud with the records a till already
 * holds: sales, products, stock movements, a whole workspace map and older pages. Small builders
 * make the records, and the cloud side is handed over as lists of maps while the local side is
 * typed. The larger tests run tables of cases that name the local work (queued changes, running
 * saves, protected codes) and the expected result. Business b1 is the one being merged, and
 * changes queued for b2 must have no effect. Stock movements also depend on the times the till
 * last heard of a product, which carry over between calls.
 */
#include "app/firebase/snapshot_merges.h"

#include "app/model/business_content_hash.h"

#include <gtest/gtest.h>

namespace quorvel_app::firebase {

using offline::PendingBusinessChildMutation;

namespace {

using namespace snapshot_merges;
using firestore_business_repository::normalizedBusinessChildId;

// The minute becomes microseconds (minute 2 is 120,000,000), so it decides the newest-first order
// in the merged lists. The receipt's single item carries the code that productCodesOfSales
// collects.
SaleRecord sale(const QString& id, qint64 minute, double amount = 10.0, const QString& code = QStringLiteral("A1")) {
    SaleRecord s;
    s.saleId = id;
    s.amount = amount;
    s.timestamp = rt::DateTime::utc(minute * 60'000'000);
    ReceiptData receipt;
    ReceiptItem item;
    item.productCode = code;
    item.quantity = 1;
    receipt.items = {item};
    receipt.issuedAt = s.timestamp;
    s.receipt = receipt;
    return s;
}

// Cloud rows reach the merges as maps, so the typed sales are put in that form first.
rt::List rowsOf(const QList<SaleRecord>& sales) {
    rt::List rows;
    for (const SaleRecord& s : sales) rows.append(s.toMap());
    return rows;
}

// Keeps the order and any duplicates, so one comparison of ids checks sorting, dropping and double
// listing together.
QStringList idsOf(const QList<SaleRecord>& sales) {
    QStringList ids;
    for (const SaleRecord& s : sales) ids << s.saleId;
    return ids;
}

// The child id comes from the same function as productId below, so a queued change and a running
// save of one product carry the same key.
PendingBusinessChildMutation queued(const QString& business, const QString& field, const rt::Map& value,
                                    bool isDelete = false) {
    PendingBusinessChildMutation change;
    change.businessId = business;
    change.field = field;
    change.childId = normalizedBusinessChildId(field, value, 0);
    change.value = value;
    change.isDelete = isDelete;
    return change;
}

TEST(SalesMerge, KeepsOnlyUnsentAndOlderLocalSalesAndLaysQueuedChangesOver) {
    // Same id, minute and amount as the cloud's s2, so the added return is what shows whether the
    // queued version was taken.
    SaleRecord returned = sale(QStringLiteral("s2"), 2, 10.0);
    SaleReturnRecord back;
    back.id = QStringLiteral("r1");
    back.total = 4.0;
    returned.returns = {back};
    struct Case {
        const char* name;
        QList<SaleRecord> cloud;
        QList<SaleRecord> local;
        // Two sets of sale ids that let a local sale outlive its absence from the cloud: first the
        // unconfirmed ones, then those loaded from older pages.
        LocalSaleKeep keep;
        QList<PendingBusinessChildMutation> queue;
        QStringList expected;  // sale ids, newest first
    };
    // With the cloud holding s1 and the till s3, s3 is dropped unless it is named as unconfirmed;
    // then it comes before s1, as minute 3 is later than minute 1. A queued change replaces a
    // listed sale but does not bring back one that neither side lists.
    const QList<Case> cases = {
        {"unconfirmed local sale stays", {sale("s1", 1)}, {sale("s3", 3)}, {{"s3"}, {}}, {}, {"s3", "s1"}},
        {"ordinary local sale the cloud lacks goes", {sale("s1", 1)}, {sale("s3", 3)}, {}, {}, {"s1"}},
        {"older-page sale survives", {sale("s1", 1)}, {sale("s0", 0)}, {{}, {"s0"}}, {}, {"s1", "s0"}},
        {"confirmed sale listed once", {sale("s1", 1)}, {sale("s1", 1)}, {{"s1"}, {}}, {}, {"s1"}},
        {"queued return of a cloud sale", {sale("s2", 2)}, {returned}, {}, {queued("b1", "recentSales", returned.toMap())},
         {"s2"}},
        {"queued change of another business ignored", {sale("s2", 2)}, {}, {},
         {queued("b2", "recentSales", returned.toMap())}, {"s2"}},
        {"queued change of a sale nobody lists is not revived", {sale("s1", 1)}, {}, {},
         {queued("b1", "recentSales", returned.toMap())}, {"s1"}},
    };
    for (const Case& c : cases) {
        const SalesMerge merged = mergeSales(rowsOf(c.cloud), c.local, c.keep, c.queue, QStringLiteral("b1"));
        EXPECT_EQ(idsOf(merged.sales), c.expected) << c.name;
    }
    // The queued return is what the merged sale carries.
    const SalesMerge merged = mergeSales(rowsOf({sale("s2", 2)}), {returned}, {},
                                         {queued("b1", "recentSales", returned.toMap())}, QStringLiteral("b1"));
    ASSERT_EQ(merged.sales.size(), 1);
    EXPECT_EQ(merged.sales[0].returns.size(), 1);
    // The merge also reports which sales the cloud rows held, here the single s2.
    EXPECT_EQ(merged.cloudIdentities, QSet<QString>{QStringLiteral("s2")});
}

Product product(const QString& code, const QString& name, qint64 stock) {
    Product p;
    p.productCode = code;
    p.name = name;
    p.stockQuantity = stock;
    return p;
}

// The key under which a running save or deletion of a product is entered in inFlight.
QString productId(const Product& p) { return normalizedBusinessChildId(QStringLiteral("products"), p.toMap(), 0); }

TEST(ProductsMerge, LocalWorkTheCloudHasNotSeenWins) {
    // The two sides differ in stock alone, so the number tells which one won: 5 and 9 are the
    // cloud's, 3 and 7 the till's.
    const Product cloudA = product("A1", "apple", 5);
    const Product cloudB = product("B1", "Banana", 9);
    const Product localA = product("A1", "apple", 3);  // sold here, not yet processed
    const Product localB = product("B1", "Banana", 7);
    struct Case {
        const char* name;
        QList<PendingBusinessChildMutation> queue;
        // Keyed by productId; true marks a running deletion and false a running save.
        QHash<QString, bool> inFlight;
        // Lower-case codes: "a1" has to protect the product whose code is written "A1".
        QSet<QString> protectedCodes;
        // The order ignores case, so apple comes before Banana; a plain character comparison would
        // put the capital B first and swap the two numbers.
        QList<qint64> stocks;  // by sorted name
        qsizetype count;
    };
    // Protection works per product: with "a1" protected, A1 keeps its local 3 while B1 still takes
    // the cloud's 9, giving 3 and 9.
    const QList<Case> cases = {
        {"cloud values without local work", {}, {}, {}, {5, 9}, 2},
        {"pending stock keeps local stock", {}, {}, {"a1"}, {3, 9}, 2},
        {"running save keeps local record", {}, {{productId(localB), false}}, {}, {5, 7}, 2},
        {"running deletion hides the row", {}, {{productId(localB), true}}, {}, {5}, 1},
        {"queued deletion does not come back", {queued("b1", "products", localB.toMap(), true)}, {}, {}, {5}, 1},
        {"queued edit wins", {queued("b1", "products", localB.toMap())}, {}, {}, {5, 7}, 2},
        {"queued edit of another business ignored", {queued("b2", "products", localB.toMap())}, {}, {}, {5, 9}, 2},
    };
    for (const Case& c : cases) {
        ProductsMergeInput input;
        // Handed over with Banana first, so the expected order has to come from the merge's own
        // sorting.
        input.rows = {cloudB.toMap(), cloudA.toMap()};
        input.queued = c.queue;
        input.businessId = QStringLiteral("b1");
        input.local = {localA, localB};
        input.inFlight = c.inFlight;
        input.protectedCodes = c.protectedCodes;
        const QList<Product> merged = mergeProducts(input);
        // A wrong size ends the test here, because the loop below reads the expected stocks at the
        // index of each merged product.
        ASSERT_EQ(merged.size(), c.count) << c.name;
        for (qsizetype i = 0; i < merged.size(); ++i) EXPECT_EQ(merged[i].stockQuantity, c.stocks[i]) << c.name;
    }
}

TEST(ProductsMerge, CodesOfUnconfirmedSalesAreProtected) {
    // The code " Ab-1 " is trimmed and lower-cased to "ab-1". ZZ stays out because s2 is not among
    // the given ids, and with no ids at all the result is empty.
    const QList<SaleRecord> sales = {sale("s1", 1, 1.0, " Ab-1 "), sale("s2", 2, 1.0, "ZZ")};
    EXPECT_EQ(productCodesOfSales(sales, {"s1"}), QSet<QString>{QStringLiteral("ab-1")});
    EXPECT_TRUE(productCodesOfSales(sales, {}).isEmpty());
}

// A movement row of A1 made at `second` (of the cloud's clock).
rt::Map movement(qint64 second, rt::Map figures) {
    // The code is lower-case although the product is "A1", so the movement has to be matched
    // without regard to case.
    rt::Map row{{"productCode", "a1"}, {"createdAt", rt::Timestamp{second, 0}}};
    for (const auto& [key, value] : figures) row.insert(key, value);
    return row;
}

TEST(MovementMerge, OnlyAMovementNewerThanWhatTheTillHeardMovesItsStock) {
    // One layer with 2 left and one used up: of the three entries in the layers case, the text
    // "junk" being the third, just this one may remain.
    const rt::Map layer{{"id", "L1"}, {"unitCost", 1.5}, {"remainingQuantity", rt::Value(qint64(2))}};
    const rt::Map spent{{"id", "L0"}, {"unitCost", 1.0}, {"remainingQuantity", rt::Value(qint64(0))}};
    struct Case {
        const char* name;
        rt::List rows;  // newest first
        std::optional<qint64> heardAt;  // when the till heard of A1 (second); none: never
        QSet<QString> protectedCodes;
        qint64 stock;
        qint64 warehouse;
        qsizetype layers;
    };
    // The till's copy starts at 10 in the shop and 0 in the warehouse. With movements at seconds
    // 30 and 20 and a copy from second 10, the first row sets 4 and the later row's 1 must not
    // replace it. A shopDelta of 0 makes newShopQuantity count for nothing, so the shop stays at
    // 10 while the warehouse goes to 3.
    const QList<Case> cases = {
        {"the newest movement of a product wins",
         {movement(30, {{"newShopQuantity", rt::Value(qint64(4))}}), movement(20, {{"newShopQuantity", rt::Value(qint64(1))}})},
         10, {}, 4, 0, 0},
        {"a movement with only newQuantity sets the shop stock", {movement(30, {{"newQuantity", rt::Value(qint64(6))}})},
         10, {}, 6, 0, 0},
        {"the warehouse and the layers, used-up layers and junk dropped",
         {movement(30, {{"newWarehouseQuantity", 8.0}, {"costLayers", rt::List{layer, spent, "junk"}}})}, 10, {}, 10, 8, 1},
        {"a movement in the warehouse leaves the shop's stock alone",
         {movement(30, {{"shopDelta", rt::Value(qint64(0))}, {"warehouseDelta", rt::Value(qint64(3))},
                        {"newShopQuantity", rt::Value(qint64(2))}, {"newWarehouseQuantity", rt::Value(qint64(3))}})},
         10, {}, 10, 3, 0},
        {"a movement the till's copy already holds", {movement(10, {{"newShopQuantity", rt::Value(qint64(4))}})}, 10, {}, 10, 0, 0},
        {"a movement older than the till's copy", {movement(5, {{"newShopQuantity", rt::Value(qint64(4))}})}, 10, {}, 10, 0, 0},
        {"a product the till has not heard of yet", {movement(30, {{"newShopQuantity", rt::Value(qint64(4))}})}, std::nullopt, {}, 10, 0, 0},
        {"a movement without its time", {rt::Map{{"productCode", "A1"}, {"newShopQuantity", rt::Value(qint64(4))}}}, 10, {}, 10, 0, 0},
        {"a protected code keeps its local stock", {movement(30, {{"newQuantity", rt::Value(qint64(6))}})}, 10, {"a1"}, 10, 0, 0},
        {"no figures change nothing", {movement(30, {{"note", "x"}})}, 10, {}, 10, 0, 0},
    };
    for (const Case& c : cases) {
        Product local = product("A1", "apple", 10);
        local.purchasePrice = 70.0;
        local.sellingPrice = 99.0;
        QList<Product> products = {local};
        StockHeardAt heard;
        // Without an entry there is no time to compare with, and the movement is not applied. An
        // equal time does not count as newer either, so second 10 against 10 leaves the stock
        // alone.
        if (c.heardAt) heard.insert("a1", rt::Timestamp{*c.heardAt, 0});
        const bool changed = applyInventoryMovements(products, c.rows, c.protectedCodes, heard);
        EXPECT_EQ(products[0].stockQuantity, c.stock) << c.name;
        EXPECT_EQ(products[0].warehouseQuantity, c.warehouse) << c.name;
        EXPECT_EQ(products[0].costLayers.size(), c.layers) << c.name;
        // The returned flag has to agree with a comparison against the untouched copy, whether or
        // not the case changes something.
        EXPECT_EQ(changed, !(products[0] == local)) << c.name;
    }
}

// A movement carries the purchase price of its time; the product's own
// document decides the price, whatever order the two arrive in.
TEST(MovementMerge, NeverTakesAPriceAndDoesNotApplyTwice) {
    Product local = product("A1", "apple", 10);
    local.purchasePrice = 70.0;
    QList<Product> products = {local};
    StockHeardAt heard;
    // Two rows but one time: A1 gets second 10, and B1, which has none, gets no entry.
    noteProductTimes(heard, rt::List{local.toMap(), rt::Map{{"productCode", "B1"}}}, {rt::Timestamp{10, 0}});
    EXPECT_EQ(heard.value("a1"), (rt::Timestamp{10, 0}));
    EXPECT_FALSE(heard.contains("b1"));

    const rt::List rows{movement(30, {{"newShopQuantity", rt::Value(qint64(15))}, {"purchasePrice", 65.0}})};
    // Second 30 is later than 10, so the stock goes from 10 to 15 and the heard time moves to 30,
    // which is what stops a second application.
    EXPECT_TRUE(applyInventoryMovements(products, rows, {}, heard));
    EXPECT_EQ(products[0].stockQuantity, 15);
    EXPECT_EQ(products[0].purchasePrice, 70.0);
    EXPECT_EQ(heard.value("a1"), (rt::Timestamp{30, 0}));

    // The same snapshot again (another product's movement made it fire) changes nothing.
    products[0].stockQuantity = 14;  // a sale here since
    // The row's time now equals the heard time, so its 15 must not overwrite the 14 left after the
    // local sale.
    EXPECT_FALSE(applyInventoryMovements(products, rows, {}, heard));
    EXPECT_EQ(products[0].stockQuantity, 14);
}

TEST(OverlayPendingChildren, QueuedChangesReplaceOrRemoveTheirRecordInQueueOrder) {
    Customer kept;
    kept.id = QStringLiteral("c1");
    kept.name = QStringLiteral("Kept");
    Customer edited = kept;
    edited.name = QStringLiteral("Edited");
    Customer gone;
    gone.id = QStringLiteral("c2");
    gone.name = QStringLiteral("Gone");
    rt::Map workspace{{"id", "b1"}, {"customers", rt::List{kept.toMap(), gone.toMap(), "junk"}}};
    // The customer c1 is replaced, c2 removed, and the re-adding of c2 ignored because it belongs
    // to b2; the text entry is dropped too, which leaves one customer. The workspace has no
    // expenses list, so the queued expense has to create it.
    overlayPendingChildren(workspace, {queued("b1", "customers", edited.toMap()),
                                       queued("b1", "customers", gone.toMap(), true),
                                       queued("b2", "customers", gone.toMap()),
                                       queued("b1", "expenses", rt::Map{{"id", "e1"}, {"amount", rt::Value(2.0)}})});
    const rt::List& customers = workspace.value("customers").asList();
    ASSERT_EQ(customers.size(), 1);
    EXPECT_EQ(customers[0].asMap().value("name").asText(), QStringLiteral("Edited"));
    EXPECT_EQ(workspace.value("expenses").asList().size(), 1);
}

TEST(OlderPage, MergesByIdentityOrChildIdWithoutDuplicates) {
    BusinessWorkspace workspace;
    workspace.recentSales = {sale("s5", 5), sale("s2", 2, 1.0)};
    Customer known;
    known.id = QStringLiteral("c1");
    known.name = QStringLiteral("Old name");
    workspace.customers = {known};
    QSet<QString> older;

    // The sale s2 is replaced in its place (1.0 becomes 7.0) and s1 is added after it. Both ids go
    // into the older set, including s2, which was listed before.
    EXPECT_TRUE(mergeOlderPage(workspace, "recentSales", rowsOf({sale("s2", 2, 7.0), sale("s1", 1)}), older));
    EXPECT_EQ(idsOf(workspace.recentSales), (QStringList{"s5", "s2", "s1"}));
    EXPECT_EQ(workspace.recentSales[1].amount, 7.0);  // the page's version
    EXPECT_EQ(older, (QSet<QString>{"s2", "s1"}));

    Customer renamed = known;
    renamed.name = QStringLiteral("New name");
    Customer other;
    other.id = QStringLiteral("c9");
    EXPECT_TRUE(mergeOlderPage(workspace, "customers", {renamed.toMap(), other.toMap()}, older));
    ASSERT_EQ(workspace.customers.size(), 2);
    EXPECT_EQ(workspace.customers[0].name, QStringLiteral("New name"));

    // An empty page reports no change, and so does a field the merge does not take, even when it
    // has a row.
    EXPECT_FALSE(mergeOlderPage(workspace, "recentSales", {}, older));
    EXPECT_FALSE(mergeOlderPage(workspace, "taxRates", {rt::Map{{"id", "t"}}}, older));
}

TEST(ReloadedSales, CloudFirstThenLocalOnlySalesNewestFirst) {
    // The sale s1 is on both sides and keeps the cloud's 9.0 over the local 1.0, while s2 is known
    // locally alone and stays, sorted between s3 and s1.
    const QList<SaleRecord> merged =
        mergeReloadedSales({sale("s1", 1, 9.0), sale("s3", 3)}, {sale("s1", 1, 1.0), sale("s2", 2)});
    EXPECT_EQ(idsOf(merged), (QStringList{"s3", "s2", "s1"}));
    EXPECT_EQ(merged[2].amount, 9.0);
}

}  // namespace

}  // namespace quorvel_app::firebase
