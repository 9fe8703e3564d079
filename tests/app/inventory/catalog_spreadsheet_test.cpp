/*
 * Checks how product rows come out of an .xlsx workbook: which sheet and columns are read, how
 * cells become text, which messages a bad row carries and which workbooks are refused outright.
 * Input is the template the class makes itself, workbooks built with the writer or
 * productWorkbook, and XML parts zipped by hand where a cell or row number must be spelled
 * exactly. A faulty row still comes back, with its messages in errors, while an unreadable
 * workbook raises rt::FormatException, whose message readFailure hands to the test. Row numbers
 * are the worksheet's own, so the first row under the header is 2.
 */
#include "app/inventory/catalog_spreadsheet.h"
#include "platform/runtime/errors.h"
#include "platform/spreadsheet/xlsx_reader.h"
#include "platform/spreadsheet/xlsx_writer.h"
#include "tests/app/inventory/catalog_fake_host.h"
#include "tests/platform/spreadsheet/zip_fixture.h"

#include <gtest/gtest.h>

namespace quorvel_app::inventory {

using catalog_testing::productWorkbook;

namespace {

// Turns a refused workbook into its message, so that a test can compare the exact text. Only
// rt::FormatException is caught; an exception of another type goes on to GoogleTest and fails the
// test there.
QString readFailure(const QByteArray& bytes) {
    try {
        CatalogSpreadsheet::read(bytes);
    } catch (const rt::FormatException& error) {
        return error.message();
    }
    // Differs from the messages the tests expect, so a workbook that is read without an error
    // shows up as a failed comparison.
    return QStringLiteral("<no failure>");
}

}  // namespace

// The template has to pass the reader's own rules, or a user who fills it in would start from a
// row that is rejected.
TEST(CatalogSpreadsheet, TemplateReadsBackAsOneValidExampleRow) {
    const QByteArray bytes = CatalogSpreadsheet::createTemplate();
    const QList<CatalogSpreadsheetRow> rows = CatalogSpreadsheet::read(bytes);
    // ASSERT rather than EXPECT, because the lines below index rows[0].
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].rowNumber, 2);
    EXPECT_TRUE(rows[0].errors.isEmpty());
    // Whole maps are compared, so a missing or extra key fails too. The blank sku and
    // wholesale_price must be present with empty text, and the barcode must keep its leading zero,
    // which it would lose if it were stored as a number.
    const QMap<QString, QString> expected{
        {QStringLiteral("name"), QStringLiteral("Arabica Coffee 500g")},
        {QStringLiteral("sku"), QString()},
        {QStringLiteral("category"), QStringLiteral("Beverages")},
        {QStringLiteral("purchase_price"), QStringLiteral("8.50")},
        {QStringLiteral("retail_price"), QStringLiteral("12.99")},
        {QStringLiteral("wholesale_price"), QString()},
        {QStringLiteral("stock_quantity"), QStringLiteral("40")},
        {QStringLiteral("barcode"), QStringLiteral("0123456789012")},
        {QStringLiteral("description"), QStringLiteral("Medium-roast coffee")},
        {QStringLiteral("restock_threshold"), QStringLiteral("10")},
        {QStringLiteral("supplier"), QStringLiteral("Acme Wholesale")},
        {QStringLiteral("tags"), QStringLiteral("coffee, arabica, 500g")},
    };
    EXPECT_EQ(rows[0].values, expected);

    // The workbook itself: sheet order, the guide, the header look and widths.
    const spreadsheet::Workbook book = spreadsheet::readWorkbook(bytes);
    // read() shows the product rows only, so the file is opened a second time with the plain
    // workbook reader to look at the second sheet.
    ASSERT_EQ(book.sheets.size(), 2);
    EXPECT_EQ(book.sheets[0].name, QStringLiteral("Products"));
    EXPECT_EQ(book.sheets[1].name, QStringLiteral("Guide"));
    const spreadsheet::Sheet& guide = book.sheets[1];
    // One heading row and one row for each of the 12 columns. Guide row n therefore describes
    // column n counted from 1: row 6 is wholesale_price, row 11 supplier and row 12 tags. Moving a
    // column breaks the cell checks below.
    ASSERT_EQ(guide.rows.size(), 13);
    EXPECT_EQ(guide.cell(0, 2)->text, QStringLiteral("Blank value/default"));
    EXPECT_EQ(guide.cell(1, 1)->text, QStringLiteral("Yes"));
    EXPECT_EQ(guide.cell(6, 0)->text, QStringLiteral("wholesale_price"));
    EXPECT_EQ(guide.cell(6, 2)->text, QStringLiteral("Uses retail price"));
    EXPECT_EQ(guide.cell(12, 1)->text, QStringLiteral("No"));
    EXPECT_EQ(guide.cell(11, 2)->text, QStringLiteral("Unassigned"));
    for (int c = 0; c < 12; ++c) EXPECT_EQ(book.sheets[0].cell(0, c)->text, CatalogSpreadsheet::columns()[c]);

    const QByteArray styles = testing_support::zipEntry(bytes, QStringLiteral("xl/styles.xml"));
    // Searches the whole styles part, so it proves that bold and the two colours are defined in
    // the workbook, not which cells use them.
    EXPECT_TRUE(styles.contains("<b/>") && styles.contains("FFFFFFFF") && styles.contains("FF2563EB"));
    const QByteArray products = testing_support::zipEntry(bytes, QStringLiteral("xl/worksheets/sheet1.xml"));
    // Columns count from 1 in the sheet XML, so 9 is description, the wider one, and 1 is name. On
    // a mismatch the sheet's XML is printed, as the attribute order and the digits must match
    // exactly.
    EXPECT_TRUE(products.contains("<col min=\"9\" max=\"9\" width=\"30.7109375\"")) << products.toStdString();
    EXPECT_TRUE(products.contains("<col min=\"1\" max=\"1\" width=\"18.7109375\""));
    EXPECT_TRUE(products.contains("tabSelected=\"1\""));  // "Products" stays the default sheet
    const QByteArray guideXml = testing_support::zipEntry(bytes, QStringLiteral("xl/worksheets/sheet2.xml"));
    EXPECT_TRUE(guideXml.contains("width=\"32.7109375\""));
}

