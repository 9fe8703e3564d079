/*
 * Checks the catalogue PDF at three stages: the page layout as plain data, the finished PDF bytes,
 * and the download action run against a fake host. Layout tests pass made-up products through one
 * input builder with a fixed date, then read back the texts, fills and lines placed on each page.
 * Many checks depend on the order of a page's text list, where the title comes first, a row's
 * cells sit side by side and the page number comes last. Download tests set up a host, run the
 * action to its end and then inspect the messages and saved bytes it recorded.
 */
#include "app/inventory/catalog_import.h"
#include "app/inventory/catalog_pdf.h"
#include "tests/app/inventory/catalog_fake_host.h"
#include "tests/support/run_task.h"

#include <QFile>
#include <QFontDatabase>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quorvel_app::inventory {

using catalog_testing::FakeHost;

namespace {

// Expected cells below rely on these fixed values: 12 in the shop, 1.50 purchase and 2.25 retail.
// An absent wholesale price stays empty rather than zero, so it prints as "-".
Product product(const QString& name, std::optional<double> wholesale = std::nullopt, qint64 warehouse = 0) {
    Product p;
    p.name = name;
    p.productCode = QStringLiteral("SKU-") + name.toUpper();
    p.category = QStringLiteral("Fruit");
    p.stockQuantity = 12;
    p.warehouseQuantity = warehouse;
    p.purchasePrice = 1.5;
    p.sellingPrice = 2.25;
    p.bulkSellingPrice = wholesale;
    return p;
}

// Prices are expected with just the code before the dash, as in "KES 1.50". Day 7 and month 3
// differ, so swapping them in a printed date would fail the tests.
CatalogPdfInput input(const QList<Product>& products) {
    return CatalogPdfInput{QStringLiteral("Corner Shop"), products, QStringLiteral("KES - Kenyan Shilling"),
                           QDateTime(QDate(2025, 3, 7), QTime(9, 30))};
}

// The family of the font the tests lay out with: the system's Noto Sans, or the default.
QString testFamily() {
    const QStringList families = QFontDatabase::families();
    return families.contains(QStringLiteral("Noto Sans")) ? QStringLiteral("Noto Sans")
                                                          : QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

// The texts of the first column's data rows of a page (left of the second column).
QStringList productColumn(const CatalogPdfPage& page) {
    QStringList names;
    // Header cells are bold, so they drop out here. A wrapped name can yield several entries, one
    // per piece, so callers with long names have to filter or join them.
    for (const CatalogPdfText& text : page.texts)
        if (!text.bold && text.size == 7 && text.rect.left() < CatalogPdf::kMargin + 10) names.append(text.text);
    return names;
}

}  // namespace

// Capitals have lower character codes than small letters, so apple, Cherry, Banana must come out
// as Banana, Cherry, apple. A case-insensitive sort would put apple first.
TEST(CatalogPdf, OnePageTableSortedByCharacterCode) {
    const CatalogPdfLayout layout = CatalogPdf::layout(
        input({product(QStringLiteral("apple"), 2.0), product(QStringLiteral("Cherry"), std::nullopt, 30),
               product(QStringLiteral("Banana"))}),
        testFamily());
    // A4 landscape in points: 297 mm / 25.4 * 72 = 841.89 and 210 mm / 25.4 * 72 = 595.28.
    EXPECT_EQ(layout.pageSize, QSizeF(841.89, 595.28));
    // Stops the test here on a wrong count, because the next line indexes the page list.
    ASSERT_EQ(layout.pages.size(), 1);
    const CatalogPdfPage& page = layout.pages[0];
    const QStringList texts = page.textList();
    EXPECT_EQ(texts.first(), QStringLiteral("Corner Shop Product Catalogue"));
    EXPECT_EQ(texts[1], QStringLiteral("3 products • Generated 07 / 03 / 2025"));
    EXPECT_EQ(texts.last(), QStringLiteral("Page 1 of 1"));
    for (const char* header : {"Product", "Code", "Category", "Shop", "Warehouse", "Purchase", "Retail", "Wholesale"})
        EXPECT_TRUE(texts.contains(QString::fromLatin1(header))) << header;
    EXPECT_EQ(productColumn(page), (QStringList{QStringLiteral("Banana"), QStringLiteral("Cherry"), QStringLiteral("apple")}));
    // Banana: no wholesale price and no warehouse stock; Cherry: 30 in the warehouse.
    const qsizetype banana = texts.indexOf(QStringLiteral("Banana"));
    // The search matches whole texts, so it finds the name cell and not "SKU-BANANA". The eight
    // entries from there are the row's cells in column order.
    EXPECT_EQ(texts.mid(banana, 8),
              (QStringList{QStringLiteral("Banana"), QStringLiteral("SKU-BANANA"), QStringLiteral("Fruit"),
                           QStringLiteral("12"), QStringLiteral("0"), QStringLiteral("KES 1.50"), QStringLiteral("KES 2.25"),
                           QStringLiteral("-")}));
    // Offset 4 from the name skips code, category and shop stock to reach the warehouse cell.
    EXPECT_EQ(texts.mid(texts.indexOf(QStringLiteral("Cherry")) + 4, 1), QStringList{QStringLiteral("30")});
    EXPECT_TRUE(texts.contains(QStringLiteral("KES 2.00")));

    // The header row: white bold 8-point text on #1565C0, within the margins.
    EXPECT_EQ(page.fills.size(), 1);
    EXPECT_EQ(page.fills[0].color, QColor(21, 101, 192));
    EXPECT_DOUBLE_EQ(page.fills[0].rect.left(), 28);
    EXPECT_NEAR(page.fills[0].rect.right(), 841.89 - 28, 1e-9);
    // Applies to the title and footer as well as the table cells; the small tolerances absorb
    // floating-point rounding.
    for (const CatalogPdfText& text : page.texts) {
        EXPECT_GE(text.rect.left(), 28 - 1e-9);
        EXPECT_LE(text.rect.right(), 841.89 - 28 + 1e-6);
        if (text.text == QLatin1String("Wholesale")) {
            EXPECT_TRUE(text.bold);
            EXPECT_EQ(text.color, QColor(Qt::white));
            EXPECT_EQ(text.size, 8);
        }
    }
}

TEST(CatalogPdf, OneProductStillSaysProducts) {
    const CatalogPdfLayout layout = CatalogPdf::layout(input({product(QStringLiteral("Kiwi"))}), testFamily());
    // A count of one takes the singular noun, unlike the "3 products" expected for three.
    EXPECT_EQ(layout.pages[0].textList()[1], QStringLiteral("1 product • Generated 07 / 03 / 2025"));
    EXPECT_EQ(productColumn(layout.pages[0]), QStringList{QStringLiteral("Kiwi")});
}

TEST(CatalogPdf, LongCataloguesRepeatHeaderAndFooterOnEveryPage) {
    QList<Product> products;
    // Padding to three digits makes character order equal number order; unpadded, "Item 10" would
    // sort before "Item 2". It also makes each plain name exactly eight characters long.
    for (int i = 0; i < 150; ++i) products.append(product(QStringLiteral("Item %1").arg(i, 3, 10, QLatin1Char('0'))));
    // One name long enough to wrap over several lines of its column.
    products[10].name = QStringLiteral("Item 010 ") + QString(QStringLiteral("extraordinarily long name ")).repeated(12);
    const CatalogPdfLayout layout = CatalogPdf::layout(input(products), testFamily());
    ASSERT_GE(layout.pages.size(), 3);
    QStringList names;
    const QString pageCount = QString::number(layout.pages.size());
    for (int p = 0; p < layout.pages.size(); ++p) {
        const CatalogPdfPage& page = layout.pages[p];
        const QStringList texts = page.textList();
        EXPECT_EQ(texts[0], QStringLiteral("Corner Shop Product Catalogue"));
        EXPECT_EQ(texts[1], QStringLiteral("150 products • Generated 07 / 03 / 2025"));
        EXPECT_TRUE(texts.contains(QStringLiteral("Wholesale")));
        EXPECT_EQ(texts.last(), QStringLiteral("Page %1 of %2").arg(p + 1).arg(pageCount));
        EXPECT_EQ(page.fills.size(), 1);
        // y grows downwards, so the larger end of each line is the one that could run into the
        // bottom margin.
        for (const CatalogPdfLine& line : page.lines)
            EXPECT_LE(std::max(line.line.y1(), line.line.y2()), CatalogPdf::kPageHeight - CatalogPdf::kMargin);
        // Later pieces of the wrapped name don't start with "Item ", so that product counts once,
        // and its first piece is cut to "Item 010" to match the others.
        for (const QString& name : productColumn(page))
            if (name.startsWith(QLatin1String("Item "))) names.append(name.left(8));
    }
    // Every product once, in order, across the pages.
    ASSERT_EQ(names.size(), 150);
    for (int i = 0; i < 150; ++i) EXPECT_EQ(names[i], QStringLiteral("Item %1").arg(i, 3, 10, QLatin1Char('0')));
}

TEST(CatalogPdf, ARowTallerThanAPageContinuesOnTheNextWithNothingCut) {
    // A name of distinct words that wraps to far more lines than one page holds.
    QStringList words;
    // Each word is unique, so a lost, repeated or misplaced one shows up in the final comparison.
    for (int i = 0; i < 1500; ++i) words.append(QStringLiteral("w%1").arg(i, 4, 10, QLatin1Char('0')));
    QList<Product> products{product(QStringLiteral("Apple")), product(QStringLiteral("Banana"))};
    products.append(product(QStringLiteral("Cherry ") + words.join(QLatin1Char(' '))));
    products.append(product(QStringLiteral("Damson")));
    const CatalogPdfLayout layout = CatalogPdf::layout(input(products), testFamily());
    ASSERT_GE(layout.pages.size(), 2);
    QStringList column;
    for (const CatalogPdfPage& page : layout.pages) {
        column.append(productColumn(page));
        for (const CatalogPdfText& text : page.texts)
            EXPECT_LE(text.rect.bottom(), CatalogPdf::kPageHeight - CatalogPdf::kMargin + 1e-6) << text.text.toStdString();
    }
    // Every word of the long name is printed once, in order, between its neighbours.
    const QStringList printed = column.join(QLatin1Char(' ')).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QStringList expected{QStringLiteral("Apple"), QStringLiteral("Banana"), QStringLiteral("Cherry")};
    expected.append(words);
    expected.append(QStringLiteral("Damson"));
    EXPECT_EQ(printed, expected);
}

TEST(CatalogPdf, DocumentIsA4LandscapeInTheOneEmbeddedFont) {
    QTemporaryDir noAssets;
    const CatalogPdfFont font = CatalogPdf::loadFont(noAssets.path());  // falls back to the system's Noto Sans
    if (font.data.isEmpty()) GTEST_SKIP() << "no Noto Sans on this machine";
    const QByteArray pdf = CatalogPdf::build(input({product(QStringLiteral("Kiwi"), 3.0)}), font);
    ASSERT_TRUE(pdf.startsWith("%PDF-"));
    const QRegularExpression mediaBox(QStringLiteral(R"(/MediaBox \[0 0 ([0-9.]+) ([0-9.]+)\])"));
    // Latin-1 maps each byte to one character, so binary streams in the file don't disturb the
    // search.
    const QRegularExpressionMatch match = mediaBox.match(QString::fromLatin1(pdf));
    ASSERT_TRUE(match.hasMatch());
    EXPECT_NEAR(match.captured(1).toDouble(), 841.89, 0.5);
    EXPECT_NEAR(match.captured(2).toDouble(), 595.28, 0.5);
    // An embedded subset carries a prefix, as in "ABCDEF+NotoSans", so names are tested for
    // containing the family rather than equalling it.
    const QRegularExpression baseFont(QStringLiteral(R"(/BaseFont\s*/([A-Za-z0-9+_-]+))"));
    int fonts = 0;
    for (auto it = baseFont.globalMatch(QString::fromLatin1(pdf)); it.hasNext();) {
        const QString name = it.next().captured(1);
        EXPECT_TRUE(name.contains(QLatin1String("NotoSans"))) << name.toStdString();
        ++fonts;
    }
    // Without this, a document with no font entries would pass, since the loop would check
    // nothing.
    EXPECT_GE(fonts, 1);
    EXPECT_TRUE(pdf.contains("/FontFile2"));  // embedded TrueType
}

TEST(CatalogPdf, FileNameAndDate) {
    EXPECT_EQ(CatalogPdf::fileName(QDate(2025, 3, 7)), QStringLiteral("quorvel_product_catalogue_20250307.pdf"));
    EXPECT_EQ(CatalogPdf::formatDate(QDate(2025, 12, 31)), QStringLiteral("31 / 12 / 2025"));
}

TEST(CatalogPdfDownload, EmptyCatalogueCancelledAndWritten) {
    FakeHost empty;
    testing_support::runTask(empty.actions.downloadCatalogPdf());
    // The empty catalogue is reported through a separate message list from the one the other cases
    // check.
    EXPECT_EQ(empty.cashSaleMessages, QStringList{QStringLiteral("There are no products to include in the catalogue.")});
    EXPECT_TRUE(empty.savedPdf.isEmpty());

    FakeHost cancelled;
    cancelled.edit([&](BusinessWorkspace& business) { business.products = {product(QStringLiteral("Kiwi"))}; });
    // The PDF is built and handed to the host before the save is declined, so the bytes are
    // present but no message follows.
    cancelled.saveAnswer = false;
    testing_support::runTask(cancelled.actions.downloadCatalogPdf());
    EXPECT_TRUE(cancelled.savedPdf.startsWith("%PDF-"));
    EXPECT_TRUE(cancelled.messages.isEmpty());

    FakeHost written;
    written.edit([&](BusinessWorkspace& business) { business.products = {product(QStringLiteral("Kiwi"))}; });
    testing_support::runTask(written.actions.downloadCatalogPdf());
    EXPECT_EQ(written.savedPdfName, QStringLiteral("quorvel_product_catalogue_20250307.pdf"));
    EXPECT_EQ(written.messages, QStringList{QStringLiteral("Product catalogue PDF downloaded.")});
}

TEST(CatalogPdfDownload, AFontThatIsNotAFontIsReported) {
    QTemporaryDir assets;
    QFile bad(assets.filePath(QStringLiteral("NotoSans.ttf")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a font");
    // Closing flushes the text to disk, so the loader reads the bad content and not an empty file.
    bad.close();
    FakeHost host;
    host.fonts = assets.path();
    host.edit([&](BusinessWorkspace& business) { business.products = {product(QStringLiteral("Kiwi"))}; });
    testing_support::runTask(host.actions.downloadCatalogPdf());
    // A font file that is present but unusable ends in an error, whereas an empty folder falls
    // back to the system font. The message joins a fixed prefix to the reason, and nothing reaches
    // the save step.
    EXPECT_EQ(host.messages,
              QStringList{QStringLiteral("Could not create catalogue PDF: The catalogue font is not a usable TrueType font.")});
    EXPECT_TRUE(host.savedPdf.isEmpty());
}

}  // namespace quorvel_app::inventory
