/*
 * Tests the catalogue import first step by step and then as a whole. Workbook bytes are read into
 * rows, checkRows splits them into accepted and rejected, preview sums that up for the user, and
 * buildProducts turns the accepted rows into products, audit entries and categories. From there
 * the import takes one of two routes: applyLocally and a local save, or, with a started cloud and
 * a signed-in user, a submitted job and a reload of the business. Whole imports run through
 * FakeHost, whose answers have to be set before importCatalog is called. Row numbers are those of
 * the spreadsheet, so the first product is row 2.
 */
#include "app/inventory/ui/catalog_dialogs.h"
#include "app/inventory/ui/catalog_file_save_native.h"
#include "app/inventory/catalog_import.h"
#include "platform/runtime/errors.h"
#include "tests/app/inventory/catalog_fake_host.h"
#include "tests/support/run_task.h"

#include <QCoroFuture>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QPromise>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace quorvel_app::inventory {

using catalog_testing::FakeHost;
using catalog_testing::productWorkbook;
using catalog_testing::row;
using testing_support::runTask;

namespace {

// The code is repeated in the name, so a test can recognise a stored product by either. The prices
// and the stock keep their defaults.
Product existingProduct(const QString& code, const QString& barcode = {}) {
    Product product;
    product.name = QStringLiteral("Existing ") + code;
    product.productCode = code;
    product.barcode = barcode;
    return product;
}

// Goes through real xlsx bytes instead of handmade rows, so the row numbers and cell texts are
// those the reader gives.
CatalogImportCheck checkWorkbook(const QList<QStringList>& rows, const QList<Product>& existing = {}) {
    return CatalogImport::checkRows(CatalogSpreadsheet::read(productWorkbook(rows)), existing);
}

// Gives one line for each rejected row, with its errors joined by '|'. A row with an unexpected
// second error therefore fails the comparison as well.
QStringList allErrors(const CatalogImportCheck& check) {
    QStringList lines;
    for (const CatalogImportEntry& entry : check.rejected)
        lines.append(QStringLiteral("%1: %2").arg(entry.row.rowNumber).arg(entry.errors.join(QLatin1Char('|'))));
    return lines;
}

}  // namespace

TEST(CatalogImport, ChecksDuplicatesAndPricesAgainstTheBusinessAndTheWorkbook) {
    const QList<Product> existing{existingProduct(QStringLiteral("SKU-000001"), QStringLiteral("4006381333931"))};
    // Codes and barcodes are compared without regard to case or outer spaces: " ABC-1 " on row 3
    // repeats "abc-1" on row 2, and the message quotes it trimmed but in its own case. A rejected
    // row still claims its code, so row 6 is a repeat of row 5 although row 5 has no name.
    const CatalogImportCheck check = checkWorkbook(
        {
            row(QStringLiteral("A"), QStringLiteral("abc-1")),                                   // 2 accepted
            row(QStringLiteral("B"), QStringLiteral(" ABC-1 ")),                                 // 3 duplicate in workbook
            row(QStringLiteral("C"), QStringLiteral(" sku-000001")),                             // 4 exists in business
            row({}, QStringLiteral("X-9")),                                                      // 5 no name, claims X-9
            row(QStringLiteral("E"), QStringLiteral("x-9")),                                     // 6 duplicate of rejected row
            row(QStringLiteral("F"), {}, {}, QStringLiteral("10"), {}, {}, QStringLiteral("4006381333931")),       // 7 barcode exists
            row(QStringLiteral("G"), {}, {}, QStringLiteral("10"), {}, {}, QStringLiteral("bc-2")),                // 8 accepted
            row(QStringLiteral("H"), {}, {}, QStringLiteral("10"), {}, {}, QStringLiteral("BC-2")),                // 9 barcode in workbook
            row(QStringLiteral("I"), {}, QStringLiteral("8"), QStringLiteral("5")),              // 10 retail < purchase
            row(QStringLiteral("J"), {}, QStringLiteral("8"), QStringLiteral("5"), {}, QStringLiteral("x")),  // 11 stock only
            row(QStringLiteral("K"), {}, QStringLiteral("0"), {}, QStringLiteral("0")),          // 12 no price
            row(QStringLiteral("L"), {}, QStringLiteral("3"), {}, QStringLiteral("0")),          // 13 wholesale < purchase
            row(QStringLiteral("M"), {}, QStringLiteral("3"), QStringLiteral("0"), QStringLiteral("4")),  // 14 wholesale only
            row(QStringLiteral("N"), {}, {}, QStringLiteral("0"), QStringLiteral("abc")),        // 15 bad wholesale
            row(QStringLiteral("O"), QString(501, QLatin1Char('o'))),                            // 16 code too long
            row(QStringLiteral("P"), QString(501, QLatin1Char('o'))),                            // 17 the same, not compared
        },
        existing);
    // Price rules wait until the cells can be read: row 11 has the same prices as row 10 (retail 5
    // under purchase 8) but reports just its bad stock. Row 12 has no price above zero; row 13,
    // with wholesale 0 under purchase 3, gets the comparison error instead. Rows 16 and 17 hold
    // the same overlong code and report its length, not a repeat.
    EXPECT_EQ(allErrors(check),
              (QStringList{
                  QStringLiteral("3: SKU \"ABC-1\" repeats row 2."),
                  QStringLiteral("4: SKU \"sku-000001\" already exists."),
                  QStringLiteral("5: Product name is required."),
                  QStringLiteral("6: SKU \"x-9\" repeats row 5."),
                  QStringLiteral("7: Barcode \"4006381333931\" already exists."),
                  QStringLiteral("9: Barcode \"BC-2\" repeats row 8."),
                  QStringLiteral("10: Retail price cannot be below purchase price."),
                  QStringLiteral("11: stock_quantity must be a whole number of zero or greater."),
                  QStringLiteral("12: Enter a retail or wholesale price."),
                  QStringLiteral("13: Wholesale price cannot be below purchase price."),
                  QStringLiteral("15: wholesale_price must be a number of zero or greater."),
                  QStringLiteral("16: sku is longer than 500 characters."),
                  QStringLiteral("17: sku is longer than 500 characters."),
              }));
    // Row 8 stays accepted although row 9 repeats its barcode, because the first row to use a
    // value keeps it. Row 14 passes with retail 0: a zero retail price counts as not given, and
    // wholesale 4 is above purchase 3.
    QList<int> accepted;
    for (const CatalogImportEntry& entry : check.accepted) accepted.append(entry.row.rowNumber);
    EXPECT_EQ(accepted, (QList<int>{2, 8, 14}));
    // The set holds lower-cased codes, including the one claimed by rejected row 5. Row 4's code,
    // which the business already has, is not in it, nor are the overlong ones.
    EXPECT_EQ(check.workbookCodes, (QSet<QString>{QStringLiteral("abc-1"), QStringLiteral("x-9")}));
}

