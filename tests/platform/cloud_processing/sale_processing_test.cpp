/*
 * Takes sales, stock commands and catalogue imports through the cloud processing end to end. A
 * test seeds products, writes work documents with status pending, runs the processing, and reads
 * back the answer left on the work and what it changed in products, sales, movements and
 * summaries. Sales come from submission() as valid ones, and put() then adjusts or spoils values
 * in them. Products have to stand before the processing runs, and the stock figure at the end
 * shows whether work was applied twice, in part or not at all. The concurrent test runs its own
 * processors on threads.
 */
#include "tests/platform/cloud_processing/processing_fixture.h"
#include "tests/platform/cloud_processing/sale_submissions.h"

#include <thread>

using namespace processing_testing;

// One sale of two lines is followed into the documents it should touch: the stored sale, both
// products, a stock movement, an audit entry, and the day's and the lifetime summaries. A second
// run at the end finds nothing to do.
TEST_F(ProcessingTest, ConfirmedSaleWritesSaleStockMovementsAndSummariesOnce) {
    // The layers are listed day 2 before day 1, so the expected result can only come from ordering
    // them by day and not by their place in the list. They cover 3 + 4 of the 10 units, which
    // leaves 3 without a layer.
    addProduct("pr-a", "SKU-A", 10, 4.0, {{5.0, 3, 2}, {3.0, 4, 1}});  // 3 units before layers, at 4.0
    addProduct("pr-b", "SKU-B", 2, 1.0);
    // The amount comes to 8 x 10.0 + 1 x 2.0 = 82.0. The unit cost of 3.5 is the line's own
    // figure; the stock the 8 units are drawn from would give (3 x 4.0 + 4 x 3.0 + 1 x 5.0) / 8 =
    // 3.625, so the profit checked below tells which of the two was used.
    ok(child(k("saleSubmissions"), k("TW-1")).set(
        submission("TW-1", {{"pr-a", "SKU-A", 8, 10.0, 3.5}, {"pr-b", "SKU-B", 1, 2.0, 1.0}})));

    const CloudProcessor::Report report = processAll();
    // The report counts submissions, not lines: two lines, one confirmed.
    EXPECT_EQ(report.confirmed, 1);
    EXPECT_EQ(text(data(child(k("saleSubmissions"), k("TW-1"))), "status"), k("confirmed"));

    // The sale is stored under TW-1, the id that submission() puts into saleId and saleDocumentId
    // alike.
    const MapFieldValue sale = data(child(k("sales"), k("TW-1")));
    EXPECT_EQ(text(sale, "title"), k("Order A-1"));
    EXPECT_TRUE(sale.at(k("timestamp")).isTimestamp()) << "dates become timestamps for the day queries";
    // The conversion has to reach nested maps too: issuedAt sits inside the receipt.
    EXPECT_TRUE(sale.at(k("receipt")).asMap().at(k("issuedAt")).isTimestamp());

    // 8 units: the 3 uncovered ones first, then the day-1 layer (4), then 1 of the day-2 layer.
    const MapFieldValue a = data(child(k("products"), k("pr-a")));
    EXPECT_EQ(integer(a, "stockQuantity"), 2);
    // A fatal check, as the next line takes element 0, which an empty list does not have.
    ASSERT_EQ(a.at(k("costLayers")).asArray().size(), 1u);
    const MapFieldValue left = a.at(k("costLayers")).asArray()[0].asMap();
    EXPECT_EQ(text(left, "id"), k("L2"));
    // The day-2 layer held 3 units and gave 1. The day-1 layer gave all its 4 and is gone from the
    // list rather than kept at 0.
    EXPECT_EQ(integer(left, "remainingQuantity"), 2);
    EXPECT_TRUE(a.at(k("_syncUpdatedAt")).isTimestamp());
    EXPECT_EQ(integer(data(child(k("products"), k("pr-b"))), "stockQuantity"), 1);

    // Movement and audit ids are built from the sale's id and the line's index, counted from 0:
    // sale-TW-1-0 is the SKU-A line and sale-TW-1-1 the SKU-B line.
    const MapFieldValue movement = data(child(k("inventoryMovements"), k("sale-TW-1-0")));
    EXPECT_EQ(text(movement, "productCode"), k("SKU-A"));
    // 10 - 8: the movement records the stock after the sale, and with it the layers that are left,
    // so both must agree with the product document.
    EXPECT_EQ(integer(movement, "newShopQuantity"), 2);
    EXPECT_EQ(movement.at(k("costLayers")), a.at(k("costLayers")));
    EXPECT_TRUE(movement.at(k("createdAt")).isTimestamp());
    const MapFieldValue audit = data(child(k("auditEntries"), k("sale-TW-1-1")));
    EXPECT_EQ(text(audit, "productCode"), k("SKU-B"));
    // submission() gives each movement a documentId such as au-TW-1-1; it must not be carried into
    // the stored entry.
    EXPECT_EQ(audit.count(k("documentId")), 0u);

    // The day comes from the submission's summaryDate, here the default date of submission().
    const MapFieldValue daily = data(child(k("dailySummaries"), k("2025-03-01")));
    EXPECT_DOUBLE_EQ(number(daily, "grossSales"), 82.0);
    // Profit is each line's price less its own cost: 8 x (10.0 - 3.5) + 1 x (2.0 - 1.0) = 53.0.
    EXPECT_DOUBLE_EQ(number(daily, "grossProfit"), 8 * 6.5 + 1.0);
    // Units, 8 + 1, while the transaction count is 1 for the whole sale.
    EXPECT_EQ(integer(daily, "itemsSold"), 9);
    EXPECT_EQ(integer(daily, "transactionCount"), 1);
    EXPECT_DOUBLE_EQ(number(data(child(k("summaries"), k("lifetime"))), "grossSales"), 82.0);

    // Nothing is pending any more: a second run changes nothing.
    EXPECT_EQ(processAll().confirmed, 0);
    // Still 10 - 8; applying the sale again would have asked for 8 of the 2 units left.
    EXPECT_EQ(integer(data(child(k("products"), k("pr-a"))), "stockQuantity"), 2);
}

