/*
 * Checks how a receipt becomes lines of text, then a one-page PDF, then a print job. The layout
 * tests measure a sample credit sale against a scratch PDF writer and compare texts, sizes and
 * positions. The document tests read the finished PDF back, by its page boxes or through the
 * poppler tools. The service tests run the printer search and both print paths, direct and through
 * the dialog, against a backend that records what reaches it.
 */
#include "app/pos/receipt_printer.h"
#include "platform/runtime/errors.h"
#include "tests/app/pos/receipt_test_support.h"
#include "tests/support/run_task.h"

#include <QBuffer>
#include <QFile>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quorvel_app::pos {

using namespace quorvel_app;
using namespace receipt_testing;
using printing::PageFormat;
using printing::PrintJobOptions;
using testing_support::runTask;

namespace {

// 80 mm in points: 80 / 25.4 * 72 = 226.77, the unit that the layout positions and page sizes use
// too.
constexpr double kRollWidth = 226.7716535433071;

// Lays a receipt out on a scratch PDF writer, as the document build does.
ReceiptLayout layoutOf(const ReceiptData& receipt, const PageFormat& format = ReceiptPrinter::thermal80mm()) {
    // Declared before the writer, so that it is destroyed after it: the writer keeps a pointer to
    // its output device.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // At 72 dots per inch one device unit is one point, so text is measured in the unit of the
    // page format.
    writer.setResolution(72);
    const ReceiptTypeface face{ReceiptPrinter::loadFont(fontFile()), &writer};
    return ReceiptPrinter::layoutReceipt(format, receipt, face);
}

// The page boxes of a PDF, in points.
QList<QSizeF> pageSizes(const QByteArray& pdf) {
    // Scans the raw file instead of parsing it and yields one entry for each box found. The
    // pattern needs a box starting at 0 0, so the last two numbers are its width and height:
    // "/MediaBox [0 0 227 500]" gives 227 by 500.
    QList<QSizeF> sizes;
    static const QRegularExpression mediaBox(QStringLiteral(R"(/MediaBox \[\s*0\s+0\s+([\d.]+)\s+([\d.]+)\s*\])"));
    auto it = mediaBox.globalMatch(QString::fromLatin1(pdf));
    while (it.hasNext()) {
        const auto m = it.next();
        sizes.append(QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble()));
    }
    return sizes;
}