TEST(CatalogImport, NextImportedCodeFollowsTheHighestNumberInUse) {
    struct Case {
        QSet<QString> codes;
        QString next;
    };
    // Both the sku- and prd- prefixes count and the highest number wins: 41 and 77 give 78, padded
    // to six digits, while abc-900 is ignored. Longer numbers keep their digits. What follows the
    // prefix must be digits alone, so "sku-12a" and "sku-3 " do not count. The last case holds the
    // largest signed 64-bit number, which has no successor; it is passed over, and 1 leads to 2.
    const QList<Case> cases{
        {{}, QStringLiteral("SKU-000001")},
        {{QStringLiteral("sku-000041"), QStringLiteral("prd-77"), QStringLiteral("abc-900")}, QStringLiteral("SKU-000078")},
        {{QStringLiteral("sku-1234567")}, QStringLiteral("SKU-1234568")},
        // Any letter case of the prefix, but only as lower-casing reads it: "ſ" is no "s".
        {{QStringLiteral("PRD-500"), QStringLiteral("ſku-900")}, QStringLiteral("SKU-000501")},
        {{QStringLiteral("sku-12a"), QStringLiteral("sku-"), QStringLiteral("xsku-5"), QStringLiteral("sku-3 ")},
         QStringLiteral("SKU-000001")},
        {{QStringLiteral("sku-99999999999999999999")}, QStringLiteral("SKU-000001")},  // does not fit: counts as 0
        {{QStringLiteral("sku-9223372036854775807"), QStringLiteral("sku-000001")}, QStringLiteral("SKU-000002")},
    };
    for (const Case& c : cases) {
        // The call adds the new code to the set it is given, in lower case, so it works on a copy
        // here. That insertion is what makes repeated calls give different codes.
        QSet<QString> codes = c.codes;
        const QString next = CatalogImport::nextImportedProductCode(codes);
        EXPECT_EQ(next, c.next);
        EXPECT_TRUE(codes.contains(c.next.toLower()));
        EXPECT_EQ(codes.size(), c.codes.size() + 1);
    }
}