// A day of small sales sums to the cent in the summaries, as the reports
// that read them do: ten sales of 0.10 are 1.00, not 0.9999999999999999.
TEST_F(ProcessingTest, SummariesAddEverySaleInMinorUnits) {
    addProduct("pr-a", "SKU-A", 100, 0.07);
    for (int i = 0; i < 10; ++i) {
        const QString id = QStringLiteral("TW-%1").arg(i);
        // Each sale is one unit at 0.10 with a cost of 0.07, so it adds 0.03 of profit, and ten of
        // them should make 1.00 and 0.30. Neither 0.1 nor 0.07 has an exact binary form, which is
        // why adding them as doubles drifts.
        MapFieldValue s = submission(id.toUtf8().constData(), {{"pr-a", "SKU-A", 1, 0.1, 0.07}});
        // submission() writes no currency code, and the minor unit depends on the currency; put()
        // adds the missing key.
        put(s, "sale.receipt.currencyCode", S("KES"));
        ok(child(k("saleSubmissions"), id).set(s));
    }
    EXPECT_EQ(processAll().confirmed, 10);
    for (const MapFieldValue& summary : {data(child(k("dailySummaries"), k("2025-03-01"))),
                                         data(child(k("summaries"), k("lifetime")))}) {
        // Exact equality is needed here: EXPECT_DOUBLE_EQ accepts values up to 4 units in the last
        // place apart and would let 0.9999999999999999 pass as 1.0.
        EXPECT_EQ(number(summary, "grossSales"), 1.0);
        EXPECT_EQ(number(summary, "grossProfit"), 0.3);
        EXPECT_EQ(integer(summary, "transactionCount"), 10);
    }
}

