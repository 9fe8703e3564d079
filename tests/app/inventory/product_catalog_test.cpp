/*
 * Exercises the product catalogue from its plain functions up to its saving operations. Queries
 * over codes, categories and stock are checked on hand-built lists, while the kept matches and
 * kept stock alerts are driven through edits of a WorkspacesState and compared with a fresh
 * answer. The form tests cover validation and the text a product is shown as. The fixture tests
 * then run registration, editing, category changes and deletion as coroutines to their end, with
 * fakes for saving, messages and time. Those tests read the result from three places: the active
 * business, the records handed to the fake persistence, and the last message shown.
 */
#include "app/inventory/product_catalog.h"

#include "app/inventory/catalog_matches.h"

#include "app/inventory/catalog_queries.h"
#include "app/inventory/stock_alerts.h"
#include "app/model/amount_parser.h"
#include "app/state/session_state.h"
#include "app/state/workspace_persistence.h"
#include "app/state/workspaces_state.h"
#include "app/model/notifier.h"
#include "tests/support/fake_clock.h"
#include "tests/support/run_task.h"
#include "tests/support/typed_codes.h"

#include <gtest/gtest.h>

namespace quorvel_app::inventory {

using testing_support::runTask;

namespace {

// The saves as the catalogue sees them: recorded, with a switchable outcome.
class FakePersistence final : public quorvel_app::WorkspacePersistence {
public:
    QCoro::Task<bool> persistBusinessesOrNotify() override {
        ++workspaceSaves;
        co_return succeeds;
    }
    // Leaves no trace in workspaceSaves or children, so a test counting saves will not notice a
    // call to this one.
    QCoro::Task<bool> persistBusinessesAndWait() override { co_return succeeds; }
    // The record is noted before the outcome is returned, so children also holds saves that were
    // reported as failed. The first argument is dropped; tests can check the field and record
    // only.
    QCoro::Task<bool> persistBusinessChildOrNotify(QString, QString field, rt::Map record, bool deletion) override {
        children.append({field, record, deletion});
        co_return succeeds;
    }
    // Adds one Child per record, not one per call, so children.size() counts records whether they
    // were saved singly or together. An empty list adds nothing and still returns the switched
    // outcome.
    QCoro::Task<bool> persistBusinessChildrenOrNotify(QString, QString field, rt::List records,
                                                      bool deletion) override {
        for (const rt::Value& record : records) children.append({field, record.asMap(), deletion});
        co_return succeeds;
    }
    struct Child {
        QString field;
        rt::Map record;
        bool deletion;
    };
    // Read at each save, so a test can flip it between two catalogue calls to make only the later
    // one fail.
    bool succeeds = true;
    int workspaceSaves = 0;
    QList<Child> children;
};

// Both kinds of message go into one list in the order shown, and the options are discarded, so a
// test cannot tell from here which kind was used.
class FakeNotifier final : public quorvel_app::Notifier {
public:
    void showMessage(const QString& text, const quorvel_app::MessageOptions&) override { messages.append(text); }
    void showCashSaleMessage(const QString& text, const quorvel_app::MessageOptions&) override { messages.append(text); }
    QStringList messages;
};

// The fixed prices of 2 and 3 let a test work out stock values by hand: a stock of 5 costs 10 and
// sells for 15. No restock threshold is set, so the default level of Product applies.
Product item(const QString& code, const QString& category = "Drinks", qint64 stock = 5) {
    return Product{.name = "Item " + code, .category = category, .productCode = code, .stockQuantity = stock,
                   .purchasePrice = 2, .sellingPrice = 3};
}

// A form that passes registration as it stands. The empty code makes the catalogue give out the
// next free one, and the retail price alone is enough without a wholesale one.
ProductForm form(const QString& name = "Tea", const QString& code = "") {
    return ProductForm{.name = name, .code = code, .category = QString("Drinks"), .stock = "5", .purchase = "2",
                       .retail = "3"};
}

class ProductCatalogTest : public ::testing::Test {
protected:
    // business() dereferences the active business, so one has to exist before any test body runs.
    // Setting the list is enough to make its first entry active.
    ProductCatalogTest() {
        workspaces.setBusinesses({BusinessWorkspace{.id = "b1", .name = "Shop"}});
    }
    // Returns a copy, so a value held across a catalogue call keeps the old state; call it again
    // to see the result.
    BusinessWorkspace business() { return *workspaces.activeBusiness(); }
    void setProducts(QList<Product> products) {
        workspaces.editActive(kAllRecordKinds, [&](BusinessWorkspace& b) { b.products = products; });
    }

