/*
 * Checks the .xlsx writer by reading its output back, and the reader on packages built from
 * hand-written XML, which can hold forms and damage that the writer's own calls do not offer.
 * Cells are compared by kind as well as by content, because the kind depends on the stored value
 * together with its number format. Files the reader must refuse go through one helper that looks
 * for a fragment of the message. The tests of resource limits lower one limit at a time, so a
 * refusal can be traced to it.
 */
#include "platform/runtime/errors.h"
#include "platform/spreadsheet/xlsx_reader.h"
#include "platform/spreadsheet/xlsx_writer.h"
#include "tests/platform/spreadsheet/zip_fixture.h"

#include <gtest/gtest.h>

using spreadsheet::Cell;
using testing_support::makeXlsx;
using testing_support::makeZip;
using testing_support::XlsxParts;

namespace {

// Fails the test when reading does not throw a FormatException whose text holds `fragment`.
void expectReadFailure(const QByteArray& bytes, const QString& fragment, const spreadsheet::ReadLimits& limits = {}) {
    try {
        // An exception of another type is not caught below; it leaves the helper and GoogleTest
        // reports it as a failure of the calling test.
        spreadsheet::readWorkbook(bytes, limits);
        ADD_FAILURE() << "read succeeded; expected: " << fragment.toStdString();
    } catch (const rt::FormatException& error) {
        EXPECT_TRUE(error.message().contains(fragment)) << error.message().toStdString();
    }
}

}  // namespace

TEST(XlsxWriter, WorkbookRoundTripsThroughTheReader) {
    spreadsheet::WorkbookWriter writer;
    // A new writer already has a sheet named Sheet1. Renaming it moves the default along with it,
    // so the old name can no longer be renamed.
    ASSERT_TRUE(writer.renameSheet(QStringLiteral("Sheet1"), QStringLiteral("Items")));
    EXPECT_EQ(writer.defaultSheet(), QStringLiteral("Items"));
    EXPECT_FALSE(writer.renameSheet(QStringLiteral("Sheet1"), QStringLiteral("Other")));  // gone
    spreadsheet::WorksheetWriter& items = writer.sheet(QStringLiteral("Items"));
    const spreadsheet::CellStyle header{.bold = true, .fontColor = 0xFFFFFF, .fillColor = 0x2563EB};
    items.setText(0, 0, QStringLiteral("name"), header);
    items.setText(0, 1, QStringLiteral("price"), header);
    // appendRow continues below the header, in row 1. Its empty second text is then replaced by
    // the number set at (1, 1).
    items.appendRow({QStringLiteral("Tea — “green” <&>"), QStringLiteral("")});
    items.setNumber(1, 1, 12.5, {.numberFormat = QStringLiteral("0.00")});
    // A whole number comes back as an integer cell, while 12.5 above comes back as a number cell;
    // the checks below tell the two kinds apart.
    items.setNumber(1, 2, 40);
    items.setBool(1, 3, true);
    // Dates are stored as day counts with the time as a fraction: 45292 is 2024-01-01 and .5 is
    // noon. The number format alone makes the reader report a date instead of 45292.5.
    items.setNumber(1, 4, 45292.5, {.numberFormat = QStringLiteral("yyyy-mm-dd hh:mm")});
    items.setColumnWidth(0, 30);
    writer.sheet(QStringLiteral("Notes")).appendRow({QStringLiteral("plain")});
    EXPECT_EQ(writer.sheetNames(), (QStringList{QStringLiteral("Items"), QStringLiteral("Notes")}));

    const std::optional<QByteArray> bytes = writer.encode();
    // The later lines dereference the result and index the sheets and rows, so a missing value or
    // a wrong count has to end the test here and below instead of merely being recorded.
    ASSERT_TRUE(bytes.has_value());
    const spreadsheet::Workbook book = spreadsheet::readWorkbook(*bytes);
    ASSERT_EQ(book.sheets.size(), 2);
    EXPECT_EQ(book.sheets[0].name, QStringLiteral("Items"));
    EXPECT_EQ(book.sheets[1].name, QStringLiteral("Notes"));
    const spreadsheet::Sheet& sheet = book.sheets[0];
    ASSERT_EQ(sheet.rows.size(), 2);
    // Rows and columns count from zero, and cell() returns a pointer that is null where the sheet
    // holds nothing.
    EXPECT_EQ(sheet.cell(0, 1)->text, QStringLiteral("price"));
    EXPECT_EQ(sheet.cell(1, 0)->text, QStringLiteral("Tea — “green” <&>"));
    EXPECT_EQ(sheet.cell(1, 1)->kind, Cell::Kind::number);
    EXPECT_EQ(sheet.cell(1, 1)->number, 12.5);
    EXPECT_EQ(sheet.cell(1, 2)->kind, Cell::Kind::integer);
    EXPECT_EQ(sheet.cell(1, 2)->integer, 40);
    EXPECT_EQ(sheet.cell(1, 3)->kind, Cell::Kind::boolean);
    EXPECT_TRUE(sheet.cell(1, 3)->boolean);
    EXPECT_EQ(sheet.cell(1, 4)->kind, Cell::Kind::date);
    EXPECT_EQ(sheet.cell(1, 4)->text, QStringLiteral("2024-01-01T12:00:00"));
    EXPECT_EQ(book.sheets[1].cell(0, 0)->text, QStringLiteral("plain"));

    // The look is in the package: bold white text on a solid blue fill, the column width.
    const QByteArray styles = testing_support::zipEntry(*bytes, QStringLiteral("xl/styles.xml"));
    // Colours appear in the styles part with an opaque alpha byte in front, so 0x2563EB is looked
    // for as FF2563EB and white as eight F digits.
    EXPECT_TRUE(styles.contains("<b/>"));
    EXPECT_TRUE(styles.contains("FFFFFFFF"));
    EXPECT_TRUE(styles.contains("patternType=\"solid\""));
    EXPECT_TRUE(styles.contains("FF2563EB"));
    const QByteArray firstSheet = testing_support::zipEntry(*bytes, QStringLiteral("xl/worksheets/sheet1.xml"));
    // The match stops at the decimal point, so whatever fraction the writer puts after 30 is
    // accepted.
    EXPECT_TRUE(firstSheet.contains("width=\"30.")) << firstSheet.toStdString();
    EXPECT_TRUE(firstSheet.contains("tabSelected=\"1\""));
}