// The same sale reaching the cloud twice (written again after a lost answer,
// or stored already by an earlier build) is applied once. A submission is
// the sale it is named by: one that names another sale changes nothing.
TEST_F(ProcessingTest, TheSameSaleSubmittedTwiceIsAppliedOnce) {
    addProduct("pr-a", "SKU-A", 10, 4.0);
    ok(child(k("saleSubmissions"), k("TW-1")).set(submission("TW-1", {{"pr-a", "SKU-A", 3, 10.0, 4.0}})));
    EXPECT_EQ(processAll().confirmed, 1);

    // Submitted work is written once: the terminal cannot put it back to pending.
    EXPECT_EQ(failure(child(k("saleSubmissions"), k("TW-1")).set(submission("TW-1", {{"pr-a", "SKU-A", 3, 10.0, 4.0}}))),
              ErrorCode::PermissionDenied);
    // The sale document of TW-2 is put in place before its submission is processed, as if it had
    // been stored earlier. It goes over cloud, because the access rules refuse a client's own
    // write to the sales.
    ok(cloud->document(k("businesses/b1/sales/TW-2")).set({{k("title"), S("Order A-2")}}));
    ok(child(k("saleSubmissions"), k("TW-2")).set(submission("TW-2", {{"pr-a", "SKU-A", 3, 10.0, 4.0}})));
    // The document is called TW-1-again while the sale in it is TW-1, so the two names disagree.
    ok(child(k("saleSubmissions"), k("TW-1-again")).set(submission("TW-1", {{"pr-a", "SKU-A", 3, 10.0, 4.0}})));
    // TW-2 is the one counted: a sale found already stored is answered with confirmed, though
    // nothing more is applied for it.
    EXPECT_EQ(processAll().confirmed, 1);

    EXPECT_EQ(text(data(child(k("saleSubmissions"), k("TW-2"))), "status"), k("confirmed"));
    const MapFieldValue again = data(child(k("saleSubmissions"), k("TW-1-again")));
    EXPECT_EQ(text(again, "status"), k("failed"));
    EXPECT_EQ(text(again, "error"), k("The submission names another sale, TW-1."));
    // 10 - 3: only the first submission took stock. Applying TW-2 as well would have left 4.
    EXPECT_EQ(integer(data(child(k("products"), k("pr-a"))), "stockQuantity"), 7);
    EXPECT_EQ(integer(data(child(k("dailySummaries"), k("2025-03-01"))), "transactionCount"), 1);
    // TW-1 and TW-2; the misnamed submission has added no third sale.
    EXPECT_EQ(value(business().collection(k("sales")).get()).size(), 2u);
}

// Each case spoils one part of a submission that would otherwise be confirmed, and checks the
// status, the reason and that no sale was stored. The status tells two kinds of trouble apart: a
// readable sale of a product that is gone becomes needsReview, while work that cannot be read
// becomes failed.
TEST_F(ProcessingTest, SubmissionsThatCannotBeAppliedSayWhyAndChangeNoStock) {
    struct Case {
        const char* name;
        // Gets the finished submission by reference and changes it in place, before it is written.
        std::function<void(MapFieldValue&)> change;
        const char* status;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"unknown product", [](MapFieldValue& s) {
             // Replaces the whole list, so pr-a is no longer in it. The reason expected names the
             // product by its code SKU-9, not by the id pr-gone.
             s[k("productChanges")] = A({M({{k("productId"), S("pr-gone")}, {k("productCode"), S("SKU-9")},
                                           {k("quantityDelta"), I(-1)}})});
         }, "needsReview", "Product SKU-9 no longer exists in this business."},
        {"fractional quantity", [](MapFieldValue& s) {
             // The change is given as a double. Stock is counted in whole units, and -1.5 is
             // refused rather than rounded to one.
             s[k("productChanges")] = A({M({{k("productId"), S("pr-a")}, {k("quantityDelta"), D(-1.5)}})});
         }, "failed", "A product change of the sale is not readable."},
        {"product id that is a path", [](MapFieldValue& s) {
             // A product id is one segment of a document path. With slashes in it the path would
             // lead to a document elsewhere, and the reason expected is that of an unreadable
             // change, not that of a missing product.
             s[k("productChanges")] = A({M({{k("productId"), S("../../other/pr-a")}, {k("quantityDelta"), I(-1)}})});
         }, "failed", "A product change of the sale is not readable."},
        {"no sale", [](MapFieldValue& s) { s.erase(k("sale")); }, "failed", "The submission holds no readable sale."},
    };
    // All cases share this product, and the check after the loop expects its 10 units untouched by
    // every one of them.
    addProduct("pr-a", "SKU-A", 10, 4.0);
    int n = 0;
    for (const Case& c : cases) {
        // ++n gives TW-1 to TW-4. A fresh id per case is needed because submitted work cannot be
        // written a second time.
        const QString id = QStringLiteral("TW-%1").arg(++n);
        MapFieldValue s = submission(id.toUtf8().constData(), {{"pr-a", "SKU-A", 1, 10.0, 4.0}});
        c.change(s);
        ok(child(k("saleSubmissions"), id).set(s));
        // Run once per case, so that the answer read next belongs to the submission just written.
        processAll();
        const MapFieldValue result = data(child(k("saleSubmissions"), id));
        EXPECT_EQ(text(result, "status"), k(c.status)) << c.name;
        EXPECT_EQ(text(result, "error"), k(c.error)) << c.name;
        EXPECT_FALSE(exists(child(k("sales"), id))) << c.name;
    }
    EXPECT_EQ(integer(data(child(k("products"), k("pr-a"))), "stockQuantity"), 10);
    // Not even an empty summary of the day may be left behind.
    EXPECT_FALSE(exists(child(k("dailySummaries"), k("2025-03-01"))));
}