TEST(CatalogImport, TemplateRowBecomesTheExampleProduct) {
    BusinessWorkspace business;
    // The example row is expected to find sup-2 despite the spaces around its stored name, and not
    // simply the first supplier of the list.
    business.suppliers = {Supplier{QStringLiteral("sup-1"), QStringLiteral("Other"), {}},
                          Supplier{QStringLiteral("sup-2"), QStringLiteral(" acme wholesale "), {}}};
    // The template a user downloads has to pass the import's own check as it is, example row
    // included.
    const CatalogImportCheck check =
        CatalogImport::checkRows(CatalogSpreadsheet::read(CatalogSpreadsheet::createTemplate()), {});
    ASSERT_EQ(check.accepted.size(), 1);
    const rt::DateTime now = rt::DateTime::fromLocalFields(2025, 3, 7, 9, 30);
    // The code set holds prd-77, so the generated code is SKU-000078. `true` selects the dark
    // theme, which shows in the accent checked below.
    const CatalogImportBuild build = CatalogImport::buildProducts(
        check.accepted, business, {QStringLiteral("prd-77")}, now, true, [](const QString& category) {
            // The icon carries the length of the category it was asked for: "Beverages" has 9
            // letters, so a codePoint of 9 shows that the right category reached the callback.
            IconData icon;
            icon.codePoint = category.size();
            return icon;
        });
    ASSERT_EQ(build.products.size(), 1);
    const Product& product = build.products[0];
    EXPECT_EQ(product.name, QStringLiteral("Arabica Coffee 500g"));
    EXPECT_EQ(product.productCode, QStringLiteral("SKU-000078"));
    EXPECT_EQ(product.category, QStringLiteral("Beverages"));
    EXPECT_EQ(product.purchasePrice, 8.5);
    EXPECT_EQ(product.sellingPrice, 12.99);
    // A product without a wholesale price holds no value here, which is different from a price of
    // 0.
    EXPECT_EQ(product.bulkSellingPrice, std::nullopt);
    EXPECT_EQ(product.stockQuantity, 40);
    // Imported stock goes wholly to stockQuantity; the warehouse starts empty.
    EXPECT_EQ(product.warehouseQuantity, 0);
    // The leading zero shows that a barcode is kept as text; read as a number it would lose that
    // digit.
    EXPECT_EQ(product.barcode, QStringLiteral("0123456789012"));
    EXPECT_EQ(product.description, QStringLiteral("Medium-roast coffee"));
    EXPECT_EQ(product.restockThreshold, 10);
    EXPECT_EQ(product.supplierId, QStringLiteral("sup-2"));
    EXPECT_EQ(product.tags, (QStringList{QStringLiteral("coffee"), QStringLiteral("arabica"), QStringLiteral("500g")}));
    EXPECT_EQ(product.icon.codePoint, 9);
    EXPECT_EQ(product.accentValue, kDarkThemeAccent);
    EXPECT_TRUE(product.costLayers.isEmpty());
    // The opening stock is logged as a change from nothing: previous 0, delta 40, new 40. The
    // entry carries the generated code and the same time that was passed to buildProducts.
    ASSERT_EQ(build.auditEntries.size(), 1);
    const InventoryAuditEntry& audit = build.auditEntries[0];
    EXPECT_EQ(audit.productCode, QStringLiteral("SKU-000078"));
    EXPECT_EQ(audit.productName, product.name);
    EXPECT_EQ(audit.action, InventoryAuditAction::created);
    EXPECT_EQ(audit.delta, 40);
    EXPECT_EQ(audit.previousQuantity, 0);
    EXPECT_EQ(audit.newQuantity, 40);
    EXPECT_EQ(audit.reason, QStringLiteral("Excel catalog import"));
    EXPECT_EQ(audit.timestamp, now);
    EXPECT_EQ(build.categories, QStringList{QStringLiteral("Beverages")});
}

TEST(CatalogImport, GeneratedCodesSkipEveryCodeOfTheWorkbook) {
    // Row A has no code and comes before B, which brings SKU-000100. The codes of the whole
    // workbook are gathered by the check before any is generated, so A gets 101 rather than a
    // number that might meet a later row, and C and D follow with 102 and 103.
    const CatalogImportCheck check = checkWorkbook({
        row(QStringLiteral("A")),
        row(QStringLiteral("B"), QStringLiteral("SKU-000100")),
        row(QStringLiteral("C"), {}, {}, QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("1,200"), {},
            QStringLiteral(" Snacks ")),
        row(QStringLiteral("D"), {}, {}, QStringLiteral("1"), {}, {}, {}, QStringLiteral("Uncategorized")),
    });
    const CatalogImportBuild build =
        CatalogImport::buildProducts(check.accepted, BusinessWorkspace{}, check.workbookCodes, rt::DateTime{}, false,
                                     [](const QString&) { return IconData(); });
    QStringList codes;
    for (const Product& product : build.products) codes.append(product.productCode);
    EXPECT_EQ(codes, (QStringList{QStringLiteral("SKU-000101"), QStringLiteral("SKU-000100"),
                                  QStringLiteral("SKU-000102"), QStringLiteral("SKU-000103")}));
    // "1,200" is read with its grouping comma as 1200, and " Snacks " loses its outer spaces.
    EXPECT_EQ(build.products[2].stockQuantity, 1200);
    EXPECT_EQ(build.products[2].bulkSellingPrice, 2.0);
    EXPECT_EQ(build.products[2].category, QStringLiteral("Snacks"));
    // A row with no category is filed under "Uncategorized", the same text that row D spells out.
    EXPECT_EQ(build.products[0].category, QStringLiteral("Uncategorized"));
    EXPECT_EQ(build.products[0].accentValue, kLightThemeAccent);
    // Each category is listed once, in the order of its first row: A gives "Uncategorized", C
    // gives "Snacks", and B and D add nothing.
    EXPECT_EQ(build.categories, (QStringList{QStringLiteral("Uncategorized"), QStringLiteral("Snacks")}));
}