TEST(ReceiptLayout, TextsInOrderForACreditSale) {
    // The figures follow from one another: 3 * 10.00 less 7.50 is 22.50, and with 120.00 for the
    // rice the subtotal is 142.50. VAT at 16% adds 22.80, giving 165.30, and 100.00 paid leaves
    // 65.30. The lists are compared whole, so an added, missing or moved line fails.
    const QStringList expected{
        "Corner Shop", "12 Market St", "0700 000 000",
        "Receipt: A-250307-7KQ", "Date: 2025-03-07 14:05", "Cashier: Ann", "Customer: Bob", "Payment: Credit Sale",
        "Item", "Qty", "Price", "Total",
        "1. Soap", "3", "10.00", "30.00",  // before its discount, which is taken off once below
        "2. Rice", "1", "120.00", "120.00",
        "1. Soap: discount KES 7.50",
        "Discount", "KES -7.50",
        "Subtotal", "KES 142.50",
        "VAT (16.00%)", "KES 22.80",
        "Total", "KES 165.30",
        "Amount paid", "KES 100.00",
        "Outstanding balance", "KES 65.30",
        "Change", "KES 0.00",
        "Thank you for shopping with us."};
    const ReceiptLayout layout = layoutOf(creditSale());
    EXPECT_EQ(layout.texts(), expected);

    // Sizes and faces of the parts that carry them.
    // The last line of a text ("Total" heads a column before it totals the sale).
    auto lineOf = [&](const QString& text) {
        for (auto l = layout.lines.rbegin(); l != layout.lines.rend(); ++l)
            if (l->text == text) return *l;
        // ADD_FAILURE records the failure and carries on; an ASSERT macro would return without a
        // value, which this lambda cannot do.
        ADD_FAILURE() << "no line " << text.toStdString();
        return ReceiptTextLine{};
    };
    EXPECT_EQ(lineOf("Corner Shop").fontSize, 16);
    EXPECT_TRUE(lineOf("Corner Shop").bold);
    EXPECT_EQ(lineOf("Receipt: A-250307-7KQ").fontSize, 8);
    EXPECT_TRUE(lineOf("Qty").bold);
    EXPECT_EQ(lineOf("1. Soap: discount KES 7.50").fontSize, 7);
    EXPECT_EQ(lineOf("1. Soap: discount KES 7.50").colour, QColor(0x61, 0x61, 0x61));
    EXPECT_EQ(lineOf("Subtotal").fontSize, 9);
    EXPECT_FALSE(lineOf("Subtotal").bold);
    EXPECT_EQ(lineOf("Total").fontSize, 11);
    EXPECT_TRUE(lineOf("Outstanding balance").bold);
    EXPECT_EQ(lineOf("Thank you for shopping with us.").fontSize, 9);

    // Centred heading, right-aligned amounts inside the table's width.
    const double contentWidth = kRollWidth - 2 * 11.338582677165356 - ReceiptPrinter::kGutter;
    const ReceiptTextLine heading = lineOf("Corner Shop");
    EXPECT_NEAR(heading.origin.x() + heading.width / 2, contentWidth / 2, 0.01);
    const ReceiptTextLine total = lineOf("KES 165.30");
    // The width is the unscaled one, so width times scale is the space the text takes up. Its
    // right edge lies half a point inside the table, which spans 92% of the content width.
    EXPECT_NEAR(total.origin.x() + total.width * total.scale, 0.92 * contentWidth - 0.5, 0.01);
    // The grey header band spans the table.
    const auto band = std::find_if(layout.fills.begin(), layout.fills.end(),
                                   [](const ReceiptFill& f) { return f.colour == QColor(0xEE, 0xEE, 0xEE); });
    ASSERT_NE(band, layout.fills.end());
    EXPECT_NEAR(band->rect.width(), 0.92 * contentWidth, 1e-9);
}

// Each case alters a fresh sale. Texts are matched as whole lines, so the absent "Customer: "
// means the bare label and would not match "Customer: Bob".
TEST(ReceiptLayout, OptionalPartsFollowTheReceipt) {
    struct Case {
        const char* what;
        std::function<void(ReceiptData&)> change;
        QStringList present;
        QStringList absent;
    };
    // What is owed has to be judged to the cent: 0.1 + 0.2 is stored as slightly more than 0.3, so
    // a plain comparison with the 0.3 paid would still find a balance. In the fully paid case the
    // change is 200.00 - 165.30 = 34.70.
    const QList<Case> cases{
        {"no items: no table at all, totals still printed", [](ReceiptData& r) { r.items.clear(); },
         {"Subtotal", "Total", "Change"}, {"Item", "Qty", "1. Soap"}},
        {"a taxes list prints its rows, even of zero, and never the single row",
         [](ReceiptData& r) { r.taxes = {ReceiptTax{"VAT", 16, 0}, ReceiptTax{"Levy", 1.5, 0}}; },
         {"VAT (16.00%)", "Levy (1.50%)"}, {"Tax"}},
        {"no taxes list and tax 0: no tax row", [](ReceiptData& r) { r.taxes.clear(); r.tax = 0; },
         {}, {"Tax", "VAT (16.00%)"}},
        {"no taxes list and tax above 0: the single row", [](ReceiptData& r) { r.taxes.clear(); },
         {"Tax", "KES 22.80"}, {"VAT (16.00%)"}},
        {"fully paid: no outstanding balance, change still printed",
         [](ReceiptData& r) { r.amountPaid = 200; r.change = 34.7; }, {"Change", "KES 34.70"}, {"Outstanding balance"}},
        {"paid to the cent despite float dust: no outstanding balance",
         [](ReceiptData& r) { r.total = 0.1 + 0.2; r.amountPaid = 0.3; }, {"Change"}, {"Outstanding balance"}},
        {"empty business details and customer",
         [](ReceiptData& r) { r.businessName.clear(); r.businessAddress.clear(); r.businessPhone.clear(); r.customerName.clear(); },
         {"Quorvel POS"}, {"12 Market St", "0700 000 000", "Customer: "}},
        {"no discounts and service charge", [](ReceiptData& r) {
             // The list price drops to the charged 7.50 as well, because the 2.50 between it and
             // 10.00, times 3 items, is the discount being removed.
             r.discountTotal = 0; r.items[0].discountPerItem = 0; r.items[0].listUnitPrice = 7.5; r.serviceCharge = 12; },
         {"Service", "KES 12.00"}, {"Discount", "1. Soap: discount KES 7.50"}},
    };
    for (const Case& c : cases) {
        ReceiptData receipt = creditSale();
        c.change(receipt);
        const QStringList texts = layoutOf(receipt).texts();
        for (const QString& t : c.present) EXPECT_TRUE(texts.contains(t)) << c.what << ": missing " << t.toStdString();
        for (const QString& t : c.absent) EXPECT_FALSE(texts.contains(t)) << c.what << ": has " << t.toStdString();
    }
}