// A sale is confirmed only when it is one: figures of the right sign, lines
// that add up to its total, and stock taken as its lines sold. The audit's
// forged "sale" of +500 units at -5,000 is the first case.
TEST_F(ProcessingTest, SalesThatAreNotSalesAreRefusedAndChangeNothing) {
    // Nearly the same sale is refused for three different reasons, so it is the reason, more than
    // the status, that shows which check caught a case.
    const QString notASale = k("The sale's figures are not those of a sale.");
    const QString notAddingUp = k("The sale's lines do not add up to its total.");
    const QString notFromLines = k("The sale's stock changes do not follow from its lines.");
    // Each change starts from a sale of 2 units at 10.0: amount, subtotal and total are 20.0, the
    // stock change and the movement are -2. Moving one figure breaks one relation, for example a
    // movement of -3 beside a stock change of -2, or a receipt total of 5.0 beside an amount of
    // 20.0. The first case moves two figures.
    const struct {
        const char* name;
        std::function<void(MapFieldValue&)> change;
        QString error;
    } cases[] = {
        {"+500 units at -5,000",
         [&](MapFieldValue& s) {
             // With both figures changed, the stock no longer follows from the lines and the
             // amount is no longer their sum. The reason expected is still the one about the
             // figures, so that one has to be reported ahead of the other two.
             put(s, "productChanges.0.quantityDelta", I(500));
             put(s, "sale.amount", D(-5000.0));
         },
         notASale},
        {"a sale that gives stock back", [](MapFieldValue& s) { put(s, "productChanges.0.quantityDelta", I(1)); },
         notFromLines},
        {"more taken than sold", [](MapFieldValue& s) { put(s, "productChanges.0.quantityDelta", I(-5)); },
         notFromLines},
        {"a line of -2 units", [](MapFieldValue& s) { put(s, "sale.receipt.items.0.quantity", I(-2)); }, notASale},
        {"a price that is no number", [](MapFieldValue& s) { put(s, "sale.receipt.items.0.unitPrice", S("free")); }, notASale},
        {"an amount the lines do not make", [](MapFieldValue& s) { put(s, "sale.amount", D(1000.0)); },
         notAddingUp},
        {"a receipt total apart from the amount", [](MapFieldValue& s) { put(s, "sale.receipt.total", D(5.0)); }, notAddingUp},
        {"a subtotal two cents off", [](MapFieldValue& s) { put(s, "sale.receipt.subtotal", D(20.02)); }, notAddingUp},
        {"movements that say more than the stock",
         [](MapFieldValue& s) { put(s, "inventoryMovements.0.delta", I(-3)); }, notFromLines},
    };
    // The most a case takes is 5 units, well within these 100, so none of the refusals is down to
    // the stock.
    addProduct("pr-a", "SKU-A", 100, 4.0);
    int n = 0;
    for (const auto& c : cases) {
        const QString id = QStringLiteral("TW-%1").arg(++n);
        MapFieldValue s = submission(id.toUtf8().constData(), {{"pr-a", "SKU-A", 2, 10.0, 4.0}});
        // submission() leaves subtotal and total out. They have to be set before c.change(), or
        // they would overwrite the subtotal of 20.02 and the total of 5.0 that two of the cases
        // put in.
        put(s, "sale.receipt.subtotal", D(20.0));
        put(s, "sale.receipt.total", D(20.0));
        c.change(s);
        ok(child(k("saleSubmissions"), id).set(s));
        processAll();
        const MapFieldValue result = data(child(k("saleSubmissions"), id));
        EXPECT_EQ(text(result, "status"), k("failed")) << c.name;
        EXPECT_EQ(text(result, "error"), c.error) << c.name;
        EXPECT_FALSE(exists(child(k("sales"), id))) << c.name;
    }
    EXPECT_EQ(integer(data(child(k("products"), k("pr-a"))), "stockQuantity"), 100);
    EXPECT_FALSE(exists(child(k("dailySummaries"), k("2025-03-01"))));
    // Refused sales leave no audit entry either; their trace is the status and the error on the
    // submission.
    EXPECT_EQ(value(business().collection(k("auditEntries")).get()).size(), 0u);
}

