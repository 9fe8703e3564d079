/*
 * Turns a receipt into a one-page PDF and sends it to a printer or the system print dialog. Text
 * is first measured into ReceiptLayout blocks, lists of fills and text lines with positions in
 * points, which a Column stacks from top to bottom. Only when the total height is known is the
 * page size set and the layout painted. Measuring and painting share one typeface bound to the PDF
 * writer, so the widths used for wrapping are those of the output.
 */
#include "app/pos/receipt_printer.h"

#include "app/pos/receipt_lines.h"
#include "platform/runtime/money.h"

#include "platform/runtime/errors.h"
#include "platform/runtime/logger.h"

#include <QBuffer>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRawFont>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace quorvel_app::pos {

using printing::PageFormat;

namespace {

const QColor kHeaderBackground(0xEE, 0xEE, 0xEE);
const QColor kDiscountGrey(0x61, 0x61, 0x61);
// In points. Cells apply it left and right, summary rows above and below, and summary amounts on
// the right only.
constexpr double kCellPadding = 0.5;
// Height of a box whose text is shrunk to fit instead of wrapped, which keeps rows of figures
// even.
constexpr double kBoxHeight = 10.0;
constexpr double kEmphasizedBoxHeight = 12.0;

QString fixed2(double value) { return QString::number(value, 'f', 2); }

QString amountText(const QString& currencyCode, double amount) { return currencyCode + QLatin1Char(' ') + fixed2(amount); }

// One line after wrapping. The width is that of the text without trailing spaces, which is what
// right and centre alignment need.
struct WrappedLine {
    QString text;
    double width;
};

// `text` broken into lines no wider than `width` (at word boundaries, inside
// a word only when it does not fit alone). An empty text is one empty line.
QList<WrappedLine> wrap(const ReceiptTypeface& face, const QString& text, double size, double width) {
    // Line breaks in the text start new lines.
    if (text.contains(QLatin1Char('\n'))) {
        QList<WrappedLine> lines;
        // The parts hold no line break any more, so the recursion goes one level deep. An empty
        // part still yields one empty line, which keeps blank lines in the text.
        for (const QString& paragraph : text.split(QLatin1Char('\n'))) lines += wrap(face, paragraph, size, width);
        return lines;
    }
    QTextLayout layout(text, face.at(size, false), face.device);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QList<WrappedLine> lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // At least one point, so a column squeezed to nothing still gets a usable line width.
        line.setLineWidth(std::max(width, 1.0));
        // The space at which a line was broken still belongs to that line. It is cut off before
        // measuring, otherwise right-aligned and centred text would sit too far left.
        QString part = text.mid(line.textStart(), line.textLength());
        while (part.endsWith(QLatin1Char(' '))) part.chop(1);
        lines.append({part, face.advance(part, size)});
    }
    layout.endLayout();
    // Callers count on at least one line, so that an empty text still takes up one line of height.
    if (lines.isEmpty()) lines.append({QString(), 0.0});
    return lines;
}

enum class Align { left, center, right };

// A wrapped block of text `width` wide.
ReceiptLayout textBlock(const ReceiptTypeface& face, const QString& text, double size, bool bold, Align align,
                        double width, const QColor& colour = Qt::black) {
    ReceiptLayout block;
    block.width = width;
    const double lineHeight = face.lineHeight(size);
    for (const WrappedLine& line : wrap(face, text, size, width)) {
        // An empty line adds height but no entry. A text of two words with a blank line between
        // them is three lines high and has two entries.
        if (!line.text.isEmpty()) {
            double x = 0.0;
            if (align == Align::right) x = width - line.width;
            else if (align == Align::center) x = (width - line.width) / 2.0;
            // The origin is the top left corner of the line, not its baseline; drawLayout adds the
            // ascent.
            block.lines.append(ReceiptTextLine{line.text, QPointF(x, block.height), line.width, size, bold, colour, 1.0});
        }
        block.height += lineHeight;
    }
    return block;
}