TEST(CatalogImport, PreviewListsTwelveRejectedRowsThenACount) {
    QList<QStringList> rows;
    // A retail price of -1 rejects rows 2 to 14, one more than the preview lists; the good row
    // comes last, so it has to be counted after all the bad ones.
    for (int i = 0; i < 13; ++i) rows.append(row(QStringLiteral("Bad %1").arg(i), {}, {}, QStringLiteral("-1")));
    rows.append(row(QStringLiteral("Good")));
    const CatalogImportPreview preview = CatalogImport::preview(checkWorkbook(rows));
    EXPECT_EQ(preview.summary(), QStringLiteral("1 ready to import • 13 rejected"));
    // The summary counts all 13 rejected rows, but 12 are listed, and the closing line gives the
    // difference: 13 - 12 = 1.
    ASSERT_EQ(preview.rejectedLines.size(), 12);
    EXPECT_EQ(preview.rejectedLines[0], QStringLiteral("Row 2: retail_price must be a number of zero or greater."));
    EXPECT_EQ(preview.moreLine, QStringLiteral("And 1 more…"));
    EXPECT_FALSE(preview.noRows);

    // The dialog is built but not shown, so its content can be checked without an event loop. It
    // has no parent to delete it, hence the unique_ptr.
    const std::unique_ptr<QDialog> dialog(ui::catalog_dialogs::createPreviewDialog(preview, nullptr));
    QStringList texts;
    // findChildren searches all levels, so the texts are found wherever the layout has put the
    // labels.
    for (const QLabel* label : dialog->findChildren<QLabel*>()) texts.append(label->text());
    EXPECT_TRUE(texts.contains(QStringLiteral("Rejected rows")));
    EXPECT_TRUE(texts.contains(QStringLiteral("And 1 more…")));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Import product catalog"));
    const auto* import = dialog->findChild<QPushButton*>(QStringLiteral("importButton"));
    ASSERT_NE(import, nullptr);
    EXPECT_EQ(import->text(), QStringLiteral("Import 1"));
    EXPECT_TRUE(import->isEnabled());
}

TEST(CatalogImport, HeaderOnlyWorkbookPreviewsNothingToImport) {
    // An empty list still writes the header row, so the workbook is valid and reading it does not
    // fail; there is just nothing below the header.
    const CatalogImportPreview preview = CatalogImport::preview(checkWorkbook({}));
    EXPECT_EQ(preview.summary(), QStringLiteral("0 ready to import • 0 rejected"));
    EXPECT_TRUE(preview.noRows);
    const std::unique_ptr<QDialog> dialog(ui::catalog_dialogs::createPreviewDialog(preview, nullptr));
    QStringList texts;
    for (const QLabel* label : dialog->findChildren<QLabel*>()) texts.append(label->text());
    EXPECT_TRUE(texts.contains(QStringLiteral("The workbook contains no product rows.")));
    EXPECT_FALSE(texts.contains(QStringLiteral("Rejected rows")));
    const auto* import = dialog->findChild<QPushButton*>(QStringLiteral("importButton"));
    EXPECT_EQ(import->text(), QStringLiteral("Import 0"));
    // With no accepted row there is nothing to confirm, so the button stays visible with its zero
    // count but cannot be pressed.
    EXPECT_FALSE(import->isEnabled());
}

TEST(CatalogImport, LocalImportAddsProductsInFrontAndSaves) {
    FakeHost host;
    InventoryAuditEntry older;
    older.productCode = QStringLiteral("PRD-7");
    // The business starts with one record of each kind, so the checks can tell new records from
    // old ones and see their order. "snacks" is in lower case on purpose: the workbook brings
    // "Snacks", which must not become a second category.
    host.edit([&](BusinessWorkspace& business) {
        business.products = {existingProduct(QStringLiteral("PRD-7"))};
        business.auditLog = {older};
        business.customCategories = {QStringLiteral("snacks")};
    });
    // PRD-7 is the highest number in use, so the two accepted rows, which have no codes, get
    // SKU-000008 and SKU-000009. The third is rejected for its negative price.
    host.workbook = productWorkbook({
        row(QStringLiteral("Tea"), {}, {}, QStringLiteral("3"), {}, QStringLiteral("5"), {}, QStringLiteral("Drinks")),
        row(QStringLiteral("Chips"), {}, {}, QStringLiteral("2"), {}, {}, {}, QStringLiteral("Snacks")),
        row(QStringLiteral("Bad"), {}, {}, QStringLiteral("-2")),
    });
    runTask(host.actions.importCatalog());

    ASSERT_EQ(host.previews.size(), 1);
    EXPECT_EQ(host.previews[0].summary(), QStringLiteral("2 ready to import • 1 rejected"));
    const BusinessWorkspace& business = host.business();
    // Two new products and one old. The new ones stand in front in the order of the workbook,
    // while the audit log puts the latest entry first, so there the same two appear reversed.
    ASSERT_EQ(business.products.size(), 3);
    EXPECT_EQ(business.products[0].name, QStringLiteral("Tea"));
    EXPECT_EQ(business.products[0].productCode, QStringLiteral("SKU-000008"));
    EXPECT_EQ(business.products[1].productCode, QStringLiteral("SKU-000009"));
    EXPECT_EQ(business.products[2].productCode, QStringLiteral("PRD-7"));
    ASSERT_EQ(business.auditLog.size(), 3);
    EXPECT_EQ(business.auditLog[0].productName, QStringLiteral("Chips"));  // last row's entry first
    EXPECT_EQ(business.auditLog[1].productName, QStringLiteral("Tea"));
    EXPECT_EQ(business.auditLog[1].timestamp, host.fakeClock.now());
    EXPECT_EQ(business.auditLog[2].productCode, QStringLiteral("PRD-7"));
    // "Drinks" is added behind the existing entry, and "Snacks" is dropped because it matches
    // "snacks" when case is ignored.
    EXPECT_EQ(business.customCategories, (QStringList{QStringLiteral("snacks"), QStringLiteral("Drinks")}));
    // Nothing else holds the lists, so the next edit does not copy the catalogue.
    EXPECT_TRUE(business.products.isDetached());
    EXPECT_TRUE(business.auditLog.isDetached());
    // The host started on "Drinks" and the registerProduct page; a finished import moves the view
    // to all products on the overview.
    EXPECT_EQ(host.view.selectedCategory(), QStringLiteral("All"));
    EXPECT_EQ(host.view.inventorySubPage(), InventorySubPage::overview);
    // The whole import is written with a single save, not one for each product.
    EXPECT_EQ(host.localSaves, 1);
    EXPECT_EQ(host.messages, QStringList{QStringLiteral("2 products imported; 1 row skipped.")});
    // No cloud was started, so nothing may have been handed to the import job.
    EXPECT_TRUE(host.submittedProducts.isEmpty());

    // A failed save keeps the products and leaves the message to the save.
    FakeHost failing;
    // The products are already in the workspace when the save answers, so a failure does not take
    // them out again. The import then stays silent, and neither a success nor a second error
    // message is recorded.
    failing.saveSucceeds = false;
    failing.workbook = productWorkbook({row(QStringLiteral("Tea"))});
    runTask(failing.actions.importCatalog());
    EXPECT_EQ(failing.business().products.size(), 1);
    EXPECT_TRUE(failing.messages.isEmpty());
}