// One sheet carries many header and cell variants at once; the columns are found by header text,
// not by position. The header fills worksheet row 1, and the setter calls count rows and columns
// from 0, so setText(1, 0) fills A2.
TEST(CatalogSpreadsheet, FindsColumnsByNameAndReadsCellsAsText) {
    // Aliased and padded headers, a blank header over a filled cell, an unknown column.
    spreadsheet::WorkbookWriter writer;
    // Neither sheet name is "Products", which forces the choice of a sheet by position.
    writer.renameSheet(QStringLiteral("Sheet1"), QStringLiteral("Summary"));
    spreadsheet::WorksheetWriter& sheet = writer.sheet(QStringLiteral("Summary"));
    sheet.appendRow({QStringLiteral(" Name "), QStringLiteral(" Cost_Price "), QStringLiteral("SELLING_PRICE"),
                     QStringLiteral("bulk_selling_price"), QString(), QStringLiteral("stock_quantity"),
                     QStringLiteral("Colour"), QStringLiteral("restock_threshold"), QStringLiteral("tags")});
    sheet.setText(1, 0, QStringLiteral("Tea"));
    // Real number cells, as against the text cell "1,200" further down: the reader has to accept
    // both kinds.
    sheet.setNumber(1, 1, 3);
    sheet.setNumber(1, 2, 12.5);
    sheet.setNumber(1, 3, 4.25);
    sheet.setText(1, 5, QStringLiteral("1,200"));
    sheet.setText(1, 6, QStringLiteral("green"));
    sheet.setNumber(1, 7, 5);
    sheet.setBool(1, 8, true);
    sheet.setText(2, 4, QStringLiteral("under a blank header"));  // skipped as blank
    sheet.setText(3, 0, QStringLiteral("Mugs"));
    // A numeric cell far beyond any whole number type, to see both its text form and its message.
    sheet.setNumber(3, 5, 1e300);
    // "products" in lower case is not the product sheet: the first sheet is read.
    writer.sheet(QStringLiteral("products")).appendRow({QStringLiteral("name")});
    const QList<CatalogSpreadsheetRow> rows = CatalogSpreadsheet::read(*writer.encode());

    // Three rows lie under the header, but worksheet row 3 has its only text below the blank
    // header and drops out.
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].rowNumber, 2);
    EXPECT_EQ(rows[0].values.value(QStringLiteral("name")), QStringLiteral("Tea"));
    // Cost_Price, SELLING_PRICE and bulk_selling_price are aliases, stored under purchase_price,
    // retail_price and wholesale_price. The number 3 reads as "3", with no decimals added.
    EXPECT_EQ(rows[0].values.value(QStringLiteral("purchase_price")), QStringLiteral("3"));
    EXPECT_EQ(rows[0].values.value(QStringLiteral("retail_price")), QStringLiteral("12.5"));
    EXPECT_EQ(rows[0].values.value(QStringLiteral("wholesale_price")), QStringLiteral("4.25"));
    // An unknown column is kept under its lower-case header and causes no error.
    EXPECT_EQ(rows[0].values.value(QStringLiteral("colour")), QStringLiteral("green"));
    EXPECT_EQ(rows[0].values.value(QStringLiteral("restock_threshold")), QStringLiteral("5"));
    EXPECT_EQ(rows[0].values.value(QStringLiteral("tags")), QStringLiteral("true"));
    // A blank header must not become a key of its own.
    EXPECT_FALSE(rows[0].values.contains(QString()));
    EXPECT_TRUE(rows[0].errors.isEmpty()) << rows[0].errors.join(QLatin1Char('|')).toStdString();
    // The skipped row still counts, so Mugs keeps worksheet row 4 and a message leads the user to
    // the right line.
    EXPECT_EQ(rows[1].rowNumber, 4);
    EXPECT_EQ(rows[1].values.value(QStringLiteral("stock_quantity")), QStringLiteral("1e+300"));
    EXPECT_EQ(rows[1].errors, QStringList{QStringLiteral("stock_quantity must be a whole number of zero or greater.")});
}