// One line of text shrunk (never grown) to fit a box, anchored right or in the centre.
ReceiptLayout fittedText(const ReceiptTypeface& face, const QString& text, double size, bool bold, Align align,
                         double width, double height) {
    ReceiptLayout block;
    block.width = width;
    block.height = height;
    // Measured at full size. The scale is stored beside this width and applied only when drawing.
    const double natural = face.advance(text, size);
    const double lineHeight = face.lineHeight(size);
    double scale = 1.0;
    // The smaller of the two ratios wins, since the height check replaces the scale only when the
    // line is still too tall. Text 60 wide and 12 high in a 40 by 10 box gets 40 / 60, is then 8
    // high and passes the second check. Text 20 wide and 12 high gets 10 / 12 from the height
    // alone.
    if (natural > width && natural > 0) scale = width / natural;
    if (lineHeight * scale > height) scale = height / lineHeight;
    const double drawnWidth = natural * scale;
    const double x = align == Align::right ? width - drawnWidth : align == Align::center ? (width - drawnWidth) / 2.0 : 0.0;
    // Centres the shrunk line vertically: 8 points in a box of 10 start 1 point down.
    const double y = (height - lineHeight * scale) / 2.0;
    if (!text.isEmpty())
        block.lines.append(ReceiptTextLine{text, QPointF(x, y), natural, size, bold, Qt::black, scale});
    return block;
}

// Lays the content out top to bottom, as one column.
class Column {
public:
    explicit Column(double width) { _layout.width = width; }

    // Places the block at the current end of the column and then moves that end, so the order of
    // calls is the order on paper. An indent x does not narrow the block; the caller has to make
    // it narrower.
    void add(const ReceiptLayout& block, double x = 0.0) {
        _layout.place(block, x, _layout.height);
        _layout.height += block.height;
    }
    void gap(double height) { _layout.height += height; }
    // A solid black line 1 point thick centred in a band 3 points high.
    void rule() {
        // The rule spans the column's full width, which is wider than the item table.
        _layout.fills.append(ReceiptFill{QRectF(0.0, _layout.height + 1.0, _layout.width, 1.0), Qt::black});
        _layout.height += 3.0;
    }
    ReceiptLayout& layout() { return _layout; }

private:
    ReceiptLayout _layout;
};

// Fills are painted before any text, so a row's background cannot cover its words.
void drawLayout(QPainter& painter, const ReceiptTypeface& face, const ReceiptLayout& layout) {
    for (const ReceiptFill& fill : layout.fills) painter.fillRect(fill.rect, fill.colour);
    for (const ReceiptTextLine& line : layout.lines) {
        // Translation and scale add up on the painter, so each line works on a saved state and
        // restores it. Without that, every line would be shifted by the ones before it.
        painter.save();
        painter.setFont(face.at(line.fontSize, line.bold));
        painter.setPen(line.colour);
        painter.translate(line.origin);
        painter.scale(line.scale, line.scale);
        // drawText expects the baseline, while the layout stores the top of the line. The painter
        // is already scaled here, so the ascent shrinks along with the text.
        const QPointF baseline(0.0, face.ascent(line.fontSize));
        painter.drawText(baseline, line.text);
        // The receipt has one face; bold is struck twice, a hair apart, so it
        // stays the same text for readers of the PDF.
        if (line.bold) painter.drawText(baseline + QPointF(line.fontSize * 0.03, 0.0), line.text);
        painter.restore();
    }
}

// ExactMatch keeps the measured size. Qt's default fuzzy matching may swap in a standard paper
// size that is close to it. The margins are zero because buildReceiptDocument moves the painter by
// the receipt's own margins.
QPageLayout pageLayoutOf(double width, double height) {
    return QPageLayout(QPageSize(QSizeF(width, height), QPageSize::Point, QString(), QPageSize::ExactMatch),
                       QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point);
}