// A balance passed in replaces the one worked out from the receipt: 15.30 is printed instead of
// 165.30 - 100.00 = 65.30. A balance of 0.0 means that nothing is owed and differs from no value,
// which the last case passes.
TEST(ReceiptLayout, ReprintsShowTheBalanceOwedNowAndOlderReceiptsTheirChargedPrice) {
    struct Case {
        const char* what;
        std::function<void(ReceiptData&)> change;
        std::optional<double> balance;
        QStringList present;
        QStringList absent;
    };
    // Without a list price the soap row shows the charged 7.50 and 3 * 7.50 = 22.50.
    const QList<Case> cases{
        {"later payments and returns lowered the balance", [](ReceiptData&) {}, 15.3,
         {"Outstanding balance", "KES 15.30"}, {"KES 65.30"}},
        {"settled since: no outstanding balance", [](ReceiptData&) {}, 0.0, {"Change"}, {"Outstanding balance"}},
        {"a receipt without a list price prints its charged price",
         [](ReceiptData& r) { r.items[0].listUnitPrice.reset(); }, std::nullopt, {"7.50", "22.50"}, {"30.00"}},
    };
    for (const Case& c : cases) {
        ReceiptData receipt = creditSale();
        c.change(receipt);
        // The same set-up as in layoutOf, which has no parameter for the balance.
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setResolution(72);
        const ReceiptTypeface face{ReceiptPrinter::loadFont(fontFile()), &writer};
        const QStringList texts =
            ReceiptPrinter::layoutReceipt(ReceiptPrinter::thermal80mm(), receipt, face, c.balance).texts();
        for (const QString& t : c.present) EXPECT_TRUE(texts.contains(t)) << c.what << ": missing " << t.toStdString();
        for (const QString& t : c.absent) EXPECT_FALSE(texts.contains(t)) << c.what << ": has " << t.toStdString();
    }
}