// Values are stored under the fixed column names, but messages use the header as written in the
// sheet, without its outer blanks: "SKU " gives "SKU".
TEST(CatalogSpreadsheet, RowMessagesNameColumnsAsTheWorkbookTitlesThem) {
    const QStringList headers{QStringLiteral(" Name "),        QStringLiteral("Cost_Price"), QStringLiteral("SELLING_PRICE"),
                              QStringLiteral("Stock_Quantity"), QStringLiteral("SKU "),       QStringLiteral("stock_quantity ")};
    // Stock_Quantity is blank and the later "stock_quantity " holds x. Had the first been used,
    // there would be no stock message at all. The SKU message comes last although its column
    // stands before that x, because numbers are checked before text lengths.
    const QList<CatalogSpreadsheetRow> rows = CatalogSpreadsheet::read(productWorkbook(
        {{QStringLiteral("Tea"), QStringLiteral("-1"), QStringLiteral("2e12"), {}, QString(501, QLatin1Char('s')),
          QStringLiteral("x")}},
        headers));
    ASSERT_EQ(rows.size(), 1);
    // The later of two columns of one name is read, and named.
    EXPECT_EQ(rows[0].errors, (QStringList{QStringLiteral("Cost_Price must be a number of zero or greater."),
                                           QStringLiteral("SELLING_PRICE must not be above 1,000,000,000,000."),
                                           QStringLiteral("stock_quantity must be a whole number of zero or greater."),
                                           QStringLiteral("SKU is longer than 500 characters.")}));
}