// Line totals, taxes and totals rounded to the currency's minor unit are
// within what a sale may differ by: such sales go through.
TEST_F(ProcessingTest, SalesRoundedToTheMinorUnitAreConfirmed) {
    addProduct("pr-a", "SKU-A", 100, 4.0);
    addProduct("pr-b", "SKU-B", 100, 0.1);
    const struct {
        const char* currency;
        // The receipt's figures after rounding. submission() itself adds up unrounded amounts.
        double subtotal, tax, total;
    } cases[] = {
        // 3 x 10/3 = 10.00 after a discount, 1 x 0.125 = 0.13; 16.5 % tax of 10.13 = 1.67.
        {"KES", 10.13, 1.67, 11.80},
        // Whole shillings: 10 and 0 (0.125 rounds down), no tax.
        {"UGX", 10.0, 0.0, 10.0},
    };
    int n = 0;
    for (const auto& c : cases) {
        const QString id = QStringLiteral("TW-%1").arg(++n);
        // The raw line totals are 3 x 10/3 = 10.0 and 1 x 0.125, so submission() sets an amount of
        // 10.125. The rounded total replaces it below: 10.13 + 1.67 = 11.80 for KES and 10 for
        // UGX.
        MapFieldValue s = submission(id.toUtf8().constData(),
                                     {{"pr-a", "SKU-A", 3, 10.0 / 3.0, 4.0}, {"pr-b", "SKU-B", 1, 0.125, 0.1}});
        put(s, "sale.receipt.currencyCode", S(c.currency));
        put(s, "sale.receipt.subtotal", D(c.subtotal));
        put(s, "sale.receipt.tax", D(c.tax));
        // The list holds the same single figure as the tax above, so the two agree.
        put(s, "sale.receipt.taxes", A({M({{k("name"), S("VAT")}, {k("amount"), D(c.tax)}})}));
        put(s, "sale.receipt.total", D(c.total));
        // The amount has to match the receipt's total; the test before has a case where they
        // differ and the sale is refused.
        put(s, "sale.amount", D(c.total));
        ok(child(k("saleSubmissions"), id).set(s));
        processAll();
        const MapFieldValue result = data(child(k("saleSubmissions"), id));
        // On a mismatch the processing's own reason is printed, which tells what it did not
        // accept.
        EXPECT_EQ(text(result, "status"), k("confirmed")) << c.currency << " " << text(result, "error").toStdString();
    }
    // 100 - 2 x 3: both sales took their 3 units.
    EXPECT_EQ(integer(data(child(k("products"), k("pr-a"))), "stockQuantity"), 94);
}