// Text too wide for its column is treated in two ways: a name breaks into more lines, while a
// number stays on one line and is scaled down.
TEST(ReceiptLayout, LongTextsWrapAndWideAmountsShrinkToTheirBox) {
    ReceiptData receipt = creditSale();
    receipt.items[1].name = QStringLiteral("Long grain basmati rice, premium selection, five kilogram bag");
    receipt.items[1].quantity = 1234567;
    receipt.items[1].unitPrice = 99999.99;
    const ReceiptLayout layout = layoutOf(receipt);
    const double contentWidth = kRollWidth - 2 * 11.338582677165356 - ReceiptPrinter::kGutter;
    for (const ReceiptTextLine& line : layout.lines) {
        EXPECT_GE(line.origin.x(), -1e-9) << line.text.toStdString();
        EXPECT_LE(line.origin.x() + line.width * line.scale, contentWidth + 1e-6) << line.text.toStdString();
    }
    // The name wraps inside the item column, above the discount lines.
    double discountTop = 0;
    // The discount lines follow the whole table, so this position marks the end of the item rows;
    // y grows downwards.
    for (const ReceiptTextLine& line : layout.lines)
        if (line.text.startsWith("1. Soap: discount")) discountTop = line.origin.y();
    QStringList nameLines;
    // Collecting starts at "2. Long" and then takes the 8 point lines at the left edge above the
    // discounts, which continue the name. This relies on the lines of a name being listed in
    // reading order.
    for (const ReceiptTextLine& line : layout.lines)
        if (line.fontSize == 8 && line.origin.x() < 1 && line.origin.y() < discountTop && !nameLines.isEmpty())
            nameLines.append(line.text);
        else if (line.text.startsWith("2. Long")) nameLines.append(line.text);
    EXPECT_GE(nameLines.size(), 3);
    // Joining with single spaces gives the whole name back, so wrapping broke it at spaces and
    // lost no word.
    EXPECT_EQ(nameLines.join(' '), "2. Long grain basmati rice, premium selection, five kilogram bag");
    const auto quantity = std::find_if(layout.lines.begin(), layout.lines.end(),
                                       [](const ReceiptTextLine& l) { return l.text == "1234567"; });
    ASSERT_NE(quantity, layout.lines.end());
    // A scale below 1 shows that the number was shrunk; the next check shows that it now fits its
    // column, 9% of the content width less one point.
    EXPECT_LT(quantity->scale, 1.0);
    EXPECT_LE(quantity->width * quantity->scale, 0.09 * contentWidth - 1 + 1e-6);
}

TEST(ReceiptDocument, OnePageOnTheRollAsLongAsItsContent) {
    ReceiptData receipt = creditSale();
    const auto small = ReceiptPrinter::buildReceiptDocument(ReceiptPrinter::thermal80mm(), receipt, fontFile());
    // The receipt no longer matches the small document from here on, which is why the last check
    // lays out a fresh sale.
    for (int i = 0; i < 20; ++i) receipt.items.append(ReceiptItem{.name = "Extra", .quantity = 1, .unitPrice = 1});
    const auto large = ReceiptPrinter::buildReceiptDocument(ReceiptPrinter::thermal80mm(), receipt, fontFile());

    EXPECT_TRUE(small.bytes.startsWith("%PDF"));
    EXPECT_DOUBLE_EQ(small.format.width, kRollWidth);
    EXPECT_DOUBLE_EQ(small.format.marginLeft, 11.338582677165356);
    EXPECT_NE(small.format.height, ReceiptPrinter::thermal80mm().height);  // measured, not the starting 200 mm
    // Twenty rows of at least 10 points each.
    EXPECT_GT(large.format.height - small.format.height, 200.0);

    for (const auto* doc : {&small, &large}) {
        // Read from the file itself, so this also shows that the measured size reached the PDF and
        // that a longer receipt did not spill onto a second page.
        const QList<QSizeF> pages = pageSizes(doc->bytes);
        ASSERT_EQ(pages.size(), 1);
        EXPECT_NEAR(pages[0].width(), kRollWidth, 0.5);  // 80 mm; the writer keeps whole points
        EXPECT_NEAR(pages[0].height(), doc->format.height, 0.5);
    }
    // The page holds the content: the padding above and below, and the layout between.
    EXPECT_NEAR(small.format.height, 2 * 11.338582677165356 + layoutOf(creditSale()).height, 1e-6);
}