// The lists are made on the worker from the lists it was given; an edit on
// the UI thread meanwhile must not be lost to them, nor records misordered.
TEST(CatalogImport, ListsMadeAheadGiveWayToAnEditMeanwhile) {
    // The first pass leaves the lists as they were when the build was prepared; the second changes
    // both before the build is applied. The outcome must have the same order in both.
    for (const bool editedMeanwhile : {false, true}) {
        SCOPED_TRACE(editedMeanwhile);
        BusinessWorkspace business;
        business.products = {existingProduct(QStringLiteral("A")), existingProduct(QStringLiteral("B"))};
        InventoryAuditEntry older;
        older.productCode = QStringLiteral("A");
        business.auditLog = {older};
        CatalogImportBuild build;
        build.products = {existingProduct(QStringLiteral("X")), existingProduct(QStringLiteral("Y"))};
        build.auditEntries.resize(2);
        build.auditEntries[0].productCode = QStringLiteral("X");
        build.auditEntries[1].productCode = QStringLiteral("Y");
        // Prepares the finished lists from the products and audit log as they stand now. They go
        // out of date as soon as either list is edited, and applyLocally has to notice that.
        build.withListsAfter(&business.products, &business.auditLog);
        if (editedMeanwhile) {
            // Writing through the non-const operator detaches the list from any copy still sharing
            // its data. Had the prepared list been used regardless, B would show a stock of 0
            // instead of 42.
            business.products[1].stockQuantity = 42;  // a sale, say
            business.auditLog.append(older);
        }
        CatalogImport::applyLocally(business, build);

        QStringList codes;
        for (const Product& product : business.products) codes.append(product.productCode);
        EXPECT_EQ(codes, (QStringList{QStringLiteral("X"), QStringLiteral("Y"), QStringLiteral("A"), QStringLiteral("B")}));
        // Two new products stand in front, so the former index 1 is now 3.
        EXPECT_EQ(business.products[3].stockQuantity, editedMeanwhile ? 42 : 0);
        // Two new entries and the older one make 3; the entry appended meanwhile makes 4 and has
        // to survive too.
        ASSERT_EQ(business.auditLog.size(), editedMeanwhile ? 4 : 3);
        EXPECT_EQ(business.auditLog[0].productCode, QStringLiteral("Y"));
        EXPECT_EQ(business.auditLog[1].productCode, QStringLiteral("X"));
        // The two records put in front are noted as such on both routes, so what a save is told
        // does not depend on whether the prepared lists could be used.
        EXPECT_EQ(business.changes().products.front, 2);
        EXPECT_EQ(business.changes().auditLog.front, 2);
        EXPECT_TRUE(business.products.isDetached());
        // Applying the build also empties the lists it held. A copy left there would go on sharing
        // data with the business and make isDetached false.
        EXPECT_TRUE(build.productsBefore.isEmpty() && build.productsAfter.isEmpty());
    }
}

// A catalogue read as it was stored has no room in front: the first import
// makes the lists anew on the worker, with room; the next one puts its
// products in that room, leaving the catalogue where it is.
TEST(CatalogImport, TheNextImportTakesTheRoomTheFirstLeft) {
    FakeHost host;
    host.edit([](BusinessWorkspace& business) {
        for (int i = 0; i < 40; ++i) business.products.append(existingProduct(QStringLiteral("PRD-%1").arg(i)));
        // squeeze releases spare capacity, which gives the list the tight fit of one that has just
        // been loaded.
        business.products.squeeze();
    });
    // Clears the notes of the 40 products just added, so the count at the end covers the two
    // imports alone.
    host.markSaved();
    const auto importRows = [&host](const QStringList& names) {
        QList<QStringList> rows;
        for (const QString& name : names) rows.append(row(name));
        host.workbook = productWorkbook(rows);
        runTask(host.actions.importCatalog());
    };
    importRows({QStringLiteral("A"), QStringLiteral("B")});
    // The address of the first old product, at index 2 behind A and B. It serves as a marker and
    // is not read through: if the next import copies the catalogue, this product will live
    // elsewhere.
    const Product* catalogue = &host.business().products.at(2);
    importRows({QStringLiteral("C")});

    // A const reference, because a non-const index on a shared list would detach it and move the
    // very elements whose address is compared.
    const QList<Product>& products = host.business().products;
    EXPECT_EQ(&products.at(3), catalogue);
    QStringList names;
    for (qsizetype i = 0; i < 4; ++i) names.append(products[i].name);
    EXPECT_EQ(names, (QStringList{QStringLiteral("C"), QStringLiteral("A"), QStringLiteral("B"),
                                  QStringLiteral("Existing PRD-0")}));
    // 40 stored products plus 2 and 1 imported ones. The count of records in front adds up over
    // both imports to 3, since no save has cleared it in between.
    EXPECT_EQ(products.size(), 43);
    EXPECT_EQ(products.last().productCode, QStringLiteral("PRD-39"));
    EXPECT_EQ(host.business().changes().products.front, 3);
}