// The sheet is written as raw XML so that one cell can hold both a formula and its stored result.
TEST(CatalogSpreadsheet, FormulasReadAsTheirSource) {
    testing_support::XlsxParts parts;
    // Cells with t="s" hold an index into this list: 0 is name, 1 is retail_price and 2 is Tea.
    parts.sharedStrings = {"name", "retail_price", "Tea"};
    parts.sheets.append({QStringLiteral("Products"),
                         "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c></row>"
                         "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>2</v></c><c r=\"B2\"><f>2*3</f><v>6</v></c></row>"});
    const QList<CatalogSpreadsheetRow> rows = CatalogSpreadsheet::read(testing_support::makeXlsx(parts));
    ASSERT_EQ(rows.size(), 1);
    // The stored result 6 would be a valid price, so the error below also proves that it was not
    // used.
    EXPECT_EQ(rows[0].values.value(QStringLiteral("retail_price")), QStringLiteral("2*3"));
    EXPECT_EQ(rows[0].errors, QStringList{QStringLiteral("retail_price must be a number of zero or greater.")});
}

// All cases go into one workbook, one row each, which also shows that the errors of one row do not
// leak into the next.
TEST(CatalogSpreadsheet, RowErrorsInTheOrderFound) {
    struct Case {
        const char* what;
        // Cells by position: name, sku, category, purchase_price, retail_price, wholesale_price,
        // stock_quantity, barcode, description, restock_threshold, supplier, tags. An empty {}
        // leaves a cell blank, and a short row leaves the rest blank.
        QStringList row;
        QStringList errors;
    };
    const QString numberMessage = QStringLiteral("%1 must be a number of zero or greater.");
    // Stands for every failed parse of a count, so 12.5, -3 and 99999999999999999999, which no
    // 64-bit integer holds, all get this text.
    const QString wholeMessage = QStringLiteral("%1 must be a whole number of zero or greater.");
    // Given only when the value parses. 9223372036854775807 still fits 64 bits and gets this
    // message, while 1e999 overflows a double and counts as no number. The bound itself is
    // allowed: 1e12 passes, 1000000000000.01 does not.
    const QString tooLarge = QStringLiteral("%1 must not be above 1,000,000,000,000.");
    // The length is taken after trimming: 500 letters with two blanks on each side are 504
    // characters and still pass, 501 letters do not.
    const QString tooLong = QStringLiteral("%1 is longer than 500 characters.");
    const QList<Case> cases{
        {"valid with commas", {QStringLiteral("Tea"), {}, {}, QStringLiteral("1,000.50"), QStringLiteral("2,000"), {},
                               QStringLiteral("1,200")}, {}},
        {"blank name", {QStringLiteral("  "), QStringLiteral("T-1")}, {QStringLiteral("Product name is required.")}},
        {"every number bad",
         {QStringLiteral("Tea"), {}, {}, QStringLiteral("abc"), QStringLiteral("-1"), QStringLiteral("NaN"),
          QStringLiteral("12.5"), {}, {}, QStringLiteral("-3")},
         {numberMessage.arg(QStringLiteral("purchase_price")), numberMessage.arg(QStringLiteral("retail_price")),
          numberMessage.arg(QStringLiteral("wholesale_price")), wholeMessage.arg(QStringLiteral("stock_quantity")),
          wholeMessage.arg(QStringLiteral("restock_threshold"))}},
        {"infinite price", {QStringLiteral("Tea"), {}, {}, QStringLiteral("Infinity")},
         {numberMessage.arg(QStringLiteral("purchase_price"))}},
        {"huge exponent", {QStringLiteral("Tea"), {}, {}, QStringLiteral("1e999")},
         {numberMessage.arg(QStringLiteral("purchase_price"))}},
        {"negative zero and exponent are numbers", {QStringLiteral("Tea"), {}, {}, QStringLiteral("-0"),
                                                    QStringLiteral("1.5e2")}, {}},
        {"stock too large for a whole number", {QStringLiteral("Tea"), {}, {}, {}, {}, {},
                                                QStringLiteral("99999999999999999999")},
         {wholeMessage.arg(QStringLiteral("stock_quantity"))}},
        // Beyond a trillion no price or count is real, and a stock near the
        // whole numbers' end would overflow the first count added to it.
        {"numbers beyond the bound",
         {QStringLiteral("Tea"), {}, {}, QStringLiteral("1000000000000.01"), QStringLiteral("1e13"), {},
          QStringLiteral("9223372036854775807"), {}, {}, QStringLiteral("1,000,000,000,001")},
         {tooLarge.arg(QStringLiteral("purchase_price")), tooLarge.arg(QStringLiteral("retail_price")),
          tooLarge.arg(QStringLiteral("stock_quantity")), tooLarge.arg(QStringLiteral("restock_threshold"))}},
        {"numbers at the bound", {QStringLiteral("Tea"), {}, {}, QStringLiteral("1,000,000,000,000"),
                                  QStringLiteral("1e12"), {}, QStringLiteral("1000000000000")}, {}},
        {"texts longer than a product holds",
         {QString(501, QLatin1Char('n')), QString(501, QLatin1Char('s')), QString(501, QLatin1Char('c')), {}, {}, {}, {},
          QString(501, QLatin1Char('1')), QString(30000, QLatin1Char('d')), {}, QString(501, QLatin1Char('p')),
          QString(501, QLatin1Char(','))},
         {tooLong.arg(QStringLiteral("name")), tooLong.arg(QStringLiteral("sku")), tooLong.arg(QStringLiteral("category")),
          tooLong.arg(QStringLiteral("barcode")), tooLong.arg(QStringLiteral("description")),
          tooLong.arg(QStringLiteral("supplier")), tooLong.arg(QStringLiteral("tags"))}},
        {"texts as long as a product holds, blanks aside",
         {QStringLiteral("  ") + QString(500, QLatin1Char('n')) + QStringLiteral("  "), QString(500, QLatin1Char('s'))}, {}},
    };
    QList<QStringList> rows;
    for (const Case& c : cases) rows.append(c.row);
    const QList<CatalogSpreadsheetRow> read = CatalogSpreadsheet::read(productWorkbook(rows));
    // Results are matched to cases by index, so one skipped row would shift all that follow. This
    // is why even the blank name case has a filled SKU.
    ASSERT_EQ(read.size(), cases.size());
    for (int i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        // Case 0 sits in worksheet row 2, just below the header.
        EXPECT_EQ(read[i].rowNumber, i + 2);
        EXPECT_EQ(read[i].errors, cases[i].errors);
    }
}