TEST(XlsxWriter, RefusesWhatExcelCannotHold) {
    spreadsheet::WorkbookWriter badName;
    // The rename itself succeeds with a slash in the name; the refusal comes from encode(), as a
    // missing value and not as an exception. The overlong text below behaves the same way.
    ASSERT_TRUE(badName.renameSheet(QStringLiteral("Sheet1"), QStringLiteral("a/b")));
    EXPECT_FALSE(badName.encode().has_value());

    spreadsheet::WorkbookWriter longText;
    longText.sheet(QStringLiteral("Sheet1")).setText(0, 0, QString(40000, QLatin1Char('x')));
    EXPECT_FALSE(longText.encode().has_value());

    spreadsheet::WorkbookWriter outside;
    // Rows count from zero, so kMaxRows is one past the last valid index. Unlike the two cases
    // above, a bad position throws at the call.
    EXPECT_THROW(outside.sheet(QStringLiteral("Sheet1")).setText(spreadsheet::kMaxRows, 0, QStringLiteral("x")),
                 rt::StateError);
}

TEST(XlsxReader, ReadsTheCellKindsOfOtherWriters) {
    XlsxParts parts;
    parts.sharedStrings = {"first", "second &amp; more"};
    // A cell's s attribute is an index into cellXfs, not a format number: s=1 leads to the custom
    // date format 164, s=2 to the number format 165 and s=3 to the built-in date format 14. The
    // quoted "Day" in format 164 is literal text.
    parts.styles =
        "<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"&quot;Day&quot; dd/mm/yyyy\"/>"
        "<numFmt numFmtId=\"165\" formatCode=\"[Red]#,##0.00\"/></numFmts>"
        "<cellXfs count=\"4\"><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/><xf numFmtId=\"165\"/><xf numFmtId=\"14\"/></cellXfs>";
    parts.sheets.append({QStringLiteral("Data"),
                         // Row 1 without references; row 3 skips row 2; a rich inline string with a phonetic run.
                         "<row><c t=\"s\"><v>1</v></c><c><v>1.5E3</v></c><c t=\"b\"><v>0</v></c></row>"
                         "<row r=\"3\"><c r=\"B3\" t=\"inlineStr\"><is><r><t>in</t></r><r><t>line</t></r>"
                         "<rPh><t>ignored</t></rPh></is></c>"
                         "<c r=\"C3\" s=\"1\"><v>45000</v></c><c r=\"D3\" s=\"2\"><v>45000</v></c>"
                         "<c r=\"E3\"><f>SUM(A1:B1)</f><v>3</v></c><c r=\"F3\" t=\"e\"><v>#DIV/0!</v></c>"
                         "<c r=\"G3\" s=\"3\"><v>0.25</v></c><c r=\"H3\"><v>-0.1</v></c><c r=\"I3\" s=\"2\"/></row>"
                         "<row r=\"9\"><c r=\"A9\" s=\"1\"/></row>"});
    parts.sheets.append({QStringLiteral("Second"), "<row r=\"2\"><c r=\"AB2\" t=\"str\"><v>formula text</v></c></row>"});
    const spreadsheet::Workbook book = spreadsheet::readWorkbook(makeXlsx(parts));
    ASSERT_EQ(book.sheets.size(), 2);
    const spreadsheet::Sheet& sheet = *book.sheet(QStringLiteral("Data"));
    // Row 2 is missing from the file but kept as an empty row, so that an index still equals the
    // row number less one. Rows 1 to 3 therefore give a size of three.
    ASSERT_EQ(sheet.rows.size(), 3);  // blank styled cells in row 9 hold nothing
    EXPECT_EQ(sheet.cell(0, 0)->text, QStringLiteral("second & more"));
    // The kind follows the value and not its spelling: 1.5E3 is whole, so it is the integer 1500.
    EXPECT_EQ(sheet.cell(0, 1)->kind, Cell::Kind::integer);
    EXPECT_EQ(sheet.cell(0, 1)->integer, 1500);
    EXPECT_EQ(sheet.cell(0, 2)->kind, Cell::Kind::boolean);
    EXPECT_FALSE(sheet.cell(0, 2)->boolean);
    EXPECT_TRUE(sheet.rows[1].isEmpty());
    EXPECT_EQ(sheet.cell(2, 0), nullptr);
    // The two rich text runs are joined, "in" and "line", and the phonetic run after them is left
    // out.
    EXPECT_EQ(sheet.cell(2, 1)->text, QStringLiteral("inline"));
    EXPECT_EQ(sheet.cell(2, 2)->kind, Cell::Kind::date);
    // Day 45000 has no fraction, so the text is a date without a time.
    EXPECT_EQ(sheet.cell(2, 2)->text, QStringLiteral("2023-03-15"));
    EXPECT_EQ(sheet.cell(2, 3)->kind, Cell::Kind::integer);  // "[Red]" is a colour, not a date
    EXPECT_EQ(sheet.cell(2, 4)->kind, Cell::Kind::formula);
    // The formula is the cell's text, and its last computed result is kept beside it as a string,
    // even for a number.
    EXPECT_EQ(sheet.cell(2, 4)->text, QStringLiteral("SUM(A1:B1)"));
    EXPECT_EQ(sheet.cell(2, 4)->cachedValue, QStringLiteral("3"));
    EXPECT_EQ(sheet.cell(2, 5)->kind, Cell::Kind::error);
    EXPECT_EQ(sheet.cell(2, 5)->text, QStringLiteral("#DIV/0!"));
    // A date format on a value below one gives a time alone: 0.25 of a day is six hours.
    EXPECT_EQ(sheet.cell(2, 6)->text, QStringLiteral("06:00:00"));
    EXPECT_EQ(sheet.cell(2, 7)->kind, Cell::Kind::number);
    EXPECT_EQ(sheet.cell(2, 7)->number, -0.1);
    // AB is 1 * 26 + 2 = 28 counted from one, hence column index 27.
    EXPECT_EQ(book.sheets[1].cell(1, 27)->text, QStringLiteral("formula text"));
}