TEST(ReceiptDocument, RendersItsTextInTheOneEmbeddedFont) {
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    const QString pdffonts = QStandardPaths::findExecutable(QStringLiteral("pdffonts"));
    ASSERT_FALSE(pdftotext.isEmpty() || pdffonts.isEmpty()) << "poppler-utils is missing: run scripts/setup";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("receipt.pdf"));
    {
        // The block closes the file, and so flushes it, before the other programs open the path.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(ReceiptPrinter::buildReceiptDocument(ReceiptPrinter::thermal80mm(), creditSale(), fontFile()).bytes);
    }
    auto run = [](const QString& program, const QStringList& arguments) {
        QProcess process;
        // Waits at most 30 seconds. A program that cannot start leaves the output empty, and the
        // checks on the text then fail.
        process.start(program, arguments);
        process.waitForFinished(30000);
        return QString::fromUtf8(process.readAllStandardOutput());
    };
    const QString text = run(pdftotext, {QStringLiteral("-layout"), path, QStringLiteral("-")});
    for (const char* expected : {"Corner Shop", "Receipt: A-250307-7KQ", "Date: 2025-03-07 14:05", "1. Soap",
                                 "1. Soap: discount KES 7.50", "Outstanding balance", "KES 65.30",
                                 "Thank you for shopping with us."}) {
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
    }
    // Bold text is struck twice but reads once.
    EXPECT_EQ(text.count(QStringLiteral("Corner Shop")), 1) << text.toStdString();

    // pdffonts prints a heading and a rule of dashes first, which mid(2) drops. One row is left
    // for each font, so a single row means that bold text brings in no second font.
    const QStringList fonts = run(pdffonts, {path}).split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(2);
    ASSERT_EQ(fonts.size(), 1) << fonts.join('\n').toStdString();
    EXPECT_TRUE(fonts[0].startsWith(QStringLiteral("NotoSans-Regular"))) << fonts[0].toStdString();
    EXPECT_TRUE(fonts[0].contains(QStringLiteral(" yes "))) << "not embedded: " << fonts[0].toStdString();
}

TEST(ReceiptDocument, MissingFontFallsBackToTheDefaultFont) {
    // Loading fails on this path, yet a document is still built. Text widths then depend on the
    // default font, so the height gets only a rough lower bound.
    const auto doc = ReceiptPrinter::buildReceiptDocument(ReceiptPrinter::thermal80mm(), creditSale(),
                                                           QStringLiteral("/nonexistent/NotoSans.ttf"));
    EXPECT_TRUE(doc.bytes.startsWith("%PDF"));
    EXPECT_GT(doc.format.height, 100.0);
}

TEST(ReceiptDate, LocalTimeToTheMinute) {
    // Seconds are cut off, not rounded: 04:05:59 gives 04:05. Month, day, hour and minute are
    // padded to two digits, but the year is not, so 987 keeps its three.
    EXPECT_EQ(ReceiptPrinter::formatDateTime(rt::DateTime::fromUtcFields(2025, 3, 7, 4, 5, 59)), "2025-03-07 04:05");
    EXPECT_EQ(ReceiptPrinter::formatDateTime(rt::DateTime::fromUtcFields(987, 12, 31, 23, 59)), "987-12-31 23:59");
}

// Runs the printer search and printing against a fixed list whose order matters: "Office_Laser"
// stands before "Laser" and contains that name, so a search that stopped at the first partial
// match would pick the wrong one.
class ReceiptPrintingServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        harness.backend->installedPrinters = {printer("Office_Laser", "Office Laser"), printer("Laser", "Laser"),
                                              printer("Kitchen", "Kitchen Printer", false)};
    }
    // The result is empty when nothing matches, so a test may use -> on it only where it expects a
    // printer.
    std::optional<printing::Printer> find(const QString& name) {
        return runTask(ReceiptPrinter::findPrinter(harness.client, name));
    }
    PrintingHarness harness;
};

TEST_F(ReceiptPrintingServiceTest, FindPrinterPrefersExactMatchesAndSkipsUnavailablePrinters) {
    EXPECT_EQ(find("  LASER ")->url, "Laser");  // an exact match anywhere beats an earlier substring match
    EXPECT_EQ(find("las")->url, "Office_Laser");
    EXPECT_EQ(find("office_laser")->name, "Office Laser");  // by url
    EXPECT_FALSE(find("kitchen printer"));  // unavailable, even on an exact match
    EXPECT_FALSE(find("Bar"));
    const int listings = harness.backend->listings;
    EXPECT_FALSE(find("   "));
    EXPECT_EQ(harness.backend->listings, listings);  // an empty name asks nothing
}