// These failures concern the whole workbook, so no rows come back. Of the columns, name alone is
// demanded: the formula test reads a sheet that has just name and retail_price.
TEST(CatalogSpreadsheet, WorkbooksThatCannotBeReadFailWithTheirReason) {
    testing_support::XlsxParts noSheets;
    testing_support::XlsxParts emptySheet;
    // A sheet without any row, not even a header, unlike the header-only workbook at the end of
    // this test.
    emptySheet.sheets.append({QStringLiteral("Products"), ""});
    struct Case {
        const char* what;
        QByteArray bytes;
        QString message;
    };
    const QList<Case> cases{
        {"no worksheets", testing_support::makeXlsx(noSheets), QStringLiteral("The workbook contains no worksheets.")},
        {"empty product sheet", testing_support::makeXlsx(emptySheet), QStringLiteral("The product worksheet is empty.")},
        {"no name column", productWorkbook({{QStringLiteral("Tea")}}, {QStringLiteral("title"), QStringLiteral("sku")}),
         QStringLiteral("The first row must contain a \"name\" column.")},
        {"not a workbook", QByteArray("name,sku\nTea,1\n"),
         QStringLiteral("The file is not an .xlsx workbook (it is not a zip archive).")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(readFailure(c.bytes), c.message);
    }
    // A header-only workbook is readable and has no rows.
    EXPECT_TRUE(CatalogSpreadsheet::read(productWorkbook({})).isEmpty());
}

// The bound applies to the row number, not to the rows present: this sheet holds two rows, but the
// second is numbered 100001, one past the limit.
TEST(CatalogSpreadsheet, SheetsBeyondTheRowBoundAreRefused) {
    testing_support::XlsxParts parts;
    parts.sharedStrings = {"name"};
    parts.sheets.append({QStringLiteral("Products"), "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>"
                                                     "<row r=\"100001\"><c r=\"A100001\"><v>1</v></c></row>"});
    EXPECT_EQ(readFailure(testing_support::makeXlsx(parts)),
              QStringLiteral("The sheet \"Products\" has more than 100000 rows."));
}

}  // namespace quorvel_app::inventory