// Takes its arguments by value so that they live in the coroutine and do not depend on the
// callback that started it.
QCoro::Task<QByteArray> buildBytes(PageFormat format, ReceiptData receipt, QString fontFile,
                                   std::optional<double> outstandingBalance) {
    co_return ReceiptPrinter::buildReceiptDocument(format, receipt, fontFile, outstandingBalance).bytes;
}

// Used both as the print job's name and as the title inside the PDF.
QString jobNameOf(const ReceiptData& receipt) { return QStringLiteral("receipt-") + receipt.reference; }

}  // namespace

// Copies the other block's fills and lines, shifted by x and y. The width and height of this
// layout stay as they were, so the caller has to set them.
void ReceiptLayout::place(const ReceiptLayout& other, double x, double y) {
    const QPointF offset(x, y);
    for (ReceiptFill fill : other.fills) {
        fill.rect.translate(offset);
        fills.append(fill);
    }
    for (ReceiptTextLine line : other.lines) {
        line.origin += offset;
        lines.append(line);
    }
}

// The texts come in the order they were placed. Lines that wrapped are separate entries, and empty
// lines are missing.
QStringList ReceiptLayout::texts() const {
    QStringList out;
    for (const ReceiptTextLine& line : lines) out.append(line.text);
    return out;
}

// Bold changes nothing in the font, so widths measured as regular hold for bold text too;
// drawLayout makes the weight by striking the text twice.
QFont ReceiptTypeface::at(double size, bool bold) const {
    Q_UNUSED(bold);  // the regular face serves as the bold one
    QFont f = font;
    f.setPointSizeF(size);
    return f;
}

// Measured against the typeface's device, so the result is in that device's units. For the PDF
// writer at 72 units per inch these are points.
double ReceiptTypeface::lineHeight(double size) const { return QFontMetricsF(at(size, false), device).height(); }

double ReceiptTypeface::ascent(double size) const { return QFontMetricsF(at(size, false), device).ascent(); }

double ReceiptTypeface::advance(const QString& text, double size) const {
    return QFontMetricsF(at(size, false), device).horizontalAdvance(text);
}

// Sizes are in points: 80 mm is 80 / 25.4 * 72, about 226.77. Building a receipt reads only the
// width and margins of a format, since the height comes from the content.
const PageFormat& ReceiptPrinter::thermal80mm() {
    static const PageFormat format{226.7716535433071,  566.9291338582677,  11.338582677165356,
                                   11.338582677165356, 11.338582677165356, 11.338582677165356};
    return format;
}

