/*
 * Builds the import template for products and reads a filled workbook back as rows of text keyed
 * by column name. Both directions rest on one list of column names: the template writes it as its
 * header row, and the reader matches headers against it after lower-casing and renaming the older
 * ones. Reading converts nothing for the caller: cells become text, the number checks parse that
 * text only to judge it, and findings are collected in each row's errors. Exceptions are kept for
 * a workbook that cannot be used at all.
 */
#include "app/inventory/catalog_spreadsheet.h"

#include "platform/runtime/errors.h"
#include "platform/spreadsheet/xlsx_reader.h"
#include "platform/spreadsheet/xlsx_writer.h"

#include <QHash>
#include <QLocale>
#include <QRegularExpression>

#include <cmath>

namespace quorvel_app::inventory {

namespace {

const QString kProductsSheet = QStringLiteral("Products");
const QString kGuideSheet = QStringLiteral("Guide");

// The guide defaults and the example row are matched to this list by position, so a column added,
// removed or moved here needs the same change in both. The first entry is also the one the guide
// marks as required.
const QStringList kColumns{
    QStringLiteral("name"),         QStringLiteral("sku"),           QStringLiteral("category"),
    QStringLiteral("purchase_price"), QStringLiteral("retail_price"), QStringLiteral("wholesale_price"),
    QStringLiteral("stock_quantity"), QStringLiteral("barcode"),     QStringLiteral("description"),
    QStringLiteral("restock_threshold"), QStringLiteral("supplier"), QStringLiteral("tags"),
};

// "Blank value/default" of the guide, one per column above.
const QStringList kGuideDefaults{
    QStringLiteral("Row is rejected"), QStringLiteral("Generated automatically"), QStringLiteral("Uncategorized"),
    QStringLiteral("0.00"),            QStringLiteral("0.00"),                    QStringLiteral("Uses retail price"),
    QStringLiteral("0"),               QStringLiteral("Empty"),                   QStringLiteral("Empty"),
    QStringLiteral("10"),              QStringLiteral("Unassigned"),              QStringLiteral("Empty"),
};

// The two empty texts stand under sku and wholesale_price, showing columns that may be left blank.
const QStringList kExampleRow{
    QStringLiteral("Arabica Coffee 500g"), QString(),
    QStringLiteral("Beverages"),           QStringLiteral("8.50"),
    QStringLiteral("12.99"),               QString(),
    QStringLiteral("40"),                  QStringLiteral("0123456789012"),
    QStringLiteral("Medium-roast coffee"), QStringLiteral("10"),
    QStringLiteral("Acme Wholesale"),      QStringLiteral("coffee, arabica, 500g"),
};

// Older workbooks name the price columns after the product fields.
QString canonicalHeader(const QString& header) {
    // The comparison is by exact case, so the caller lower-cases the header first. A sheet with
    // both "cost_price" and "purchase_price" ends up with one entry for the two.
    if (header == QLatin1String("cost_price")) return QStringLiteral("purchase_price");
    if (header == QLatin1String("selling_price")) return QStringLiteral("retail_price");
    if (header == QLatin1String("bulk_selling_price")) return QStringLiteral("wholesale_price");
    return header;
}

// Commas go wherever they stand: "1,250.5" becomes "1250.5" and "12,50" becomes "1250". A comma is
// never taken as a decimal point.
QString withoutCommas(const QString& text) { return QString(text).remove(QLatin1Char(',')); }

// After a column's title; the bound is CatalogSpreadsheet::kMaxNumber.
const QString kTooLarge = QStringLiteral(" must not be above 1,000,000,000,000.");

}  // namespace

namespace catalog_numbers {

std::optional<double> decimal(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral(R"(^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$)"));
    const QString cleaned = withoutCommas(text.trimmed());
    if (!pattern.match(cleaned).hasMatch()) return std::nullopt;
    bool ok = false;
    const double value = cleaned.toDouble(&ok);
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

// Digits with an optional sign only, so "1,200" gives 1200 but "12.0" and "1e3" give none. A
// number beyond the range of qint64 fails the conversion and gives none too, instead of wrapping.
std::optional<qint64> whole(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral(R"(^[+-]?\d+$)"));
    const QString cleaned = withoutCommas(text.trimmed());
    if (!pattern.match(cleaned).hasMatch()) return std::nullopt;
    bool ok = false;
    const qint64 value = cleaned.toLongLong(&ok);
    if (!ok) return std::nullopt;
    return value;
}

}  // namespace catalog_numbers