TEST(XlsxReader, FollowsThe1904DateSystem) {
    XlsxParts parts;
    parts.workbookPr = "<workbookPr date1904=\"1\"/>";
    parts.styles = "<cellXfs count=\"2\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/></cellXfs>";
    // Day 0 is the first day of the 1904 system, so the expected date appears only if the workbook
    // flag is applied to the count.
    parts.sheets.append({QStringLiteral("S"), "<row r=\"1\"><c r=\"A1\" s=\"1\"><v>0</v></c></row>"});
    EXPECT_EQ(spreadsheet::readWorkbook(makeXlsx(parts)).sheets[0].cell(0, 0)->text, QStringLiteral("1904-01-01"));
}

TEST(XlsxReader, DamagedOrHostileFilesFailWithAMessage) {
    // The one shared text has index 0, which makes the index 7 used in a case below point at
    // nothing.
    auto sheetWith = [](const QByteArray& body) {
        XlsxParts parts;
        parts.sharedStrings = {"only"};
        parts.sheets.append({QStringLiteral("S"), body});
        return makeXlsx(parts);
    };
    // Entity b unfolds to six copies of a's ten characters, just 60 in all. The refusal is
    // therefore due to the document type itself and not to the size of the result.
    const QByteArray bomb =
        "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;\">]>"
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
        "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>&b;</t></is></c></row></sheetData></worksheet>";
    // A zip archive keeps its directory at the end, so the first half of this valid file has
    // entries but no directory to find them by.
    const QByteArray truncated = sheetWith("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>");

    struct Case {
        const char* what;
        QByteArray bytes;
        QString fragment;
    };
    // The fragment ties a case to its reason: a file refused with an unrelated message fails here
    // too.
    const QList<Case> cases{
        {"empty file", QByteArray(), QStringLiteral("empty")},
        {"not a zip", QByteArray("PK\x03\x04 this is no archive at all"), QStringLiteral("not an .xlsx workbook")},
        {"text file", QByteArray("name,sku\nTea,T-1\n"), QStringLiteral("not an .xlsx workbook")},
        {"zip without workbook", makeZip({{QStringLiteral("hello.txt"), "hi"}}), QStringLiteral("no workbook part")},
        {"truncated archive", truncated.left(truncated.size() / 2), QStringLiteral("not an .xlsx workbook")},
        {"unclosed element", sheetWith("<row r=\"1\"><c r=\"A1\"><v>1</v></row>"), QStringLiteral("damaged")},
        {"document type", makeZip({{QStringLiteral("xl/workbook.xml"), bomb}}), QStringLiteral("document type")},
        {"missing shared text", sheetWith("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>7</v></c></row>"),
         QStringLiteral("shared text")},
        {"bad number", sheetWith("<row r=\"1\"><c r=\"A1\"><v>12abc</v></c></row>"), QStringLiteral("damaged number")},
        {"bad reference", sheetWith("<row r=\"1\"><c r=\"1A\"><v>1</v></c></row>"), QStringLiteral("cell reference")},
        {"row zero", sheetWith("<row r=\"0\"><c><v>1</v></c></row>"), QStringLiteral("row number")},
    };
    for (const Case& c : cases) {
        // Failures are reported at a line inside the shared helper, so the trace is what names the
        // case.
        SCOPED_TRACE(c.what);
        expectReadFailure(c.bytes, c.fragment);
    }
}

