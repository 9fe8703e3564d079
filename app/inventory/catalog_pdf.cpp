/*
 * Turns a product list into the bytes of a landscape PDF table. build() registers the font, has
 * layout() place the texts, fills and lines in points, then paints those items without measuring
 * again. Inside layout() each step feeds the next: the cells give the column widths, the widths
 * give the wrapped rows, and the row heights give the pages. Measuring and painting both take
 * their fonts from fontOf(), which keeps the text within the boxes computed for it.
 */
#include "app/inventory/catalog_pdf.h"

#include "app/model/count_text.h"
#include "app/model/currency_text.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/logger.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>

#include <algorithm>
#include <array>

namespace quorvel_app::inventory {

namespace {

// Font sizes are in points. fontOf() cuts them to whole pixels, so a size of 7.5 would be set as 7
// while the layout still reported 7.5.
constexpr double kTitleSize = 20;
constexpr double kSubtitleSize = 9;
constexpr double kFooterSize = 8;
constexpr double kHeaderCellSize = 8;
constexpr double kCellSize = 7;
// Taken off on both sides of a cell: a column 50 points wide leaves 42 for its text.
constexpr double kPadX = 4;
constexpr double kPadY = 5;
constexpr double kTableLine = 1;
constexpr double kRowRule = 0.5;
const QColor kHeaderFill(21, 101, 192);  // #1565C0
const QColor kRowRuleColor(0xE0, 0xE0, 0xE0);

const QString kSystemNotoSans = QStringLiteral("/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf");

QFont fontOf(const QString& family, double size, bool bold) {
    QFont font(family);
    // A pixel size also keeps the metrics independent of the screen's resolution, which a point
    // size would not.
    font.setPixelSize(static_cast<int>(size));  // the writer paints at 72 dpi: a pixel is a point
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    font.setStyleStrategy(QFont::NoFontMerging);  // the one typeface; no other fonts embedded
    // Hinting fits glyphs to a pixel grid and could shift the widths that the layout measures.
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

double lineHeight(const QFont& font) { return QFontMetricsF(font).height(); }

double textWidth(const QFont& font, const QString& text) {
    return QFontMetricsF(font).horizontalAdvance(text);
}

// The text broken into lines no wider than `width`, at word boundaries where
// possible and anywhere within a word that does not fit.
QStringList wrapLines(const QString& text, const QFont& font, double width) {
    // An empty cell still counts as one line, so its row keeps a normal height.
    if (text.isEmpty()) return {QString()};
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        // createLine() gives an invalid line once the whole text has been laid out.
        if (!line.isValid()) break;
        // The line takes up its text only when it is given a width, so this comes before
        // textStart() and textLength() are read. The minimum of 1 keeps the width positive in a
        // column narrower than its padding.
        line.setLineWidth(std::max(width, 1.0));
        QString part = text.mid(line.textStart(), line.textLength());
        while (part.endsWith(QLatin1Char(' ')) || part.endsWith(QLatin1Char('\n'))) part.chop(1);
        lines.append(part);
    }
    layout.endLayout();
    if (lines.isEmpty()) lines.append(QString());
    return lines;
}

struct Column {
    QString header;
    double flex = 0;  // 0: as wide as its widest cell
};

// The order must match the cells that layout() fills in for each product, since both are read by
// the same index.
const std::array<Column, 8> kPdfColumns{{
    {QStringLiteral("Product"), 2.2},
    {QStringLiteral("Code"), 1.4},
    {QStringLiteral("Category"), 1.3},
    {QStringLiteral("Shop"), 0},
    {QStringLiteral("Warehouse"), 0},
    {QStringLiteral("Purchase"), 0},
    {QStringLiteral("Retail"), 0},
    {QStringLiteral("Wholesale"), 0},
}};

// A laid-out table row: its cells' lines and its height.
struct TableRow {
    // One list of wrapped lines for each column, in the order of kPdfColumns.
    std::array<QStringList, 8> lines;
    double height = 0;
};

// Registers the font's bytes with Qt for the time of one build.
class RegisteredFont {
public:
    explicit RegisteredFont(const QByteArray& data) {
        // loadFont() returns empty bytes when it found no file. Nothing is registered then, so the
        // destructor has nothing to remove.
        if (data.isEmpty()) {
            _family = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
            return;
        }
        _id = QFontDatabase::addApplicationFontFromData(data);
        if (_id < 0) throw rt::Error(QStringLiteral("The catalogue font is not a usable TrueType font."));
        // value(0) gives an empty string when the list of families is empty, which the next line
        // turns into an error.
        _family = QFontDatabase::applicationFontFamilies(_id).value(0);
        if (_family.isEmpty()) throw rt::Error(QStringLiteral("The catalogue font names no family."));
    }
    ~RegisteredFont() {
        if (_id >= 0) QFontDatabase::removeApplicationFont(_id);
    }
    // A copy would remove the same font id a second time, perhaps while the first object still
    // needs it.
    RegisteredFont(const RegisteredFont&) = delete;
    RegisteredFont& operator=(const RegisteredFont&) = delete;
    const QString& family() const { return _family; }

private:
    // Stays -1 while no font is registered; the destructor tests for that.
    int _id = -1;
    QString _family;
};

using CatalogCells = QList<std::array<QString, 8>>;

// Column widths: content columns fit their widest cell; the flexible ones share the rest.
std::array<double, 8> columnWidths(const CatalogCells& cells, const QFont& headerFont, const QFont& cellFont,
                                   double contentWidth) {
    // Starts at zero, and the flexible columns stay there until the last loop, when the space left
    // for them is known.
    std::array<double, 8> widths{};
    double fixedWidth = 0;
    double flexTotal = 0;
    for (std::size_t c = 0; c < kPdfColumns.size(); ++c) {
        if (kPdfColumns[c].flex > 0) {
            flexTotal += kPdfColumns[c].flex;
            continue;
        }
        double widest = textWidth(headerFont, kPdfColumns[c].header);
        // Looks at the whole catalogue, not one page, so the columns have the same widths on all
        // pages.
        for (const auto& row : cells) widest = std::max(widest, textWidth(cellFont, row[c]));
        // Rounded up so that the widest cell does not miss its own width by a fraction and wrap.
        widths[c] = std::ceil(widest) + 2 * kPadX;
        fixedWidth += widths[c];
    }
    // Absurd amounts must not squeeze the names out of the page.
    constexpr double kMinimumFlexWidth = 180;
    // With 785.89 points of content, fixed columns of 700 would leave 85.89. They are scaled by
    // 605.89 / 700, about 0.866, which leaves the names 180; amounts that no longer fit are
    // wrapped by wrapLines(). The padding alone keeps fixedWidth above zero, so the division is
    // defined.
    if (contentWidth - fixedWidth < kMinimumFlexWidth) {
        const double scale = (contentWidth - kMinimumFlexWidth) / fixedWidth;
        fixedWidth = 0;
        for (std::size_t c = 0; c < kPdfColumns.size(); ++c) {
            if (kPdfColumns[c].flex > 0) continue;
            widths[c] *= scale;
            fixedWidth += widths[c];
        }
    }
    // The flexes add up to 4.9. If the fixed columns take 295.89 of 785.89 points, 490 remain, and
    // Product gets 220, Code 140 and Category 130.
    for (std::size_t c = 0; c < kPdfColumns.size(); ++c)
        if (kPdfColumns[c].flex > 0) widths[c] = (contentWidth - fixedWidth) * kPdfColumns[c].flex / flexTotal;
    return widths;
}

// The tallest cell decides. Three lines of 10 points give 2 * 5 + 3 * 10 = 40.
double rowHeight(const TableRow& row, double line) {
    qsizetype most = 1;
    for (const QStringList& lines : row.lines) most = std::max(most, lines.size());
    return 2 * kPadY + most * line;
}

// The products' rows wrapped to their columns; a row taller than a whole
// page (`maxLines`) is laid out as several rows, so no text is lost.
QList<TableRow> laidRows(const CatalogCells& cells, const QFont& cellFont, const std::array<double, 8>& widths,
                         qsizetype maxLines) {
    const double cellLine = lineHeight(cellFont);
    QList<TableRow> rows;
    rows.reserve(cells.size());
    for (const auto& row : cells) {
        std::array<QStringList, 8> wrapped;
        qsizetype most = 1;
        for (std::size_t c = 0; c < kPdfColumns.size(); ++c) {
            // placeTableRow() takes the same padding off the box it draws in; the two must change
            // together.
            wrapped[c] = wrapLines(row[c], cellFont, widths[c] - 2 * kPadX);
            most = std::max(most, wrapped[c].size());
        }
        // With maxLines at 40, a cell of 90 lines gives rows of 40, 40 and 10 lines. Shorter cells
        // run out earlier, and mid() past their end gives an empty list. maxLines must be at least
        // 1, or the loop would not advance.
        for (qsizetype first = 0; first < most; first += maxLines) {
            TableRow laid;
            for (std::size_t c = 0; c < kPdfColumns.size(); ++c) laid.lines[c] = wrapped[c].mid(first, maxLines);
            laid.height = rowHeight(laid, cellLine);
            rows.append(laid);
        }
    }
    return rows;
}

// Rows per page: a page takes rows while they fit, and always at least one.
QList<QList<qsizetype>> paginate(const QList<TableRow>& rows, double firstRowTop, double tableBottom) {
    // Starts with one empty page, so a catalogue without products still gets a page with its title
    // and table header.
    QList<QList<qsizetype>> pageRows{{}};
    double y = firstRowTop;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // The second test puts a row on a fresh page even if it is too tall for it; without it
        // such a row would leave an empty page behind.
        if (y + rows[i].height > tableBottom && !pageRows.last().isEmpty()) {
            pageRows.append(QList<qsizetype>());
            y = firstRowTop;
        }
        pageRows.last().append(i);
        y += rows[i].height;
    }
    return pageRows;
}

// Holds the font by reference, so it must not outlive the font it was made with. placeTableRow()
// uses it only during the call.
struct RowPlace {
    double top = 0;
    const QFont& font;
    double size = 0;
    bool header = false;
};

// One row's texts on the page: header text centred in its cell, data text at the top left.
void placeTableRow(CatalogPdfPage& page, const TableRow& row, const RowPlace& place,
                   const std::array<double, 8>& widths) {
    // Moves on by the same widths as the vertical lines in layout(), so texts and grid stay
    // aligned.
    double x = CatalogPdf::kMargin;
    const double line = lineHeight(place.font);
    for (std::size_t c = 0; c < kPdfColumns.size(); ++c) {
        const QStringList& lines = row.lines[c];
        double textTop = place.top + kPadY;
        // Centres each header cell by its own line count: one 10-point line in a row 30 points
        // high starts 10 points below the top.
        if (place.header) textTop = place.top + (row.height - lines.size() * line) / 2;
        for (qsizetype l = 0; l < lines.size(); ++l) {
            // Leaves out the item but not its space, because the next line's position comes from
            // its index.
            if (lines[l].isEmpty()) continue;
            CatalogPdfText text{QRectF(x + kPadX, textTop + l * line, widths[c] - 2 * kPadX, line), lines[l],
                                place.size, place.header, place.header ? QColor(Qt::white) : QColor(Qt::black),
                                place.header ? Qt::AlignHCenter | Qt::AlignTop : Qt::AlignLeft | Qt::AlignTop};
            page.texts.append(text);
        }
        x += widths[c];
    }
}

}  // namespace