TEST(CatalogImport, AtMostFiveThousandAcceptedRows) {
    // Tests both sides of the limit: 5000 is the last count allowed and 5001 the first refused.
    for (const int count : {5000, 5001}) {
        SCOPED_TRACE(count);
        QList<QStringList> rows;
        for (int i = 0; i < count; ++i) rows.append(row(QStringLiteral("Item %1").arg(i)));
        // Without a name this row is rejected, so the first pass holds 5001 rows in all and still
        // goes through.
        rows.append(row({}));  // rejected rows do not count
        FakeHost host;
        host.workbook = productWorkbook(rows);
        runTask(host.actions.importCatalog());
        if (count == 5000) {
            EXPECT_EQ(host.business().products.size(), 5000);
            // Codes are given in row order from SKU-000001, so the last of 5000 products has the
            // number 5000.
            EXPECT_EQ(host.business().products.last().productCode, QStringLiteral("SKU-005000"));
            EXPECT_EQ(host.messages, QStringList{QStringLiteral("5000 products imported; 1 row skipped.")});
        } else {
            EXPECT_TRUE(host.business().products.isEmpty());
            // The limit is checked before the user is asked, so no preview appears, and the import
            // is refused whole instead of being cut to 5000.
            EXPECT_TRUE(host.previews.isEmpty());
            EXPECT_EQ(host.messages, QStringList{QStringLiteral("Import at most 5,000 valid products in one workbook.")});
            EXPECT_EQ(host.durations, (QList<std::optional<std::chrono::milliseconds>>{std::chrono::seconds(4)}));
        }
    }
}