TEST(XlsxReader, LimitsBoundWhatAFileCanMakeUsRead) {
    // A part that unpacks far beyond its packed size (here 2 MiB of blanks in a few KiB).
    XlsxParts parts;
    parts.sheets.append({QStringLiteral("S"), QByteArray(2 * 1024 * 1024, ' ') + "<row r=\"1\"><c><v>1</v></c></row>"});
    const QByteArray inflating = makeXlsx(parts);
    // The packed file is far below the 1 MiB limits set next, which shows that they measure
    // unpacked bytes.
    ASSERT_LT(inflating.size(), 64 * 1024);
    spreadsheet::ReadLimits small;
    small.maxEntryBytes = 1024 * 1024;
    expectReadFailure(inflating, QStringLiteral("too large"), small);
    // The entry limit keeps its default here, so the total limit alone refuses the file. The last
    // read, with default limits, proves that nothing else is wrong with it.
    spreadsheet::ReadLimits smallTotal;
    smallTotal.maxTotalBytes = 1024 * 1024;
    expectReadFailure(inflating, QStringLiteral("too large"), smallTotal);
    EXPECT_NO_THROW(spreadsheet::readWorkbook(inflating));

    XlsxParts farRow;
    // Row 1048576 is the last one an Excel sheet has, so the reference is valid and the refusal
    // comes from the lowered row limit.
    farRow.sheets.append({QStringLiteral("S"), "<row r=\"1048576\"><c r=\"A1048576\"><v>1</v></c></row>"});
    spreadsheet::ReadLimits fewRows;
    fewRows.maxRows = 1000;
    expectReadFailure(makeXlsx(farRow), QStringLiteral("more than 1000 rows"), fewRows);

    XlsxParts farColumn;
    // ZZZ is column 26 * 676 + 26 * 26 + 26 = 18278, past the last column XFD, which is 16384.
    // This is refused under the default limits.
    farColumn.sheets.append({QStringLiteral("S"), "<row r=\"1\"><c r=\"ZZZ1\"><v>1</v></c></row>"});
    expectReadFailure(makeXlsx(farColumn), QStringLiteral("columns"));

    // A cell in the last column costs one cell, not the 16,383 empty ones
    // before it: a few KB that name column XFD in every row stay small.
    QByteArray wideRows;
    for (int row = 1; row <= 2000; ++row) wideRows += QStringLiteral("<row r=\"%1\"><c r=\"XFD%1\"><v>1</v></c></row>").arg(row).toUtf8();
    XlsxParts wide;
    wide.sheets.append({QStringLiteral("S"), wideRows});
    spreadsheet::ReadLimits fewCells;
    // Filled out to column XFD, 2000 rows would come to 2000 * 16384, over 32 million cells. The
    // limit of 20000 is met only if the gaps are not counted.
    fewCells.maxCells = 20000;
    const spreadsheet::Workbook book = spreadsheet::readWorkbook(makeXlsx(wide), fewCells);
    const spreadsheet::Sheet& sheet = book.sheets.front();
    ASSERT_EQ(sheet.rows.size(), 2000);
    for (const spreadsheet::Row& row : sheet.rows) {
        // A row stores pairs of column index and cell for what it holds, so one entry at index
        // 16383 means that no blanks were stored before it.
        ASSERT_EQ(row.cells.size(), 1);
        EXPECT_EQ(row.cells.front().first, 16383);
    }
    EXPECT_EQ(sheet.cell(1999, 16383)->integer, 1);
    EXPECT_EQ(sheet.cell(1999, 16382), nullptr);
    // The bound still counts every cell that holds something.
    fewCells.maxCells = 3000;
    expectReadFailure(makeXlsx(wide), QStringLiteral("more than 3000 cells"), fewCells);

    // Cells out of order, or named twice, end in their columns, the last one winning.
    XlsxParts shuffled;
    shuffled.sheets.append({QStringLiteral("S"), "<row r=\"1\"><c r=\"C1\"><v>3</v></c><c r=\"A1\"><v>1</v></c>"
                                                 "<c r=\"C1\"><v>4</v></c></row>"});
    // Copied by value, because the workbook it comes from is a temporary that is gone after this
    // statement.
    const spreadsheet::Sheet again = spreadsheet::readWorkbook(makeXlsx(shuffled)).sheets.front();
    ASSERT_EQ(again.rows.front().cells.size(), 2);
    EXPECT_EQ(again.cell(0, 0)->integer, 1);
    EXPECT_EQ(again.cell(0, 2)->integer, 4);
}