// A wrapped cell gives one entry for each line, so a long name may be spread over several strings.
QStringList CatalogPdfPage::textList() const {
    QStringList list;
    for (const CatalogPdfText& text : texts) list.append(text.text);
    return list;
}

// 5 March 2024 becomes "05 / 03 / 2024".
QString CatalogPdf::formatDate(const QDate& date) {
    return QStringLiteral("%1 / %2 / %3")
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.year());
}

// Year first and padded with zeros, so the names sort by date: 5 March 2024 gives 20240305.
QString CatalogPdf::fileName(const QDate& date) {
    return QStringLiteral("quorvel_product_catalogue_%1%2%3.pdf")
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

CatalogPdfFont CatalogPdf::loadFont(const QString& fontsDirectory) {
    const QString asset = QDir(fontsDirectory).filePath(QStringLiteral("NotoSans.ttf"));
    for (const QString& path : {asset, kSystemNotoSans}) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray data = file.readAll();
            // An empty file counts as missing and the next path is tried. Other bytes are returned
            // unchecked, and build() throws if Qt cannot load them as a font.
            if (!data.isEmpty()) return CatalogPdfFont{data};
        }
        rt::logDebug(QStringLiteral("Catalogue PDF font not found at %1").arg(path));
    }
    rt::logDebug(QStringLiteral("Catalogue PDF uses the default font"));
    return CatalogPdfFont{};
}