const QStringList& CatalogSpreadsheet::columns() { return kColumns; }

QByteArray CatalogSpreadsheet::createTemplate() {
    spreadsheet::WorkbookWriter workbook;
    // A sheet the writer already has under its default name becomes the product sheet, so that it
    // does not stay behind as an extra one.
    if (workbook.hasSheet(QStringLiteral("Sheet1")) && !workbook.hasSheet(kProductsSheet))
        workbook.renameSheet(QStringLiteral("Sheet1"), kProductsSheet);
    spreadsheet::WorksheetWriter& products = workbook.sheet(kProductsSheet);
    const spreadsheet::CellStyle header{.bold = true, .fontColor = 0xFFFFFF, .fillColor = 0x2563EB};
    const int descriptionColumn = static_cast<int>(kColumns.indexOf(QStringLiteral("description")));
    // The header must be row 0, since read() takes the first row for the column names. It is set
    // cell by cell to carry the style; the example row is appended plain.
    for (int column = 0; column < kColumns.size(); ++column) {
        products.setText(0, column, kColumns[column], header);
        products.setColumnWidth(column, column == descriptionColumn ? 30 : 18);
    }
    products.appendRow(kExampleRow);

    spreadsheet::WorksheetWriter& guide = workbook.sheet(kGuideSheet);
    guide.appendRow({QStringLiteral("Column"), QStringLiteral("Required"), QStringLiteral("Blank value/default")});
    // Only column 0, the name, is required, in line with read(), which reports an error for a
    // missing name but lets the other columns be blank.
    for (int column = 0; column < kColumns.size(); ++column)
        guide.appendRow({kColumns[column], column == 0 ? QStringLiteral("Yes") : QStringLiteral("No"), kGuideDefaults[column]});
    guide.setColumnWidth(0, 22);
    guide.setColumnWidth(1, 12);
    guide.setColumnWidth(2, 32);

    // Empty output counts as a failure as well, so a caller never gets zero bytes to save as a
    // workbook.
    const std::optional<QByteArray> bytes = workbook.encode();
    if (!bytes || bytes->isEmpty()) throw rt::StateError(QStringLiteral("Unable to create the Excel template."));
    return *bytes;
}

QList<CatalogSpreadsheetRow> CatalogSpreadsheet::read(const QByteArray& bytes) {
    spreadsheet::ReadLimits limits;
    limits.maxRows = kMaxSheetRows;
    const spreadsheet::Workbook workbook = spreadsheet::readWorkbook(bytes, limits);
    if (workbook.sheets.isEmpty()) throw rt::FormatException(QStringLiteral("The workbook contains no worksheets."));
    const spreadsheet::Sheet* sheet = workbook.sheet(kProductsSheet);
    // A workbook whose product sheet has another name is still read, through its first sheet. The
    // pointer refers into `workbook`, which therefore has to live until the rows are built.
    if (sheet == nullptr) sheet = &workbook.sheets.first();
    if (sheet->rows.isEmpty()) throw rt::FormatException(QStringLiteral("The product worksheet is empty."));

    // Header name -> column, and the column's title as the sheet writes it
    // (for the row's messages); a later column of the same name wins.
    QHash<QString, int> headerMap;
    QHash<QString, QString> titles;
    // A column without a header text is left out of both maps, so its cells are neither returned
    // nor able to make a row count as filled. For a header "Cost_Price" the name is
    // "purchase_price" and the title stays "Cost_Price", which is what the messages then show.
    for (const auto& [column, cell] : sheet->rows.first().cells) {
        const QString title = _cellText(&cell).trimmed();
        const QString name = canonicalHeader(title.toLower());
        if (name.isEmpty()) continue;
        headerMap.insert(name, column);
        titles.insert(name, title);
    }
    if (!headerMap.contains(QStringLiteral("name")))
        throw rt::FormatException(QStringLiteral("The first row must contain a \"name\" column."));
    // Falls back to the column name, because the checks below ask for the title of columns the
    // sheet may not have.
    const auto title = [&titles](const QString& column) { return titles.value(column, column); };

    QList<CatalogSpreadsheetRow> rows;
    // Starts below the header. Blank rows are dropped but still counted: with sheet row 3 blank,
    // the results are numbered 2, 4 and so on, matching what the user sees in the workbook.
    for (int index = 1; index < sheet->rows.size(); ++index) {
        CatalogSpreadsheetRow row;
        row.rowNumber = index + 1;
        bool blank = true;
        // Goes over the sheet's own headers, not the template's, so unknown columns are returned
        // too and one filled cell among them keeps the row. The text is stored untrimmed; the
        // checks trim their own copies.
        for (auto column = headerMap.cbegin(); column != headerMap.cend(); ++column) {
            const QString text = _cellText(sheet->cell(index, column.value()));
            if (!text.trimmed().isEmpty()) blank = false;
            row.values.insert(column.key(), text);
        }
        if (blank) continue;
        if (row.values.value(QStringLiteral("name")).trimmed().isEmpty())
            row.errors.append(QStringLiteral("Product name is required."));
        // A column the sheet lacks reads as empty text here and passes, just like a blank cell.
        for (const char* column : {"purchase_price", "retail_price", "wholesale_price"})
            _validateNumber(row.values, QString::fromLatin1(column), title(QString::fromLatin1(column)), row.errors);
        for (const char* column : {"stock_quantity", "restock_threshold"})
            _validateWholeNumber(row.values, QString::fromLatin1(column), title(QString::fromLatin1(column)), row.errors);
        // Only the template's columns are measured; the length of extra ones is not limited. This
        // check is independent of those above, so one cell can earn two messages.
        for (const QString& column : kColumns)
            if (row.values.value(column).trimmed().size() > kMaxTextLength)
                row.errors.append(QStringLiteral("%1 is longer than %2 characters.").arg(title(column)).arg(kMaxTextLength));
        // Rows with errors are returned along with the good ones, so the caller has to look at
        // `errors` before using the values.
        rows.append(std::move(row));
    }
    return rows;
}