// A font file that is missing or cannot be used gives the default font and a log line, not an
// error, so the receipt can still be built.
QFont ReceiptPrinter::loadFont(const QString& fontFile) {
    if (!QFileInfo::exists(fontFile)) {
        rt::logDebug(QStringLiteral("The receipt font %1 is missing; the PDF uses the default font").arg(fontFile));
        return QFont();
    }
    // Opened only to read the family and style names and to see that the file is readable; the
    // size has no effect on the result.
    const QRawFont raw(fontFile, 12);
    if (!raw.isValid()) {
        rt::logDebug(QStringLiteral("The receipt font %1 is unreadable; the PDF uses the default font").arg(fontFile));
        return QFont();
    }
    // Qt's font registry is the process's: the face is registered once, by
    // the first build that does not find it.
    QString family = raw.familyName();
    const QString style = raw.styleName();
    if (!QFontDatabase::styles(family).contains(style)) {
        // A failed registration gives the id -1, for which Qt returns an empty list of families,
        // so the single check below covers both cases.
        const int id = QFontDatabase::addApplicationFont(fontFile);
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (families.isEmpty()) {
            rt::logDebug(QStringLiteral("The receipt font %1 could not be loaded; the PDF uses the default font").arg(fontFile));
            return QFont();
        }
        // The family name as Qt's registry knows it replaces the one read from the file, because
        // the font is looked up by that name below.
        family = families.front();
    }
    QFont font(family);
    // The same face for every text, bold included, and no other font for
    // characters it lacks.
    font.setStyleName(style);
    font.setStyleStrategy(QFont::StyleStrategy(QFont::NoFontMerging | QFont::PreferOutline));
    // Hinting would fit glyphs to whole device units, and at one unit per point that is coarse for
    // small receipt text.
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// Written in the local time of this computer, with a 24-hour clock and no seconds. Month, day,
// hour and minute are padded to two digits, so 9:07 becomes 09:07.
QString ReceiptPrinter::formatDateTime(const rt::DateTime& instant) {
    const rt::DateTime local = instant.toLocal();
    const QDate date = local.date();
    const QTime time = local.time();
    const QChar zero(QLatin1Char('0'));
    return QStringLiteral("%1-%2-%3 %4:%5")
        .arg(date.year())
        .arg(date.month(), 2, 10, zero)
        .arg(date.day(), 2, 10, zero)
        .arg(time.hour(), 2, 10, zero)
        .arg(time.minute(), 2, 10, zero);
}

// Aligned body cells, the figures, stay on one line and shrink into a box of fixed height.
// Left-aligned cells and all header cells wrap instead, so their height grows with the text.
ReceiptLayout ReceiptPrinter::cell(const ReceiptTypeface& face, const QString& text, double columnWidth,
                                    const ReceiptCellOptions& options) {
    // A column narrower than its two paddings gives zero, not a negative width.
    const double inner = std::max(columnWidth - 2 * kCellPadding, 0.0);
    const Align align = options.alignRight ? Align::right : options.alignCenter ? Align::center : Align::left;
    ReceiptLayout cell;
    cell.width = columnWidth;
    if (!options.header && align != Align::left) {
        cell.place(fittedText(face, text, options.fontSize, options.bold, align, inner, kBoxHeight), kCellPadding, 0.0);
        cell.height = kBoxHeight;
    } else {
        const ReceiptLayout block = textBlock(face, text, options.fontSize, options.bold, align, inner);
        cell.place(block, kCellPadding, 0.0);
        cell.height = block.height;
    }
    return cell;
}

// With padding on the right only, the amount ends at the same distance from the edge as the
// figures of the table's last column, which cell pads on both sides.
ReceiptLayout ReceiptPrinter::summaryAmount(const ReceiptTypeface& face, const QString& currencyCode, double fontSize,
                                             bool bold, double amount, double width, double height) {
    ReceiptLayout box;
    box.width = width;
    box.height = height;
    box.place(fittedText(face, amountText(currencyCode, amount), fontSize, bold, Align::right,
                         std::max(width - kCellPadding, 0.0), height),
              0.0, 0.0);
    return box;
}

// The label wraps in whatever width the amount leaves, and the lower of the two boxes is centred
// against the taller. A label 22 high beside an amount 10 high gives a row of 23, with the amount
// starting 6.5 points down.
ReceiptLayout ReceiptPrinter::summaryRow(const ReceiptTypeface& face, const QString& label, const QString& currencyCode,
                                          bool emphasized, double amount, double amountWidth, double rowWidth) {
    const double size = emphasized ? 11.0 : 9.0;
    const ReceiptLayout labelBox =
        textBlock(face, label, size, emphasized, Align::left, std::max(rowWidth - amountWidth, 0.0));
    const ReceiptLayout amountBox = summaryAmount(face, currencyCode, size, emphasized, amount, amountWidth,
                                                   emphasized ? kEmphasizedBoxHeight : kBoxHeight);
    const double inner = std::max(labelBox.height, amountBox.height);
    ReceiptLayout row;
    row.width = rowWidth;
    row.height = inner + 2 * kCellPadding;
    row.place(labelBox, 0.0, kCellPadding + (inner - labelBox.height) / 2.0);
    row.place(amountBox, rowWidth - amountWidth, kCellPadding + (inner - amountBox.height) / 2.0);
    return row;
}

namespace {

// The receipt's width and its item table's columns, in points.
struct ReceiptColumns {
    double content = 0.0;
    double item = 0.0;
    double qty = 0.0;
    double price = 0.0;
    double total = 0.0;
    // The width of rows in the table and in the totals, which is less than the content width.
    double table() const { return item + qty + price + total; }
};

// The business, then who sold what to whom and how it was paid.
void addReceiptDetails(Column& column, const ReceiptTypeface& face, const ReceiptData& receipt, double width) {
    auto paragraph = [&](const QString& text, double size, bool bold, Align align) {
        column.add(textBlock(face, text, size, bold, align, width));
    };
    // The heading is printed in any case, with a fixed text when the business has no name.
    // Address, phone and customer are left out when empty, so they leave no gaps.
    paragraph(receipt.businessName.isEmpty() ? QStringLiteral("Quorvel POS") : receipt.businessName, 16, true,
              Align::center);
    if (!receipt.businessAddress.isEmpty()) paragraph(receipt.businessAddress, 8, false, Align::center);
    if (!receipt.businessPhone.isEmpty()) paragraph(receipt.businessPhone, 8, false, Align::center);
    column.gap(1);
    column.rule();
    paragraph(QStringLiteral("Receipt: ") + receipt.reference, 8, false, Align::left);
    paragraph(QStringLiteral("Date: ") + ReceiptPrinter::formatDateTime(receipt.issuedAt), 8, false, Align::left);
    paragraph(QStringLiteral("Cashier: ") + receipt.cashier, 8, false, Align::left);
    if (!receipt.customerName.isEmpty())
        paragraph(QStringLiteral("Customer: ") + receipt.customerName, 8, false, Align::left);
    paragraph(QStringLiteral("Payment: ") + receipt.paymentMethod, 8, false, Align::left);
    column.gap(8);
}

// The header row and one row per item.
void addItemTable(Column& column, const ReceiptTypeface& face, const ReceiptData& receipt,
                  const ReceiptColumns& columns) {
    // Matched to the cells by position, so the header and every item row must pass four cells in
    // this order.
    const double widths[] = {columns.item, columns.qty, columns.price, columns.total};
    const int digits = rt::money::minorDigits(receipt.currencyCode);
    auto addRow = [&](const QList<ReceiptLayout>& cells, bool header) {
        // The tallest cell sets the row's height. A long item name that wraps makes the row
        // higher, while the figures stay at its top.
        double height = 0.0;
        for (const ReceiptLayout& cell : cells) height = std::max(height, cell.height);
        ReceiptLayout row;
        row.width = columns.table();
        row.height = height;
        if (header) row.fills.append(ReceiptFill{QRectF(0.0, 0.0, columns.table(), height), kHeaderBackground});
        double x = 0.0;
        for (qsizetype i = 0; i < cells.size(); ++i) {
            row.place(cells[i], x, 0.0);
            x += widths[i];
        }
        column.add(row);
    };
    ReceiptCellOptions header;
    header.bold = true;
    // Makes cell wrap the aligned headings too, where body figures would be shrunk.
    header.header = true;
    ReceiptCellOptions headerCenter = header;
    headerCenter.alignCenter = true;
    ReceiptCellOptions headerRight = header;
    headerRight.alignRight = true;
    addRow({ReceiptPrinter::cell(face, QStringLiteral("Item"), columns.item, header),
            ReceiptPrinter::cell(face, QStringLiteral("Qty"), columns.qty, headerCenter),
            ReceiptPrinter::cell(face, QStringLiteral("Price"), columns.price, headerRight),
            ReceiptPrinter::cell(face, QStringLiteral("Total"), columns.total, headerRight)},
           true);
    ReceiptCellOptions center;
    center.alignCenter = true;
    ReceiptCellOptions right;
    right.alignRight = true;
    // The number printed before the name is the position in the receipt, and addDiscountLines uses
    // the same one to refer back to the row.
    for (qsizetype i = 0; i < receipt.items.size(); ++i) {
        const ReceiptItem& item = receipt.items[i];
        // The price before the line discount, which the discount lines and
        // "Discount" below take off once; the charged price would take it off twice.
        const receipt_lines::ShownLine shown = receipt_lines::shownLine(item, digits);
        addRow({ReceiptPrinter::cell(face, QStringLiteral("%1. %2").arg(i + 1).arg(item.name), columns.item),
                ReceiptPrinter::cell(face, QString::number(item.quantity), columns.qty, center),
                ReceiptPrinter::cell(face, fixed2(shown.price), columns.price, right),
                ReceiptPrinter::cell(face, fixed2(shown.gross), columns.total, right)},
               false);
    }
}

// Runs over all items and not just the discounted ones, so that the numbers match the table. If
// only the third item has a discount, the single line printed starts with 3.
void addDiscountLines(Column& column, const ReceiptTypeface& face, const ReceiptData& receipt, double width) {
    const int digits = rt::money::minorDigits(receipt.currencyCode);
    for (qsizetype i = 0; i < receipt.items.size(); ++i) {
        const ReceiptItem& item = receipt.items[i];
        const double discount = receipt_lines::shownLine(item, digits).discount;
        // Written as a negation so that a discount that is not a number is skipped too, as are
        // zero and a negative one, where the charge exceeds the list price.
        if (!(discount > 0)) continue;
        // The last arg call fills both remaining places in one pass, so a name that itself
        // contains a mark such as %3 is printed as it is.
        const QString text = QStringLiteral("%1. %2: discount %3")
                                 .arg(i + 1)
                                 .arg(item.name, amountText(receipt.currencyCode, discount));
        // Indented by 4 points and made narrower by the same 4, so the text still ends within the
        // column.
        column.add(textBlock(face, text, 7, false, Align::left, width - 4.0, kDiscountGrey), 4.0);
    }
}

// The amounts, what is still owed, the change and the footer.
void addTotals(Column& column, const ReceiptTypeface& face, const ReceiptData& receipt, const ReceiptColumns& columns,
               std::optional<double> outstandingBalance) {
    // Amounts get the width of the table's last column and rows the width of the table, which
    // lines the totals up under the item totals.
    auto summaryRow = [&](const QString& label, double amount, bool emphasized = false) {
        return ReceiptPrinter::summaryRow(face, label, receipt.currencyCode, emphasized, amount, columns.total,
                                           columns.table());
    };
    column.gap(1);
    // Shown as a negative amount: a discount of 50 prints as -50.00.
    if (receipt.discountTotal > 0) column.add(summaryRow(QStringLiteral("Discount"), -receipt.discountTotal));
    column.add(summaryRow(QStringLiteral("Subtotal"), receipt.subtotal));
    // Named taxes replace the single tax figure, so the two are not printed together. A named tax
    // is listed even when its amount is zero, while the single figure appears only above zero.
    if (receipt.taxes.isEmpty()) {
        if (receipt.tax > 0) column.add(summaryRow(QStringLiteral("Tax"), receipt.tax));
    } else {
        for (const ReceiptTax& tax : receipt.taxes)
            column.add(
                summaryRow(tax.name + QStringLiteral(" (") + fixed2(tax.percentage) + QStringLiteral("%)"), tax.amount));
    }
    if (receipt.serviceCharge > 0) column.add(summaryRow(QStringLiteral("Service"), receipt.serviceCharge));
    column.rule();
    column.add(summaryRow(QStringLiteral("Total"), receipt.total, true));
    // Taken from the receipt as issued; a balance passed in changes only the outstanding row. With
    // a total of 1000 and 400 paid, that row shows 600, or 250 if 250 was passed.
    column.add(summaryRow(QStringLiteral("Amount paid"), receipt.amountPaid));
    // A reprint shows what is owed now, after later payments and returns.
    const double outstanding = outstandingBalance.value_or(receipt.total - receipt.amountPaid);
    // Sums of prices leave float dust: a sale counts as paid within half a cent,
    // as a settled credit sale does.
    if (outstanding > 0.005) column.add(summaryRow(QStringLiteral("Outstanding balance"), outstanding, true));
    column.add(summaryRow(QStringLiteral("Change"), receipt.change));
    column.gap(2);
    column.rule();
    // An empty footer message still takes one line of height.
    column.add(textBlock(face, receipt.footerMessage, 9, false, Align::center, columns.content));
}

}  // namespace

// Only measures and places, without painting, so the height of the result can decide the page
// size.
ReceiptLayout ReceiptPrinter::layoutReceipt(const PageFormat& pageFormat, const ReceiptData& receipt,
                                             const ReceiptTypeface& face, std::optional<double> outstandingBalance) {
    ReceiptColumns columns;
    columns.content = pageFormat.width - pageFormat.marginLeft - pageFormat.marginRight - kGutter;
    // The shares add up to 0.92, so the table ends before the right edge of the content, while
    // rules, details and the footer use the full width.
    columns.item = columns.content * 0.40;
    columns.qty = columns.content * 0.09;
    columns.price = columns.content * 0.19;
    columns.total = columns.content * 0.24;
    Column column(columns.content);
    addReceiptDetails(column, face, receipt, columns.content);
    // Without items the header row is left out as well.
    if (!receipt.items.isEmpty()) addItemTable(column, face, receipt, columns);
    addDiscountLines(column, face, receipt, columns.content);
    addTotals(column, face, receipt, columns, outstandingBalance);
    return column.layout();
}

// Returns the PDF's bytes with the page format actually used, whose height is the measured one.
// Throws StateError when no usable height results or the PDF cannot be started.
ReceiptPrinter::ReceiptDocument ReceiptPrinter::buildReceiptDocument(const PageFormat& pageFormat,
                                                                      const ReceiptData& receipt,
                                                                      const QString& fontFile,
                                                                      std::optional<double> outstandingBalance) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The writer sends its output through this buffer into bytes, so the buffer has to be open
    // before painting begins.
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // One device unit per point.
    writer.setResolution(72);
    writer.setCreator(QStringLiteral("Quorvel POS"));
    writer.setTitle(jobNameOf(receipt));
    // The face measures on the writer, so the resolution must be set before this and the writer
    // must outlive the face.
    const ReceiptTypeface face{loadFont(fontFile), &writer};

    // Measured before the page exists: the page is as long as its content.
    const ReceiptLayout content = layoutReceipt(pageFormat, receipt, face, outstandingBalance);
    // On the 80 mm format a content height of 300 gives 300 + 2 * 11.34, about 322.7 points.
    const double receiptHeight = pageFormat.marginTop + content.height + pageFormat.marginBottom;
    // The finite check is needed on its own, because a height that is not a number would pass a
    // plain comparison with zero.
    if (!std::isfinite(receiptHeight) || receiptHeight <= 0)
        throw rt::StateError(QStringLiteral("The receipt layout measured no receiptHeight"));

    // Has to come before painter.begin, which starts the first page; a later change of layout
    // would not resize that page.
    writer.setPageLayout(pageLayoutOf(pageFormat.width, receiptHeight));
    QPainter painter;
    if (!painter.begin(&writer)) throw rt::StateError(QStringLiteral("Unable to write the receipt PDF"));
    painter.setRenderHint(QPainter::Antialiasing);
    // Layout positions start at zero, so this moves them inside the margins.
    painter.translate(pageFormat.marginLeft, pageFormat.marginTop);
    drawLayout(painter, face, content);
    // Ending the painter makes the writer finish the PDF. Only after that are the bytes complete
    // and ready to be returned.
    painter.end();
    buffer.close();
    return ReceiptDocument{bytes, pageFormat.withHeight(receiptHeight)};
}