CatalogPdfLayout CatalogPdf::layout(const CatalogPdfInput& input, const QString& family) {
    // The sort detaches this copy, so the caller's list keeps its order. Products with equal names
    // stay in the order they came in.
    QList<Product> products = input.products;
    // Plain character-code order: upper-case letters before lower-case ones.
    std::stable_sort(products.begin(), products.end(),
                     [](const Product& a, const Product& b) { return a.name < b.name; });

    const QFont titleFont = fontOf(family, kTitleSize, true);
    const QFont subtitleFont = fontOf(family, kSubtitleSize, false);
    const QFont footerFont = fontOf(family, kFooterSize, false);
    const QFont headerFont = fontOf(family, kHeaderCellSize, true);
    const QFont cellFont = fontOf(family, kCellSize, false);
    const double contentWidth = kPageWidth - 2 * kMargin;

    auto money = [&input](double amount) { return quorvel_app::formatCurrencyDisplay(input.currencyDisplay, amount); };
    QList<std::array<QString, 8>> cells;
    cells.reserve(products.size());
    for (const Product& product : products) {
        // Same order as kPdfColumns. A product without a wholesale price shows "-", which sets it
        // apart from a price of zero.
        cells.append({product.name, product.productCode, product.category, QString::number(product.stockQuantity),
                      QString::number(product.warehouseQuantity), money(product.purchasePrice),
                      money(product.sellingPrice),
                      product.bulkSellingPrice ? money(*product.bulkSellingPrice) : QStringLiteral("-")});
    }

    const std::array<double, 8> widths = columnWidths(cells, headerFont, cellFont, contentWidth);

    // Vertical budget of a page.
    const double titleHeight = lineHeight(titleFont);
    const double subtitleHeight = lineHeight(subtitleFont);
    const double footerHeight = lineHeight(footerFont);
    // The 4 points between title and subtitle appear again in the subtitle's rectangle below, so
    // change both together. The other 12 separate the subtitle from the table.
    const double tableTop = kMargin + titleHeight + 4 + subtitleHeight + 12;
    const double tableBottom = kPageHeight - kMargin - footerHeight;

    TableRow headerRow;
    // A header can wrap as well, once its column has been scaled down, so its height is worked out
    // like that of a data row.
    for (std::size_t c = 0; c < kPdfColumns.size(); ++c)
        headerRow.lines[c] = wrapLines(kPdfColumns[c].header, headerFont, widths[c] - 2 * kPadX);
    const double headerLine = lineHeight(headerFont);
    // maxLines divides the free height by this and cuts the fraction: 400 points at 9 points a
    // line give 44 lines, so a full piece still fits its page.
    const double cellLine = lineHeight(cellFont);
    headerRow.height = rowHeight(headerRow, headerLine);
    // A row taller than a whole page continues on the next page: it is laid
    // out as several rows of at most a page's lines each, so no text is lost.
    const qsizetype maxLines =
        std::max<qsizetype>(1, static_cast<qsizetype>((tableBottom - tableTop - headerRow.height - 2 * kPadY) / cellLine));

    const QList<TableRow> rows = laidRows(cells, cellFont, widths, maxLines);
    // The header row is repeated on each page, so the first data row starts below it every time.
    const QList<QList<qsizetype>> pageRows = paginate(rows, tableTop + headerRow.height, tableBottom);

    CatalogPdfLayout result;
    result.pageSize = QSizeF(kPageWidth, kPageHeight);
    const QString title = input.businessName + QStringLiteral(" Product Catalogue");
    const QString subtitle =
        count_text::countText(products.size(), QStringLiteral("product"), QStringLiteral("products")) +
        QStringLiteral(" • Generated ") + formatDate(input.generatedAt.date());
    // Known before the first page is placed, because each footer names the total.
    const int pageCount = static_cast<int>(pageRows.size());
    for (int p = 0; p < pageCount; ++p) {
        CatalogPdfPage page;
        page.texts.append({QRectF(kMargin, kMargin, contentWidth, titleHeight), title, kTitleSize, true});
        page.texts.append({QRectF(kMargin, kMargin + titleHeight + 4, contentWidth, subtitleHeight), subtitle,
                           kSubtitleSize, false});

        auto placeRow = [&](const TableRow& row, double top, const QFont& font, double size, bool header) {
            placeTableRow(page, row, {.top = top, .font = font, .size = size, .header = header}, widths);
        };

        double top = tableTop;
        page.fills.append({QRectF(kMargin, top, contentWidth, headerRow.height), kHeaderFill});
        placeRow(headerRow, top, headerFont, kHeaderCellSize, true);
        // The table's top and the header's lower edge, then one more for each row: three rows give
        // five horizontal lines.
        QList<double> boundaries{top, top + headerRow.height};
        top += headerRow.height;
        // These are positions in `rows`, not in `products`: a product whose text was split has
        // several rows, possibly on different pages.
        for (qsizetype index : pageRows[p]) {
            const TableRow& row = rows[index];
            placeRow(row, top, cellFont, kCellSize, false);
            top += row.height;
            page.lines.append({QLineF(kMargin, top, kMargin + contentWidth, top), kRowRule, kRowRuleColor});
            boundaries.append(top);
        }
        // The table's lines: around it, between all rows and all columns.
        for (double at : boundaries)
            page.lines.append({QLineF(kMargin, at, kMargin + contentWidth, at), kTableLine, Qt::black});
        // `top` is now the lower edge of the last row, so the vertical lines end with the table
        // and not at the foot of the page. The widths add up to contentWidth, which puts the last
        // line on the table's right edge.
        double x = kMargin;
        page.lines.append({QLineF(x, tableTop, x, top), kTableLine, Qt::black});
        for (double width : widths) {
            x += width;
            page.lines.append({QLineF(x, tableTop, x, top), kTableLine, Qt::black});
        }

        page.texts.append({QRectF(kMargin, kPageHeight - kMargin - footerHeight, contentWidth, footerHeight),
                           QStringLiteral("Page %1 of %2").arg(p + 1).arg(pageCount), kFooterSize, false,
                           Qt::black, Qt::AlignRight | Qt::AlignTop});
        result.pages.append(page);
    }
    return result;
}