void CatalogSpreadsheet::_validateNumber(const QMap<QString, QString>& values, const QString& column,
                                         const QString& title, QStringList& errors) {
    // Blank passes, as the guide promises a default for it. "-5" parses but gets the first
    // message, as does "abc"; exactly 1e12 is accepted and only more than that is too large.
    const QString text = values.value(column).trimmed();
    if (text.isEmpty()) return;
    const std::optional<double> number = catalog_numbers::decimal(text);
    if (!number || *number < 0)
        errors.append(title + QStringLiteral(" must be a number of zero or greater."));
    else if (*number > kMaxNumber)
        errors.append(title + kTooLarge);
}

void CatalogSpreadsheet::_validateWholeNumber(const QMap<QString, QString>& values, const QString& column,
                                              const QString& title, QStringList& errors) {
    const QString text = values.value(column).trimmed();
    if (text.isEmpty()) return;
    // "1,000,000,000,001" is reported as too large, whereas a number too long for qint64 gives
    // none and gets the whole-number message. The cast to double below loses nothing near the
    // limit, since doubles hold whole numbers exactly far beyond 1e12.
    const std::optional<qint64> number = catalog_numbers::whole(text);
    if (!number || *number < 0)
        errors.append(title + QStringLiteral(" must be a whole number of zero or greater."));
    else if (static_cast<double>(*number) > kMaxNumber)
        errors.append(title + kTooLarge);
}

QString CatalogSpreadsheet::_cellText(const spreadsheet::Cell* cell) {
    if (cell == nullptr) return QString();
    using Kind = spreadsheet::Cell::Kind;
    // Integer and number cells differ on purpose in their text: 12 as an integer gives "12", as a
    // number "12.0", and catalog_numbers::whole() takes only the first.
    switch (cell->kind) {
    case Kind::empty:
        return QString();
    case Kind::boolean:
        return cell->boolean ? QStringLiteral("true") : QStringLiteral("false");
    case Kind::integer:
        return QString::number(cell->integer);
    case Kind::number: {
        const double value = cell->number;
        // Whole values are written out without an exponent up to 1e21. Larger ones, infinities and
        // fractions take the shortest text that reads back as the same double, so 0.1 stays "0.1".
        if (value == std::floor(value) && std::fabs(value) < 1e21) return QString::number(value, 'f', 0) + QStringLiteral(".0");
        return QString::number(value, 'g', QLocale::FloatingPointShortest);
    }
    // A formula's source, such as B2*2, is no number to the validators, so a price or stock cell
    // holding one is reported.
    case Kind::text:
    case Kind::formula:  // the formula's source, not its result
    case Kind::date:
    case Kind::error:
        return cell->text;
    }
    return QString();
}

}  // namespace quorvel_app::inventory