TEST(CatalogImport, UnreadableWorkbooksAndCancelledDialogsChangeNothing) {
    struct Case {
        const char* what;
        std::optional<QByteArray> workbook;
        std::optional<QString> pickError;
        bool confirm;
        QStringList messages;
    };
    // Backing out, by choosing no file or refusing the preview, gives no message. An error gives
    // one, with the same opening words whether the file could not be read, was no workbook or
    // lacked the name column.
    const QList<Case> cases{
        {"no file chosen", std::nullopt, std::nullopt, true, {}},
        {"not a workbook", QByteArray("hello"), std::nullopt, true,
         {QStringLiteral("Invalid Excel catalog: The file is not an .xlsx workbook (it is not a zip archive).")}},
        {"no name column", productWorkbook({{QStringLiteral("x")}}, {QStringLiteral("title")}), std::nullopt, true,
         {QStringLiteral("Invalid Excel catalog: The first row must contain a \"name\" column.")}},
        {"file unreadable", std::nullopt, QStringLiteral("Cannot read /x.xlsx: Permission denied"), true,
         {QStringLiteral("Invalid Excel catalog: Cannot read /x.xlsx: Permission denied")}},
        {"preview cancelled", productWorkbook({row(QStringLiteral("Tea"))}), std::nullopt, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new host for each case, so the messages and counts of one do not carry over into the
        // next.
        FakeHost host;
        host.workbook = c.workbook;
        host.pickError = c.pickError;
        host.confirm = c.confirm;
        runTask(host.actions.importCatalog());
        EXPECT_EQ(host.messages, c.messages);
        EXPECT_TRUE(host.business().products.isEmpty());
        EXPECT_EQ(host.localSaves, 0);
    }
}

TEST(CatalogImport, CloudImportSubmitsAJobAndReloadsTheBusiness) {
    FakeHost host;
    // Both a started cloud and a signed-in user are needed for the import to go through the job.
    host.startCloud();
    host.signIn(QStringLiteral("user-9"));
    // A value held by the local workspace that the reload below will not bring, to show that it
    // survives.
    host.edit([&](BusinessWorkspace& business) { business.accentValue = 0xFF112233; });
    // The nameless row is rejected before anything is sent, so the job gets two products of the
    // three rows.
    host.workbook = productWorkbook({row(QStringLiteral("Tea"), QStringLiteral("T-1")), row(QStringLiteral("Mugs")),
                                     row({})});
    // Two imported and one rejected by the job. The message adds the row already rejected here: 1
    // + 1 gives "2 rejected".
    host.jobResult = CatalogImportJobResult{2, 1};
    BusinessWorkspace reloaded;
    reloaded.id = QStringLiteral("biz-1");
    reloaded.name = QStringLiteral("Corner Shop (cloud)");
    // Differs on purpose from what was submitted: one product instead of two, under another
    // business name, so the checks show that the reload decides the final state.
    reloaded.products = {existingProduct(QStringLiteral("T-1"))};
    rt::Map reloadMap = reloaded.toMap();
    reloadMap.remove(QStringLiteral("accentValue"));
    host.reloadMap = reloadMap;
    runTask(host.actions.importCatalog());

    EXPECT_EQ(host.submittedBusiness, QStringLiteral("biz-1"));
    EXPECT_EQ(host.submittedUser, QStringLiteral("user-9"));
    // Codes are generated before the products are sent: the second row, which has none, goes out
    // as SKU-000001.
    ASSERT_EQ(host.submittedProducts.size(), 2);
    EXPECT_EQ(host.submittedProducts[0].asMap().value(QStringLiteral("productCode")).asText(), QStringLiteral("T-1"));
    EXPECT_EQ(host.submittedProducts[1].asMap().value(QStringLiteral("productCode")).asText(), QStringLiteral("SKU-000001"));
    EXPECT_EQ(host.progressHistory,
              (QStringList{QStringLiteral("Preparing import…"), QStringLiteral("Importing products: 0 of 2 batches"),
                           QStringLiteral("Importing products: 1 of 2 batches"),
                           QStringLiteral("Importing products: 2 of 2 batches"), QStringLiteral("<none>")}));
    EXPECT_EQ(host.loadedBusiness, QStringLiteral("biz-1"));
    EXPECT_EQ(host.business().name, QStringLiteral("Corner Shop (cloud)"));
    EXPECT_EQ(host.business().accentValue, 0xFF112233u);  // kept: the reloaded map had none
    EXPECT_EQ(host.business().products.size(), 1);
    EXPECT_TRUE(host.business().auditLog.isEmpty());  // the cloud writes the products, not the local import
    // This route saves the reloaded business with the waiting save and does not use the local one.
    EXPECT_EQ(host.waitedSaves, 1);
    EXPECT_EQ(host.localSaves, 0);
    EXPECT_EQ(host.messages, QStringList{QStringLiteral("2 products imported; 2 rejected.")});
}

TEST(CatalogImport, CloudFailuresAndOfflineLeaveTheWorkspaceAlone) {
    struct Case {
        const char* what;
        bool offline;
        std::optional<QString> submitError;
        QStringList messages;
        QStringList progress;
    };
    // Offline is noticed before any progress is shown, so that list is empty. A failed job has
    // gone through all its batches and still clears the progress at the end; its error text is
    // appended to the message.
    const QList<Case> cases{
        {"offline", true, std::nullopt,
         {QStringLiteral("Catalog imports require an internet connection so duplicates and batch results can be confirmed.")},
         {}},
        {"job failed", false, QStringLiteral("The import job did not finish in time."),
         {QStringLiteral("The catalog was not added locally because a cloud batch failed: The import job did not finish in time.")},
         {QStringLiteral("Preparing import…"), QStringLiteral("Importing products: 0 of 2 batches"),
          QStringLiteral("Importing products: 1 of 2 batches"), QStringLiteral("Importing products: 2 of 2 batches"),
          QStringLiteral("<none>")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeHost host;
        host.startCloud();
        host.signIn(QStringLiteral("user-9"));
        // Set after signing in, so the one thing that separates this case from a normal cloud
        // import is the missing connection.
        host.syncStatus.setOffline(c.offline);
        host.submitError = c.submitError;
        host.workbook = productWorkbook({row(QStringLiteral("Tea"))});
        runTask(host.actions.importCatalog());
        EXPECT_EQ(host.messages, c.messages);
        EXPECT_EQ(host.progressHistory, c.progress);
        EXPECT_TRUE(host.business().products.isEmpty());
        // Both counters are zero or more, so a sum of 0 means that neither kind of save was
        // called.
        EXPECT_EQ(host.localSaves + host.waitedSaves, 0);
    }
}

TEST(CatalogImport, SignedOutWithACloudTakesTheLocalPath) {
    // Nobody signs in, so the started cloud is not used, and being offline does not stop the
    // import.
    FakeHost host;
    host.startCloud();
    host.syncStatus.setOffline(true);  // only the cloud path needs a connection
    host.workbook = productWorkbook({row(QStringLiteral("Tea"))});
    runTask(host.actions.importCatalog());
    EXPECT_EQ(host.business().products.size(), 1);
    EXPECT_EQ(host.messages, QStringList{QStringLiteral("1 product imported.")});
}

// The page that owns the actions may go while a dialog or the cloud job
// still runs: what answers afterwards must change nothing.
TEST(CatalogImport, AnswersAfterTheActionsAreGoneChangeNothing) {
    // Keeps the import suspended at a chosen point until the test lets it go. Locally it waits in
    // the preview; through the cloud it waits in the job, with the preview answered at once.
    struct HeldHost : FakeHost {
        QPromise<void> release;
        std::function<void(int, int)> report;
        bool holdPreview = false;
        QCoro::Task<bool> confirmImport(CatalogImportPreview preview) override {
            // Recorded before the wait, so the test can tell that the import has reached the
            // dialog.
            previews.append(preview);
            if (holdPreview) co_await release.future();
            co_return true;
        }
        QCoro::Task<CatalogImportJobResult> submitCatalogImport(QString, rt::List, QString,
                                                                std::function<void(int, int)> progress) override {
            // Kept beyond the call, so that the test can report progress after the actions are
            // gone.
            report = std::move(progress);
            co_await release.future();
            co_return CatalogImportJobResult{1, 0};
        }
    };
    for (const bool throughCloud : {false, true}) {
        SCOPED_TRACE(throughCloud);
        HeldHost host;
        host.holdPreview = !throughCloud;
        if (throughCloud) {
            host.startCloud();
            host.signIn(QStringLiteral("user-9"));
            // Gives the reload something to return, so that a reload made in error would get past
            // loadBusiness and show in the checks.
            host.reloadMap = host.business().toMap();
        }
        host.workbook = productWorkbook({row(QStringLiteral("Tea"))});
        // Uses its own actions instead of the host's member, because these must be destroyed while
        // the host lives on.
        auto actions = std::make_unique<CatalogImport>(host.services(), host.syncStatus, host.cloud, host.view, host);
        QCoro::Task<> importing = actions->importCatalog();
        // The import has to be suspended before the actions are deleted. In the cloud pass the
        // preview alone is not enough, as the job is reached after it; the stored callback shows
        // that it has been.
        ASSERT_TRUE(testing_support::waitUntil([&] { return host.previews.size() == 1 && (!throughCloud || host.report); }));
        actions.reset();
        // Calls back into an import whose owner no longer exists; the callback has to bear this
        // without touching it.
        if (host.report) host.report(1, 1);  // the job's last report
        // Finishing the promise completes the future that the held coroutine awaits, and the
        // import goes on from there with its answer.
        host.release.start();
        host.release.finish();
        runTask(std::move(importing));

        EXPECT_TRUE(host.business().products.isEmpty());
        // The job did answer with one imported product, yet the business must not be fetched
        // again.
        EXPECT_TRUE(host.loadedBusiness.isEmpty());
        EXPECT_EQ(host.localSaves + host.waitedSaves, 0);
        EXPECT_TRUE(host.messages.isEmpty());
        // Still the category from the host's constructor; a completed import would have set "All".
        EXPECT_EQ(host.view.selectedCategory(), QStringLiteral("Drinks"));
    }
}

TEST(CatalogTemplateDownload, OffersTheTemplateAndReportsTheOutcome) {
    FakeHost written;
    runTask(written.actions.downloadCatalogTemplate());
    // Reading the saved bytes back gives the one example row, which shows that what was offered is
    // a workbook the import itself accepts.
    EXPECT_EQ(CatalogSpreadsheet::read(written.savedWorkbook).size(), 1);
    EXPECT_EQ(written.messages, QStringList{QStringLiteral("Excel catalog template downloaded.")});

    FakeHost cancelled;
    cancelled.saveAnswer = false;
    runTask(cancelled.actions.downloadCatalogTemplate());
    EXPECT_TRUE(cancelled.messages.isEmpty());

    // Write errors reach the message; the real save writes through the picker's path.
    QTemporaryDir folder;
    // The parent folders do not exist, so opening the file for writing has to fail.
    const QString blocked = folder.filePath(QStringLiteral("missing/sub/t.xlsx"));
    // Replaces the recorded save with the real one and answers its question for a path itself, so
    // no dialog opens but the file is truly written.
    struct WritingHost : FakeHost {
        QString path;
        QCoro::Task<bool> saveCatalogWorkbook(QByteArray bytes) override {
            // Copied so that the picker holds the path itself and does not refer back to this
            // host.
            const QString target = path;
            ui::catalog_file_save_native::PathPicker pick =
                [target](ui::catalog_file_save_native::FileRequest request) -> QCoro::Task<std::optional<QString>> {
                // EXPECT is used because the ASSERT macros contain a plain return, which a
                // coroutine may not have.
                EXPECT_EQ(request.title, QStringLiteral("Save product catalog template"));
                EXPECT_EQ(request.suggestedName, QStringLiteral("quorvel_pos_product_catalog_template.xlsx"));
                EXPECT_EQ(request.extension, QStringLiteral("xlsx"));
                co_return std::optional<QString>(target);
            };
            QCoro::Task<bool> saving = ui::catalog_file_save_native::saveCatalogWorkbook(std::move(bytes), std::move(pick));
            // An error from the write is thrown again at this await and passes on to the actions,
            // which turn it into the message.
            const bool done = co_await std::move(saving);
            co_return done;
        }
    };
    WritingHost failing;
    failing.path = blocked;
    runTask(failing.actions.downloadCatalogTemplate());
    ASSERT_EQ(failing.messages.size(), 1);
    // Compares the beginning alone, since the rest depends on the temporary folder.
    EXPECT_TRUE(failing.messages[0].startsWith(QStringLiteral("Could not create the template: Cannot write ")))
        << failing.messages[0].toStdString();

    WritingHost writing;
    writing.path = folder.filePath(QStringLiteral("t.xlsx"));
    runTask(writing.actions.downloadCatalogTemplate());
    // Reads the file from disk instead of the host's record, which this override leaves empty.
    QFile file(writing.path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(CatalogSpreadsheet::read(file.readAll()).size(), 1);
}

}  // namespace quorvel_app::inventory