    testing_support::FakeClock clock{1'741'338'902'123'456};
    quorvel_app::WorkspacesState workspaces;
    quorvel_app::SessionState session;
    FakePersistence persistence;
    FakeNotifier notifier;
    // Declared last because members are built in order and the catalogue is given the five above
    // it. It works on those same objects, which is why flipping persistence.succeeds later affects
    // it.
    ProductCatalog catalog{{workspaces, session, persistence, notifier, clock}};
};

TEST(CatalogQueriesTest, NextCodesFollowTheHighestSkuOrPrdNumber) {
    struct Case {
        QStringList codes;
        QString next;
    };
    // Surrounding spaces are ignored but case is not: " PRD-000041 " counts and "sku-000077" does
    // not, giving 42. Six digits is a minimum width, so 999999 is followed by 1000000. A number of
    // twenty nines does not fit in 64 bits and is passed over, leaving 1 as the highest. Both
    // prefixes share one sequence, and the new code gets the SKU prefix.
    const Case cases[] = {
        {{}, "SKU-000001"},
        {{"SKU-000009", " PRD-000041 ", "sku-000077"}, "SKU-000042"},
        {{"SKU-999999"}, "SKU-1000000"},
        {{"SKU-99999999999999999999", "SKU-000001"}, "SKU-000002"},
        {{"PRD-000004", "SKU-000005"}, "SKU-000006"},
    };
    for (const Case& c : cases) {
        QList<Product> products;
        for (const QString& code : c.codes) products.append(item(code));
        EXPECT_EQ(catalog_queries::nextProductCode(products), c.next) << c.codes.join(",").toStdString();
    }
}

TEST(CatalogQueriesTest, CategoriesFiltersAndStockWarnings) {
    BusinessWorkspace business{.customCategories = {" Snacks "}};
    business.products = {item("A", "snacks"), item("B", "Drinks"), item("C", ""), item("D", "UNCATEGORIZED")};
    // "snacks" and " Snacks " differ only in case and spaces, so they become one entry, shown in
    // the trimmed custom spelling. The blank category and "UNCATEGORIZED" are not managed ones and
    // are left out.
    EXPECT_EQ(catalog_queries::managedCategories(business), QStringList({"Drinks", "Snacks"}));
    EXPECT_EQ(catalog_queries::categories(business), QStringList({"All", "Uncategorized", "Drinks", "Snacks"}));
    // Unlike the two lists above, the form's list keeps each spelling as stored, blank included:
    // the products' categories in product order, then the custom ones.
    EXPECT_EQ(catalog_queries::formCategories(business), QStringList({"snacks", "Drinks", "", "UNCATEGORIZED", " Snacks "}));
    // Rows are positions in business.products. Product 2 has a blank category and product 3 spells
    // the word in capitals; both count as uncategorized.
    EXPECT_EQ(catalog_queries::filteredRows(business, "Uncategorized", ""), QList<qsizetype>({2, 3}));
    business.products[1].tags = {"ABC-special"};
    // The search is trimmed and ignores case. No name or code here contains "abc", so row 1 can
    // only be found by its tag.
    EXPECT_EQ(catalog_queries::filteredRows(business, "All", " abc "), QList<qsizetype>({1}));
    // A search of spaces only filters nothing, which leaves the category as the sole condition.
    EXPECT_EQ(catalog_queries::filteredRows(business, "drinks", "  "), QList<qsizetype>({1}));

    EXPECT_EQ(catalog_queries::iconForCategory("Home care").codePoint,
              catalog_queries::iconForCategory("Beauty").codePoint);

    // Stocks 0 and -1 are out, 10 is exactly at its threshold of 10 and so gives the one warning,
    // and 11 is just above. lowStock counts the out-of-stock products as well: 2 + 1 = 3.
    QList<Product> stock{item("A", "x", 0), item("B", "x", 10), item("C", "x", 11), item("D", "x", -1)};
    stock[1].restockThreshold = 10;
    stock[2].restockThreshold = 10;
    const catalog_queries::StockFigures figures = catalog_queries::stockFigures(stock);
    EXPECT_EQ(figures.outOfStock, 2);
    EXPECT_EQ(figures.lowStockWarnings, 1);
    EXPECT_EQ(figures.lowStock, 3);
    // Negative stock is not clamped to zero but lowers the total: 2 * 20 = 40 here and 3 * 20 = 60
    // below.
    EXPECT_DOUBLE_EQ(figures.costValue, 2 * (0 + 10 + 11 - 1));
    EXPECT_DOUBLE_EQ(figures.sellValue, 3 * (0 + 10 + 11 - 1));
    EXPECT_TRUE(catalog_queries::isLowStock(stock[0]));
    Product oneNoThreshold = item("E", "x", 1);
    // A threshold of zero is taken as zero and not replaced by the default level, under which a
    // stock of 1 would be low.
    oneNoThreshold.restockThreshold = 0;
    EXPECT_FALSE(catalog_queries::isLowStock(oneNoThreshold));
}

// The kept matches follow every edit that can change them, and only those:
// a stock edit reuses them, a catalogue edit, another business or a new list
// finds them again, and so does an edit that adds a product without saying so.
TEST(CatalogMatchesTest, KeptUntilTheCatalogueChanges) {
    quorvel_app::WorkspacesState workspaces;
    BusinessWorkspace shop{.id = "b1"};
    shop.products = {item("A", "Drinks"), item("B", "Snacks"), item("C", "Drinks")};
    BusinessWorkspace other{.id = "b2"};
    other.products = {item("X", "Drinks")};
    workspaces.setBusinesses({shop, other});
    CatalogMatches matches(workspaces);
    // Fetches the active business anew at each call, since the edits and switches below change
    // which one it is or what it holds.
    const auto rows = [&] { return matches.rows(*workspaces.activeBusiness(), "Drinks", ""); };

    // Holding this copy keeps its list data alive, so the sharing check below can tell a reused
    // answer from a newly built list with equal contents.
    const QList<qsizetype> first = rows();
    EXPECT_EQ(first, QList<qsizetype>({0, 2}));
    workspaces.editActive(RecordKind::stock, [](BusinessWorkspace& b) { b.products[1].stockQuantity = 3; });
    EXPECT_TRUE(rows().isSharedWith(first)) << "a stock edit scanned the catalogue again";

    workspaces.editActive(RecordKind::products, [](BusinessWorkspace& b) { b.products[1].category = "Drinks"; });
    EXPECT_EQ(rows(), QList<qsizetype>({0, 1, 2}));
    workspaces.editActive(RecordKind::stock, [](BusinessWorkspace& b) { b.products.append(item("D", "Drinks")); });
    EXPECT_EQ(rows(), QList<qsizetype>({0, 1, 2, 3}));
    // A different search must not get the answer kept for the empty one. "d" matches "Item D"
    // alone, although each row's category is "Drinks", so the search does not look at the
    // category.
    EXPECT_EQ(matches.rows(*workspaces.activeBusiness(), "Drinks", "d"), QList<qsizetype>({3}));

    workspaces.setActiveBusinessId("b2");
    EXPECT_EQ(rows(), QList<qsizetype>({0}));
    // The id stays "b2", so the kept rows cannot be held valid by the business id alone. The new
    // product is a snack, which makes a stale {0} visible.
    BusinessWorkspace replaced{.id = "b2"};
    replaced.products = {item("Y", "Snacks")};
    workspaces.setBusinesses({replaced});
    EXPECT_TRUE(rows().isEmpty());
}

// The kept stock alerts agree with a whole count (a fresh StockAlerts) after every
// kind of edit: stock changed in place (a sale), products added at either end
// or removed, several changes in one edit, a change no record noted, another
// business and a new list.
TEST(StockAlertsTest, FollowEveryEditAsAWholeCountWould) {
    quorvel_app::WorkspacesState workspaces;
    BusinessWorkspace shop{.id = "b1"};
    // Stocks run 0, 4, 8 up to 28, so the starting list has products out of stock, low and well
    // supplied.
    for (int i = 0; i < 8; ++i) shop.products.append(item(QString("P%1").arg(i), "Drinks", 4 * i));
    BusinessWorkspace other{.id = "b2"};
    other.products = {item("X", "Drinks", 0)};
    workspaces.setBusinesses({shop, other});
    StockAlerts alerts(workspaces);
    // alerts lives through the whole test and carries its counts from step to step, while the
    // second StockAlerts is new at each check and has nothing kept to rely on. A count that drifts
    // in one step therefore shows up there or in a later one.
    const auto agrees = [&](const char* after) {
        const BusinessWorkspace& now = *workspaces.activeBusiness();
        EXPECT_EQ(alerts.counts(now), StockAlerts(workspaces).counts(now)) << after;
    };
    // Stock 0 is out and at its level; 4 and 8 are low; 12 and more are fine.
    EXPECT_EQ(alerts.counts(*workspaces.activeBusiness()),
              (StockAlertCounts{.outOfStock = 1, .atOrBelowReorder = 3, .lowInStock = 2}));

    struct Step {
        const char* name;
        RecordKinds kinds;
        std::function<void(BusinessWorkspace&)> edit;
    };
    // Changes the stock and notes the product in the same edit. The step that appends without a
    // note leaves this out on purpose, as its name says.
    const auto setStock = [](BusinessWorkspace& b, qsizetype i, qint64 stock) {
        b.products[i].stockQuantity = stock;
        b.noteProductChanged(b.products[i]);
    };
    // The steps build on each other, so an index means the position left by the steps before it.
    // Adding, removing or reordering a step shifts what the later ones touch.
    const Step steps[] = {
        {"a sale empties a product", RecordKind::stock, [&](BusinessWorkspace& b) { setStock(b, 3, 0); }},
        {"a restock of two", RecordKind::stock,
         [&](BusinessWorkspace& b) {
             setStock(b, 0, 30);
             setStock(b, 1, 9);
         }},
        {"a product added in front", RecordKind::products,
         [](BusinessWorkspace& b) {
             b.products.prepend(item("F", "Drinks", -2));
             b.changes().products.notePrepended();
         }},
        {"a product added at the back without a note", RecordKind::products,
         [](BusinessWorkspace& b) { b.products.append(item("B", "Drinks", 1)); }},
        {"one changed and one before it removed", RecordKind::products,
         [&](BusinessWorkspace& b) {
             // The product in front has moved the others by one, so index 5 is P4. The removal
             // that follows shifts it to index 4, so a change noted at one position has to be
             // followed to another within the same edit.
             setStock(b, 5, 0);
             // Noted before removeAt, so the size passed is the length that still includes the
             // product being removed.
             b.changes().products.noteRemoved(2, b.products.size());
             b.products.removeAt(2);
         }},
        {"a reorder level raised", RecordKind::products,
         [](BusinessWorkspace& b) {
             // After the addition in front and the removal of P1, index 6 is P6 with a stock of
             // 24. Raising its level to 100 makes it low without any change of stock.
             b.products[6].restockThreshold = 100;
             b.noteProductChanged(b.products[6]);
         }},
        {"the cloud's catalogue merged: one out of stock in the middle, the first moved to the end",
         RecordKind::products | RecordKind::stock,
         [](BusinessWorkspace& b) {
             QList<Product> merged = b.products;
             merged.insert(3, item("M", "Drinks", 0));
             merged.move(0, merged.size() - 1);
             // The old list is kept because aligning needs both versions: entries are paired by
             // product code, so a product that only moved is recognised at its new place. The
             // pairing relies on codes being distinct, as they are here.
             const QList<Product> before = std::exchange(b.products, merged);
             b.changes().products.merge(
                 record_changes::alignByKey(before, b.products, [](const Product& p) { return p.productCode; }),
                 before.size());
         }},
        {"then a sale empties the product after it", RecordKind::stock, [&](BusinessWorkspace& b) { setStock(b, 4, 0); }},
    };
    for (const Step& step : steps) {
        workspaces.editActive(step.kinds, step.edit);
        agrees(step.name);
    }
    workspaces.setActiveBusinessId("b2");
    agrees("another business");
    // The first business must come back with the counts of its edited list, not those of the
    // business shown in between.
    workspaces.setActiveBusinessId("b1");
    agrees("back to the first");
    // Same id as before but another list, so the id alone cannot vouch for the kept counts.
    BusinessWorkspace replaced{.id = "b1"};
    replaced.products = {item("Y", "Drinks", 0), item("Z", "Drinks", 50)};
    workspaces.setBusinesses({replaced});
    agrees("a new list");
}

TEST(ProductFormsTest, RegistrationAndEditValidatorsDiffer) {
    ProductForm blank{};
    // Errors are keyed by the field's label, so changing a label breaks these lookups. One price
    // of the two is enough; with both missing, the error is put under "Retail price".
    const FieldErrors registration = product_forms::validateRegistration(blank);
    EXPECT_EQ(registration.value("Product name"), "Enter a product name.");
    EXPECT_EQ(registration.value("Category"), "Select a category.");
    EXPECT_EQ(registration.value("In-stock quantity"), "Enter a valid stock quantity.");
    EXPECT_EQ(registration.value("Purchase price"), "Enter a valid purchase price.");
    EXPECT_EQ(registration.value("Retail price"), "Enter a retail or wholesale price.");

    ProductForm zeroRetail = form();
    // Zero reads as a number but is no price. Both validators refuse it, each with its own
    // wording.
    zeroRetail.retail = "0";
    EXPECT_EQ(product_forms::validateRegistration(zeroRetail).value("Retail price"), "Enter a valid retail price.");
    EXPECT_EQ(product_forms::validateEdit(zeroRetail).value("Retail price"), "Enter a valid amount");
    ProductForm nan = form();
    // "NaN" is text that number parsers commonly accept, so reading it without an error is not
    // enough to make it an amount.
    nan.purchase = "NaN";
    EXPECT_EQ(product_forms::validateRegistration(nan).value("Purchase price"), "Enter a valid purchase price.");
    EXPECT_TRUE(product_forms::validateRegistration(form()).isEmpty());

    Product priced = item("A");
    priced.purchasePrice = 12;
    // A selling price of zero is shown as an empty field and not as "0.00".
    priced.sellingPrice = 0;
    priced.tags = {"a", "b"};
    const ProductForm refill = product_forms::formFor(priced);
    EXPECT_EQ(refill.purchase, "12.00");
    EXPECT_EQ(refill.retail, "");
    EXPECT_EQ(refill.tags, "a, b");
}

// Prices with their two decimals, as the price columns show them, and every
// digit a price has beyond them, so that a form saved as it opened changes
// no price.
TEST(ProductFormsTest, PricesShowTwoDecimalsAndEveryDigitTheyHave) {
    Product priced = item("A");
    struct Case {
        double price;
        const char* text;
    };
    // Short prices are padded to two decimals (12.5 becomes "12.50") and longer ones are not
    // rounded (12.345 stays). 0.1 + 0.2 is not exactly 0.3 in binary, and needs all its 17 digits
    // to be read back as the same double.
    for (const Case& c : {Case{65, "65.00"}, Case{90, "90.00"}, Case{12.5, "12.50"}, Case{0.05, "0.05"},
                          Case{12.345, "12.345"}, Case{0.1 + 0.2, "0.30000000000000004"}, Case{1234567.89, "1234567.89"}}) {
        priced.purchasePrice = c.price;
        priced.sellingPrice = c.price;
        priced.bulkSellingPrice = c.price;
        const ProductForm shown = product_forms::formFor(priced);
        EXPECT_EQ(shown.purchase, c.text);
        EXPECT_EQ(shown.retail, c.text);
        EXPECT_EQ(shown.wholesale, c.text);
        // Compares doubles exactly, without a tolerance, because a difference in the last bit
        // would already mean that saving an untouched form changes the price. The other two fields
        // show the same text, so parsing one is enough.
        EXPECT_EQ(amount_parser::parseAmount(shown.purchase), c.price) << c.text;
    }
}

TEST_F(ProductCatalogTest, RegistrationAddsTheProductAndItsCreatedEntryAndSavesOneRecord) {
    EXPECT_EQ(runTask(catalog.registerProduct(form(), false)), CatalogOutcome::saved);
    const BusinessWorkspace b = business();
    ASSERT_EQ(b.products.size(), 1);
    EXPECT_EQ(b.products[0].productCode, "SKU-000001");
    EXPECT_EQ(b.products[0].stockQuantity, 5);
    EXPECT_EQ(b.auditLog[0].reason, "Initial stock");
    EXPECT_EQ(b.auditLog[0].action, InventoryAuditAction::created);
    // The one record is the product itself, equal to what the business now holds, including the
    // code given to it. The audit entry is not sent as a child record of its own.
    ASSERT_EQ(persistence.children.size(), 1);
    EXPECT_EQ(persistence.children[0].record, b.products[0].toMap());
    EXPECT_EQ(notifier.messages.last(), "Tea added to Products and Inventory with 5 in stock.");
    EXPECT_EQ(catalog_queries::historyHeadline(b.auditLog[0]), "Created • +5");

    // A failed save takes exactly that product and entry back out.
    persistence.succeeds = false;
    EXPECT_EQ(runTask(catalog.registerProduct(form("Coffee"), false)), CatalogOutcome::saveFailed);
    EXPECT_EQ(business().products.size(), 1);
    EXPECT_EQ(business().auditLog.size(), 1);
}

TEST_F(ProductCatalogTest, RegistrationAndEditingRefuseUsedCodesAndNormalisedBarcodes) {
    Product existing = item("SKU-000001");
    existing.barcode = "0123456";
    setProducts({existing, item("SKU-000002")});

    ProductForm sameBarcode = form("Tea", "NEW-1");
    // Spaces and the hyphen are dropped before comparing, while the leading zero stays. The
    // message quotes the cleaned form, "0123456", not what was typed.
    sameBarcode.barcode = " 0123-456 ";
    EXPECT_EQ(runTask(catalog.registerProduct(sameBarcode, false)), CatalogOutcome::refused);
    EXPECT_EQ(notifier.messages.last(), "Barcode 0123456 already exists.");
    EXPECT_EQ(runTask(catalog.registerProduct(form("Tea", "SKU-000002"), false)), CatalogOutcome::refused);
    EXPECT_EQ(notifier.messages.last(), "SKU SKU-000002 already exists.");

    // Editing the second product to the first one's barcode is refused too.
    ProductForm edit = product_forms::formFor(item("SKU-000002"));
    edit.barcode = "0123-456";
    EXPECT_EQ(runTask(catalog.editProduct(item("SKU-000002"), edit)), CatalogOutcome::refused);
    EXPECT_EQ(notifier.messages.last(), "Barcode 0123456 already exists.");
    EXPECT_EQ(business().products.size(), 2);
}

TEST_F(ProductCatalogTest, ACodeOrBarcodeIsRefusedAsUsedExactlyWhereTheTillFindsItsProduct) {
    Product used = item(testing_support::kTypedProductCode);
    used.barcode = "4006381333931";
    // Each typed code carries whether it names the used product. The till's lookup is held to that
    // first, then registering and editing must refuse in exactly the same cases.
    for (const testing_support::TypedCode& c : testing_support::kTypedCodes) {
        SCOPED_TRACE(c.typed.toStdString());
        setProducts({item("SKU-000001"), used});
        ASSERT_EQ(business().productWithCode(c.typed) != nullptr, c.namesTheProduct);
        EXPECT_EQ(runTask(catalog.registerProduct(form("Tea", c.typed), false)) == CatalogOutcome::refused,
                  c.namesTheProduct);
        // The list is set again because a registration that was not refused has just added a
        // product with this very code, which would make the edit below fail for the wrong reason.
        setProducts({item("SKU-000001"), used});
        ProductForm other = product_forms::formFor(item("SKU-000001"));
        other.code = c.typed;
        EXPECT_EQ(runTask(catalog.editProduct(item("SKU-000001"), other)) == CatalogOutcome::refused,
                  c.namesTheProduct);
        // A product is never refused its own code, however it is typed.
        setProducts({item("SKU-000001"), used});
        ProductForm own = product_forms::formFor(used);
        own.code = c.typed;
        EXPECT_EQ(runTask(catalog.editProduct(used, own)), CatalogOutcome::saved);
    }

    // Barcodes by the key the import checks them by: a GTIN in its 13- and
    // 14-digit forms is one barcode.
    const struct {
        QString typed;
        bool used;
    } barcodes[] = {{"4006381333931", true}, {"04006381333931", true}, {" 4006-3813-33931", true},
                    {"4006381333932", false}};
    // The lookup returns a position, negative when nothing matches. The last barcode differs from
    // the used one in its final digit only, and has to be accepted.
    for (const auto& c : barcodes) {
        SCOPED_TRACE(c.typed.toStdString());
        setProducts({item("SKU-000001"), used});
        ASSERT_EQ(business().productKeys.withBarcode(business().products, c.typed) >= 0, c.used);
        ProductForm registration = form("Tea", "NEW-1");
        registration.barcode = c.typed;
        EXPECT_EQ(runTask(catalog.registerProduct(registration, false)) == CatalogOutcome::refused, c.used);
        if (c.used) {
            // Shows that the barcode caused the refusal and not the code; "NEW-1" is free in each
            // round because the list is reset.
            EXPECT_TRUE(notifier.messages.last().startsWith("Barcode ")) << notifier.messages.last().toStdString();
        }
    }
}

TEST_F(ProductCatalogTest, AnEditKeepsTheStockOfTheEntryAsItIsNow) {
    setProducts({item("A", "Drinks", 5)});
    // A copy from before the sale, as a dialog would hold it: it still says 5 and has no cost
    // layers.
    const Product opened = business().products[0];
    // A sale and a reload replaced the entry while the dialog was open.
    workspaces.editActive(kAllRecordKinds, [](BusinessWorkspace& b) {
        b.products[0].stockQuantity = 2;
        b.products[0].costLayers = {InventoryCostLayer{.id = "L1", .unitCost = 2, .remainingQuantity = 2}};
    });
    // The form's stock text is "5", taken from the stale copy. Saving must leave the stock of 2
    // and the cost layer alone, or the sale would be undone by a change of name.
    ProductForm edit = product_forms::formFor(opened);
    edit.name = " Green tea ";
    EXPECT_EQ(runTask(catalog.editProduct(opened, edit)), CatalogOutcome::saved);
    const Product saved = business().products[0];
    EXPECT_EQ(saved.name, "Green tea");
    EXPECT_EQ(saved.stockQuantity, 2);
    EXPECT_EQ(saved.costLayers.size(), 1);
    EXPECT_EQ(notifier.messages.last(), "Green tea updated.");

    // Saving again from the same dialog is not blocked by its own code.
    EXPECT_EQ(runTask(catalog.editProduct(opened, edit)), CatalogOutcome::saved);
}

TEST_F(ProductCatalogTest, CategoryChangesSaveEveryMovedProductAsItsOwnRecord) {
    setProducts({item("A", "snacks"), item("B", "Snacks"), item("C", "Drinks")});
    // The old name is matched without regard to case, so "snacks" and "Snacks" both move. "Drinks"
    // is untouched and yields no record, hence two children.
    runTask(catalog.renameCategory("Snacks", "Treats"));
    EXPECT_EQ(business().products[0].category, "Treats");
    EXPECT_EQ(business().products[1].category, "Treats");
    EXPECT_EQ(business().customCategories, QStringList{"Treats"});
    ASSERT_EQ(persistence.children.size(), 2);
    EXPECT_EQ(persistence.children[0].record.value("category"), rt::Value("Treats"));

    // Cleared between operations, so that each count below belongs to a single call.
    persistence.children.clear();
    // The second argument is the category that takes over the products; both moved ones go to
    // Drinks and are saved again.
    runTask(catalog.deleteCategory("Treats", QString("Drinks")));
    EXPECT_EQ(persistence.children.size(), 2);
    EXPECT_TRUE(business().customCategories.isEmpty());

    persistence.children.clear();
    const QSet<QString> ids{catalog_queries::productSelectionId(business().products[2])};
    // "drinks" resolves to the existing spelling "Drinks", so no custom category is created. The
    // product was already in Drinks and is still saved and counted as assigned.
    EXPECT_TRUE(runTask(catalog.assignCategory(ids, "drinks")));
    EXPECT_EQ(persistence.children.size(), 1);
    EXPECT_EQ(notifier.messages.last(), "1 product assigned to Drinks.");
    EXPECT_TRUE(business().customCategories.isEmpty());

    // An empty result means the name can be used. The second argument is the category being
    // renamed, which lets it keep its own name in another case without clashing with itself.
    EXPECT_EQ(catalog.categoryNameError(" ", std::nullopt), "Enter a category name.");
    EXPECT_EQ(catalog.categoryNameError("DRINKS", std::nullopt), "That category already exists.");
    EXPECT_EQ(catalog.categoryNameError("DRINKS", QString("Drinks")), "");
    EXPECT_EQ(catalog.categoryNameError("uncategorized", std::nullopt), "Uncategorized is reserved.");
}

TEST_F(ProductCatalogTest, DeletionsAreDurableAndAFailedSaveBringsTheProductsBack) {
    setProducts({item("A"), item("B"), item("C")});
    // The ids come from newly built products, so a selection id has to depend on the product's
    // data and not on the object in the list.
    const QSet<QString> ids{catalog_queries::productSelectionId(item("A")), catalog_queries::productSelectionId(item("C"))};
    BulkDeletion result = runTask(catalog.deleteProducts(ids));
    EXPECT_EQ(result.message(), "2 products deleted.");
    EXPECT_EQ(business().products, QList<Product>{item("B")});
    ASSERT_EQ(persistence.children.size(), 2);
    EXPECT_TRUE(persistence.children[0].deletion);

    // With saving switched off, the product is put back and the result counts it as still
    // selected, so the same selection can be retried.
    persistence.succeeds = false;
    result = runTask(catalog.deleteProducts({catalog_queries::productSelectionId(item("B"))}));
    EXPECT_EQ(result.message(), "0 deleted; 1 remain selected. Please retry.");
    EXPECT_EQ(business().products, QList<Product>{item("B")});

    // Deleting a single product reports failure by returning false and showing a message itself,
    // whereas the bulk call above puts its text in the result.
    EXPECT_FALSE(runTask(catalog.deleteProduct(item("B"))));
    EXPECT_EQ(business().products, QList<Product>{item("B")});
    EXPECT_EQ(notifier.messages.last(), "Product deletion could not be saved.");
}

}  // namespace

}  // namespace quorvel_app::inventory