// Looks first for a printer whose name or address equals the query, then for one that contains it,
// ignoring case. Nothing is returned when no available printer matches. The service is passed as a
// shared pointer, which keeps it alive while the listing is awaited.
QCoro::Task<std::optional<printing::Printer>> ReceiptPrinter::findPrinter(
    std::shared_ptr<printing::PrintingService> service, QString name) {
    const QString query = name.trimmed().toLower();
    // Every text contains the empty one, so a blank name would otherwise match the first available
    // printer in the second pass.
    if (query.isEmpty()) co_return std::nullopt;
    auto listing = service->listPrinters();
    const QList<printing::Printer> printers = co_await std::move(listing);
    // A full pass for exact matches comes first so that list order cannot spoil them: for the name
    // "till", a printer "Till" wins even when "Till 2" is listed before it.
    for (const printing::Printer& p : printers) {
        if (p.isAvailable && (p.name.toLower() == query || p.url.toLower() == query)) {
            std::optional<printing::Printer> found = p;
            co_return found;
        }
    }
    // Among partial matches the first available printer in the service's order is taken.
    for (const printing::Printer& p : printers) {
        if (p.isAvailable && (p.name.toLower().contains(query) || p.url.toLower().contains(query))) {
            std::optional<printing::Printer> found = p;
            co_return found;
        }
    }
    co_return std::nullopt;
}