QByteArray CatalogPdf::build(const CatalogPdfInput& input, const CatalogPdfFont& font) {
    // Must live until painting has ended, because the fonts below are looked up by this family
    // name. It is declared first in the function, so it is also released last when something
    // throws.
    const RegisteredFont registered(font.data);
    const CatalogPdfLayout laid = layout(input, registered.family());

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner scope destroys the painter and then the writer before `bytes` is examined,
        // also when an error is thrown on the way.
        QPdfWriter writer(&buffer);
        writer.setResolution(72);  // one unit is one point
        writer.setCreator(QStringLiteral("Quorvel POS"));
        writer.setTitle(input.businessName + QStringLiteral(" Product Catalogue"));
        // No margins here: the positions from layout() already include kMargin, and a second
        // margin would shift everything.
        const QPageLayout pageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(0, 0, 0, 0),
                                     QPageLayout::Point);
        if (!writer.setPageLayout(pageLayout)) throw rt::Error(QStringLiteral("The PDF page format was refused."));
        QPainter painter;
        if (!painter.begin(&writer)) throw rt::Error(QStringLiteral("The PDF document could not be started."));
        for (qsizetype p = 0; p < laid.pages.size(); ++p) {
            // begin() has already opened the first page, so three pages need two calls.
            if (p > 0 && !writer.newPage()) throw rt::Error(QStringLiteral("The PDF document could not add a page."));
            const CatalogPdfPage& page = laid.pages[p];
            painter.setPen(Qt::NoPen);
            for (const CatalogPdfFill& fill : page.fills) painter.fillRect(fill.rect, fill.color);
            for (const CatalogPdfLine& line : page.lines) {
                QPen pen(line.color, line.width);
                // Extends each line by half its width at both ends, so the corners of the table
                // close without a notch.
                pen.setCapStyle(Qt::SquareCap);
                painter.setPen(pen);
                painter.drawLine(line.line);
            }
            for (const CatalogPdfText& text : page.texts) {
                // Same family, size and weight as when the text was measured, so it takes up the
                // width that the layout reckoned with.
                painter.setFont(fontOf(registered.family(), text.size, text.bold));
                painter.setPen(text.color);
                // wrapLines() has already broken the text; a single line keeps drawText() from
                // breaking it again.
                painter.drawText(text.rect, static_cast<int>(text.alignment) | Qt::TextSingleLine, text.text);
            }
        }
        // Ended explicitly because only the return value tells of a failure; the painter's
        // destructor would drop it.
        if (!painter.end()) throw rt::Error(QStringLiteral("The PDF document could not be finished."));
    }
    if (bytes.isEmpty()) throw rt::Error(QStringLiteral("The PDF document is empty."));
    return bytes;
}

}  // namespace quorvel_app::inventory