// Each kind of work needs the permission of the page that makes it: the
// processing checks the writer's rights again, for work written before a
// permission was taken away or through rules that let more through.
TEST_F(ProcessingTest, WorkOutsideItsWritersPermissionsIsRefused) {
    addProduct("pr-a", "SKU-A", 10, 4.0);
    // Writes an active member of b1, so that only the permission list is left to decide whether
    // the work is accepted.
    auto member = [&](const char* uid, const char* role, std::vector<FieldValue> permissions) {
        ok(cloud->document(k("business_members/") + k(uid))
               .set({{k("ownerId"), S("owner-1")}, {k("businessIds"), A({S("b1")})}, {k("role"), S(role)},
                     {k("permissions"), A(std::move(permissions))}, {k("active"), B(true)}}));
    };
    // The Reporter may look at sales but has no pointOfSale, and the Cashier has no inventory. The
    // Clerk does have inventory, which is enough for a restock but not for the stock adjustment
    // tried below.
    member("reporter", "Reporter", {S("salesHistory"), S("expenses"), S("reports")});
    member("cashier", "Cashier", {S("pointOfSale"), S("customers")});
    member("clerk", "Inventory Clerk", {S("products"), S("inventory"), S("purchases")});
    // Connects as uid without the access rules holding the write back, so that work they would
    // refuse still reaches the processing. The connection is kept in others, so it outlives this
    // call.
    auto pastTheRules = [&](const char* uid) {
        App* writer = connect("writer", false);
        testing_support::signInWithIssuedToken(writer, k(uid));
        others.push_back(Firestore::getInstance(writer));
        return others.back();
    };
    // The reporter's submission names owner-1 as its cashier, as submission() does by default, yet
    // the refusal expected names the reporter: the rights checked are the writer's.
    const struct {
        const char* uid;
        const char* collection;
        MapFieldValue work;
    } cases[] = {
        {"reporter", "saleSubmissions", submission("by-reporter", {{"pr-a", "SKU-A", 1, 10.0, 4.0}})},
        {"cashier", "inventoryCommands",
         {{k("type"), S("shopRestock")}, {k("status"), S("pending")},
          {k("changes"), A({M({{k("productId"), S("pr-a")}, {k("productCode"), S("SKU-A")}, {k("shopDelta"), I(50)}})})}}},
        {"clerk", "inventoryCommands",
         {{k("type"), S("stockAdjustment")}, {k("status"), S("pending")},
          {k("changes"), A({M({{k("productId"), S("pr-a")}, {k("productCode"), S("SKU-A")}, {k("shopDelta"), I(50)}})})}}},
    };
    // ok() makes sure that the write itself got through; otherwise the processing would never see
    // the work.
    for (const auto& c : cases)
        ok(pastTheRules(c.uid)->document(k("businesses/b1/") + k(c.collection) + k("/by-") + k(c.uid)).set(c.work));
    // One run takes all three, so a refusal must not keep the next piece of work from being
    // answered.
    processAll();
    for (const auto& c : cases) {
        const MapFieldValue result = data(child(k(c.collection), k("by-") + k(c.uid)));
        EXPECT_EQ(text(result, "status"), k("failed")) << c.uid;
        EXPECT_EQ(text(result, "error"), QStringLiteral("The user %1 may not do this work in business b1.").arg(k(c.uid)));
    }
    // Neither the sale's -1 nor either of the +50 was applied.
    EXPECT_EQ(integer(data(child(k("products"), k("pr-a"))), "stockQuantity"), 10);
}