// A file of a few KiB that names far rows, one part for many sheets or
// millions of empty shared texts is refused before it takes memory.
TEST(XlsxReader, CraftedFilesAreBoundedBeforeTheyAllocate) {
    spreadsheet::ReadLimits limits;
    limits.maxCells = 20000;

    XlsxParts farRow;
    // One filled cell is enough to pass the limit of 20000, because the empty rows above row
    // 100000 count toward it.
    farRow.sheets.append({QStringLiteral("S"), "<row r=\"100000\"><c r=\"A100000\"><v>1</v></c></row>"});
    expectReadFailure(makeXlsx(farRow), QStringLiteral("more than 20000 cells"), limits);

    XlsxParts emptyTexts;
    emptyTexts.sheets.append({QStringLiteral("S"), "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"});
    // One text more than the limit. maxCells bounds the shared texts as well, though no cell here
    // refers to any of them.
    for (int i = 0; i < 20001; ++i) emptyTexts.sharedStrings.append(QByteArray());
    expectReadFailure(makeXlsx(emptyTexts), QStringLiteral("more than 20000 shared texts"), limits);

    // Three sheet entries, one part.
    XlsxParts three;
    for (const char* name : {"A", "B", "C"})
        three.sheets.append({QString::fromLatin1(name), "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"});
    const QByteArray honest = makeXlsx(three);
    QList<std::pair<QString, QByteArray>> entries;
    // The second and third sheet parts are left out of the rebuilt package, since the
    // relationships changed below no longer name them.
    for (const char* name : {"_rels/.rels", "xl/worksheets/sheet1.xml", "xl/workbook.xml", "xl/sharedStrings.xml"})
        entries.append({QString::fromLatin1(name), testing_support::zipEntry(honest, QString::fromLatin1(name))});
    QByteArray rels = testing_support::zipEntry(honest, QStringLiteral("xl/_rels/workbook.xml.rels"));
    // The workbook still lists three sheets, but their relationships now lead to the same part,
    // which would otherwise be read once for each.
    rels.replace("sheet2.xml", "sheet1.xml").replace("sheet3.xml", "sheet1.xml");
    entries.append({QStringLiteral("xl/_rels/workbook.xml.rels"), rels});
    expectReadFailure(makeZip(entries), QStringLiteral("more than one sheet"));
    // The unchanged package reads well, so the refusal above comes from the shared part.
    EXPECT_EQ(spreadsheet::readWorkbook(honest).sheets.size(), 3);
}