QCoro::Task<bool> ReceiptPrinter::systemPrintingAvailable(std::shared_ptr<printing::PrintingService> service) {
    auto asking = service->canPrint();
    const bool available = co_await std::move(asking);
    co_return available;
}

// Finishes normally only when the service accepted the job; a refusal or a printer that is not
// found ends in a StateError. The arguments are taken by value because they must last across the
// awaits.
QCoro::Task<> ReceiptPrinter::printReceipt(std::shared_ptr<printing::PrintingService> service, ReceiptData receipt,
                                           QString printerName, bool useSystemDialog, QString fontFile,
                                           std::optional<double> outstandingBalance,
                                           std::function<void()> onDialogShown) {
    // Built before any dialog or printer lookup, so a receipt that cannot be laid out fails first.
    // Direct printing sends these bytes, while the dialog path uses only the format, as its
    // starting page.
    const ReceiptDocument document = buildReceiptDocument(thermal80mm(), receipt, fontFile, outstandingBalance);
    const QString jobName = jobNameOf(receipt);
    if (useSystemDialog) {
        // The dialog may settle on another page; the receipt is built again for it.
        printing::PrintingService::LayoutCallback onLayout = [receipt, fontFile, outstandingBalance](PageFormat format) {
            // The callback holds its own copies of the receipt and settings. Each call measures
            // again, so a wider page changes both the line breaks and the length of the receipt.
            return buildBytes(format, receipt, fontFile, outstandingBalance);
        };
        const printing::PrintJobOptions options{true, true, false, printing::OutputType::generic};
        auto printing =
            service->layoutPdf(std::move(onLayout), jobName, document.format, options, std::move(onDialogShown));
        const bool accepted = co_await std::move(printing);
        if (!accepted) throw rt::StateError(QStringLiteral("The system print dialog did not accept the job."));
        co_return;
    }
    // The printer is looked up anew for each job, so its availability is judged at the time of
    // printing.
    auto lookup = findPrinter(service, printerName);
    const std::optional<printing::Printer> printer = co_await std::move(lookup);
    // A blank printer name ends here too, as findPrinter returns nothing for it.
    if (!printer) throw rt::StateError(QStringLiteral("The configured printer is not installed or available."));
    const printing::PrintJobOptions options{true, false, false, printing::OutputType::generic};
    auto printing = service->directPrintPdf(*printer, document.bytes, jobName, document.format, options);
    const bool accepted = co_await std::move(printing);
    if (!accepted) throw rt::StateError(QStringLiteral("The printer rejected the receipt job."));
}

}  // namespace quorvel_app::pos