TEST_F(ReceiptPrintingServiceTest, DirectPrintSendsTheRollToTheNamedPrinter) {
    const ReceiptData receipt = creditSale();
    runTask(ReceiptPrinter::printReceipt(harness.client, receipt, " laser", false, fontFile()));

    ASSERT_EQ(harness.backend->jobs.size(), 1);
    const printing::PrintRequest& job = harness.backend->jobs.front();
    // Building the document again from the same sale gives the expected format, height included.
    // The bytes are checked only by their header, since Qt writes the creation time into a PDF.
    const auto expected = ReceiptPrinter::buildReceiptDocument(ReceiptPrinter::thermal80mm(), receipt, fontFile());
    EXPECT_EQ(job.printer, "Laser");
    EXPECT_EQ(job.jobName, "receipt-A-250307-7KQ");
    EXPECT_EQ(job.format, expected.format);
    // The second flag tells the two paths apart: a print through the dialog has true there.
    EXPECT_EQ(job.options, (PrintJobOptions{true, false, false, printing::OutputType::generic}));
    EXPECT_TRUE(job.pdf.startsWith("%PDF"));
    EXPECT_TRUE(harness.backend->dialogs.isEmpty());
}

TEST_F(ReceiptPrintingServiceTest, RefusalsRaiseStateErrorsWithTheirMessages) {
    // Only StateError is caught, so another kind of error leaves the lambda and fails the test. A
    // print that goes through returns a text that matches no expected message.
    auto refusal = [&](const QString& printerName, bool dialog) -> QString {
        try {
            runTask(ReceiptPrinter::printReceipt(harness.client, creditSale(), printerName, dialog, fontFile()));
        } catch (const rt::StateError& e) {
            return e.message();
        }
        return QStringLiteral("no refusal");
    };
    EXPECT_EQ(refusal("", false), "The configured printer is not installed or available.");
    EXPECT_EQ(refusal("Kitchen Printer", false), "The configured printer is not installed or available.");
    // Still set for the dialog case below, whose different message shows that the dialog's refusal
    // comes before the job is handed over.
    harness.backend->acceptJobs = false;
    EXPECT_EQ(refusal("Laser", false), "The printer rejected the receipt job.");
    harness.backend->dialogAnswer = std::optional<printing::DialogSelection>();
    EXPECT_EQ(refusal("", true), "The system print dialog did not accept the job.");
}

TEST_F(ReceiptPrintingServiceTest, DialogPrintLaysTheReceiptOutAgainForTheSettledPage) {
    const ReceiptData receipt = creditSale();
    const auto measured = ReceiptPrinter::buildReceiptDocument(ReceiptPrinter::thermal80mm(), receipt, fontFile());
    printing::DialogSelection selection;
    selection.printer = "Office_Laser";
    selection.format = PageFormat{164.4094488188976, 400, 8, 8, 8, 8};  // a 58 mm roll
    harness.backend->dialogAnswer = selection;

    // No installed printer matches "ignored", so the job can only get its printer from the
    // dialog's answer.
    runTask(ReceiptPrinter::printReceipt(harness.client, receipt, "ignored", true, fontFile()));

    ASSERT_EQ(harness.backend->dialogs.size(), 1);
    const auto& dialog = harness.backend->dialogs.front();
    EXPECT_EQ(dialog.jobName, "receipt-A-250307-7KQ");
    EXPECT_EQ(dialog.format, measured.format);
    EXPECT_EQ(dialog.options, (PrintJobOptions{true, true, false, printing::OutputType::generic}));
    ASSERT_EQ(harness.backend->jobs.size(), 1);
    const printing::PrintRequest& job = harness.backend->jobs.front();
    EXPECT_EQ(job.printer, "Office_Laser");
    const QList<QSizeF> pages = pageSizes(job.pdf);
    ASSERT_EQ(pages.size(), 1);
    EXPECT_NEAR(pages[0].width(), 164.41, 0.5);
    // Narrower columns wrap more: the page is at least as long.
    EXPECT_GE(pages[0].height() + 0.5, measured.format.height);
}

}  // namespace

}  // namespace quorvel_app::pos