// A cell holds at most 32,767 characters in Excel; a longer text, shared or
// the cell's own, is refused however it is written.
TEST(XlsxReader, TextsLongerThanACellCanHoldAreRefused) {
    const QByteArray longest(32767, 'x');
    // Two halves make 32768 characters, one over the limit, while neither is too long alone. The
    // check has to measure the joined text.
    const QByteArray half(16384, 'y');
    const QString shared = QStringLiteral("a text of more than 32767 characters");
    // A text of the cell's own is reported with the cell's reference, whereas a shared text
    // belongs to no single cell and gets the general message.
    const auto inCell = [](const char* cell) { return QStringLiteral("The cell %1 holds more than 32767 characters").arg(QLatin1String(cell)); };
    struct Case {
        const char* what;
        QList<QByteArray> sharedStrings;
        QByteArray sheet;
        QString failure;
    };
    // In the case of two pieces the sheet's cell is a plain number, so an overlong shared text is
    // refused even when no cell uses it.
    const QList<Case> cases{
        {"shared text", {longest + 'x'}, "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>", shared},
        {"shared text in two pieces", {half + "</t><t>" + half},
         "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>", shared},
        {"inline text", {}, "<row r=\"2\"><c r=\"B2\" t=\"inlineStr\"><is><t>" + longest + "x</t></is></c></row>",
         inCell("B2")},
        {"text result", {}, "<row r=\"3\"><c r=\"C3\" t=\"str\"><v>" + longest + "x</v></c></row>", inCell("C3")},
        {"formula", {}, "<row r=\"4\"><c r=\"D4\"><f>" + longest + "x</f></c></row>", inCell("D4")},
        {"formula's cached result", {}, "<row r=\"5\"><c r=\"E5\" t=\"str\"><f>A1</f><v>" + longest + "x</v></c></row>",
         inCell("E5")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        XlsxParts parts;
        parts.sharedStrings = c.sharedStrings;
        parts.sheets.append({QStringLiteral("S"), c.sheet});
        expectReadFailure(makeXlsx(parts), c.failure);
    }

    // Exactly 32767 characters must pass in both forms, which pins the limit from below as the
    // cases above do from above.
    XlsxParts fits;
    fits.sharedStrings = {longest};
    fits.sheets.append({QStringLiteral("S"), "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c>"
                                             "<c r=\"B1\" t=\"inlineStr\"><is><t>" + longest + "</t></is></c></row>"});
    const spreadsheet::Workbook book = spreadsheet::readWorkbook(makeXlsx(fits));
    EXPECT_EQ(book.sheets.front().cell(0, 0)->text.size(), 32767);
    EXPECT_EQ(book.sheets.front().cell(0, 1)->text.size(), 32767);
}

// Letters are read as base-26 digits from A = 1, in either case, and the result is lowered by one:
// ab is 26 + 2 - 1 = 27, and XFD is 24 * 676 + 6 * 26 + 4 - 1 = 16383. A reference without
// letters, with four of them or with a letter after the digits has no column.
TEST(XlsxReader, ColumnReferences) {
    EXPECT_EQ(spreadsheet::columnOfReference(QStringLiteral("A1")), 0);
    EXPECT_EQ(spreadsheet::columnOfReference(QStringLiteral("ab7")), 27);
    EXPECT_EQ(spreadsheet::columnOfReference(QStringLiteral("XFD1048576")), 16383);
    EXPECT_EQ(spreadsheet::columnOfReference(QStringLiteral("7")), std::nullopt);
    EXPECT_EQ(spreadsheet::columnOfReference(QStringLiteral("ABCD1")), std::nullopt);
    EXPECT_EQ(spreadsheet::columnOfReference(QStringLiteral("A1B")), std::nullopt);
}