// Sales, stock commands and catalogue imports act for the user whose signed-in
// write created them, whatever they name inside, and are checked alike: work
// of nobody, of someone without a part in the business, or of a member
// switched off since, is refused with the reason the terminal shows.
TEST_F(ProcessingTest, WorkOfNobodyOrOfAnOutsiderIsRefusedForEveryKind) {
    addProduct("pr-a", "SKU-A", 10, 4.0);
    // Two members with the same rights, both active while they write. What sets them apart later
    // is the active flag of cashier-2.
    for (const char* member : {"cashier-1", "cashier-2"})
        ok(db->document(k("business_members/") + k(member))
               .set({{k("ownerId"), S("owner-1")}, {k("businessIds"), A({S("b1")})},
                     {k("permissions"), A({S("pointOfSale"), S("products"), S("inventory")})}, {k("active"), B(true)}}));
    // Every kind of work, as the terminal writes it (the sale names its writer
    // as its cashier, the rest name owner-1 as their user).
    auto writeWork = [&](Firestore& on, const QString& id, const char* writer) {
        const DocumentReference business = on.document(k("businesses/b1"));
        MapFieldValue sale = submission(id.toUtf8().constData(), {{"pr-a", "SKU-A", 1, 10.0, 4.0}});
        // submission() names owner-1, and the access rules refuse a sale in another cashier's
        // name, so the members have to put their own.
        sale[k("cashierId")] = S(writer);
        ok(business.collection(k("saleSubmissions")).document(id).set(sale));
        // The restock adds 2 while the sale takes 1: with different sizes, the final stock tells
        // which of them were applied.
        ok(business.collection(k("inventoryCommands")).document(id).set(
            {{k("type"), S("shopRestock")}, {k("userId"), S("owner-1")}, {k("status"), S("pending")},
             {k("changes"), A({M({{k("productId"), S("pr-a")}, {k("productCode"), S("SKU-A")}, {k("shopDelta"), I(2)}})})}}));
        // An import is a job document with its products in chunks beneath it. One chunk of one
        // product is enough to see the job reach completed.
        const DocumentReference job = business.collection(k("catalogImports")).document(id);
        ok(job.set({{k("userId"), S("owner-1")}, {k("status"), S("pending")}, {k("totalProducts"), I(1)},
                    {k("totalChunks"), I(1)}, {k("completedChunks"), I(0)}, {k("createdAt"), FieldValue::serverTimestamp()}}));
        ok(job.collection(k("chunks")).document(k("000")).set(
            {{k("status"), S("pending")},
             {k("products"), A({M({{k("productId"), S("pr-00000000000000a1")}, {k("product"), M({{k("name"), S("Jam")}})}})})}}));
    };
    // The rules keep outsiders out; a cloud file of an older build, or a rule
    // that lets more through, must not let their work count either.
    auto pastTheRules = [&](const char* uid) {
        App* writer = connect("writer", false);
        testing_support::signInWithIssuedToken(writer, k(uid));
        others.push_back(Firestore::getInstance(writer));
        return others.back();
    };
    // db belongs to app, so signing app in as someone else changes whose writes db makes: first
    // those of cashier-1, then those of cashier-2.
    testing_support::signInWithIssuedToken(app, k("cashier-1"));
    writeWork(*db, k("by-member"), "cashier-1");
    testing_support::signInWithIssuedToken(app, k("cashier-2"));
    writeWork(*db, k("by-switched-off"), "cashier-2");
    // Switched off after the work was written and before it is processed: the rights that count
    // are those at the time of processing.
    ok(cloud->document(k("business_members/cashier-2")).update(MapFieldValue{{k("active"), B(false)}}));
    writeWork(*pastTheRules("stranger"), k("by-stranger"), "stranger");
    // The sale names owner-1 as its cashier, but that counts for nothing without a signed-in
    // writer.
    writeWork(*pastTheRules(""), k("by-nobody"), "owner-1");
    // Memberships the program would not read as active in b1: "active" not a
    // true flag, or a business list without b1 beside an old single id.
    ok(cloud->document(k("business_members/cashier-3"))
           .set({{k("ownerId"), S("owner-1")}, {k("businessIds"), A({S("b1")})}, {k("active"), S("yes")}}));
    ok(cloud->document(k("business_members/cashier-4"))
           .set({{k("ownerId"), S("owner-1")}, {k("businessIds"), A({S("b2")})}, {k("businessId"), S("b1")}}));
    writeWork(*pastTheRules("cashier-3"), k("by-unflagged"), "cashier-3");
    writeWork(*pastTheRules("cashier-4"), k("by-listed-elsewhere"), "cashier-4");
    // One run over 18 pieces of work: six writers with three kinds each.
    processAll();

    const struct {
        const char* id;
        const char* error;
    } cases[] = {
        {"by-member", ""},
        {"by-switched-off", "The user cashier-2 may not work in business b1."},
        {"by-stranger", "The user stranger may not work in business b1."},
        {"by-nobody", "The submission was not written by a signed-in user."},
        {"by-unflagged", "The user cashier-3 may not work in business b1."},
        {"by-listed-elsewhere", "The user cashier-4 may not work in business b1."},
    };
    for (const auto& c : cases) {
        const bool accepted = QByteArray(c.error).isEmpty();
        for (const char* collection : {"saleSubmissions", "inventoryCommands", "catalogImports"}) {
            // Read over cloud, since db is by now signed in as cashier-2, who is switched off.
            const MapFieldValue result =
                value(cloud->document(k("businesses/b1/") + k(collection) + QLatin1Char('/') + k(c.id)).get()).data();
            // Imports end as completed, sales and commands as confirmed; a refusal is failed for
            // all three.
            const char* done = QByteArray(collection) == "catalogImports" ? "completed" : "confirmed";
            EXPECT_EQ(text(result, "status"), k(accepted ? done : "failed")) << c.id << " " << collection;
            EXPECT_EQ(text(result, "error"), k(c.error)) << c.id << " " << collection;
        }
    }
    // Only the member's sale (-1) and restock (+2) moved the stock.
    EXPECT_EQ(integer(value(cloud->document(k("businesses/b1/products/pr-a")).get()).data(), "stockQuantity"), 11);
    // The sale of by-member; the other five writers left none.
    EXPECT_EQ(value(cloud->collection(k("businesses/b1/sales")).get()).size(), 1u);
}

// Processors of several terminals at once: every sale counts once.
TEST_F(ProcessingTest, ConcurrentProcessorsApplyEverySaleExactlyOnce) {
    addProduct("pr-a", "SKU-A", 100, 4.0);
    constexpr int kSales = 20;
    // All 20 submissions are committed together before the first processor starts, so that the
    // processors find the same waiting work and compete for it.
    WriteBatch batch = db->batch();
    for (int i = 0; i < kSales; ++i) {
        // The byte array has a name because k() and submission() get plain pointers into it, so it
        // must live until the statement that uses them is done.
        const QByteArray id = QStringLiteral("TW-%1").arg(i).toUtf8();
        batch.set(child(k("saleSubmissions"), k(id.constData())), submission(id.constData(), {{"pr-a", "SKU-A", 2, 10.0, 4.0}}));
    }
    ok(batch.commit());

    std::vector<std::shared_ptr<Firestore>> terminals;
    // One connection for each processor, as three terminals would have.
    for (int i = 0; i < 3; ++i) terminals.push_back(serviceConnection());
    // All three threads add to it, hence the atomic.
    std::atomic<int> confirmed{0};
    std::vector<std::thread> threads;
    // Each thread holds its own copy of the shared pointer but refers to confirmed on this stack,
    // which works because the threads are joined before the test goes on.
    for (const auto& terminal : terminals)
        threads.emplace_back([&, terminal] {
            CloudProcessor processor(terminal, options());
            confirmed += processor.processWaiting().confirmed;
        });
    for (std::thread& thread : threads) thread.join();

    // The sum over the three processors. How they split the sales is left to chance, but a sale
    // confirmed by two of them would push the sum above 20.
    EXPECT_EQ(confirmed.load(), kSales);
    // 100 - 2 x 20 = 60. If one processor wrote over another's change, the stock would end higher.
    EXPECT_EQ(integer(data(child(k("products"), k("pr-a"))), "stockQuantity"), 100 - 2 * kSales);
    // All 20 sales go into the one summary of the day, so a lost update would show as a count
    // below 20.
    EXPECT_EQ(integer(data(child(k("dailySummaries"), k("2025-03-01"))), "transactionCount"), kSales);
    // Each sale has one line, so there is one movement per sale.
    EXPECT_EQ(value(business().collection(k("inventoryMovements")).get()).size(), static_cast<size_t>(kSales));
}
