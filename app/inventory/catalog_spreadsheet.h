#pragma once

#include "app/model/text_bounds.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace spreadsheet {
struct Cell;
}

namespace quorvel_app::inventory {

// One non-blank data row of a catalogue workbook as read.
struct CatalogSpreadsheetRow {
    int rowNumber = 0;               // the sheet's row number from 1: the first data row is 2
    QMap<QString, QString> values;   // header name -> cell text ("" past the row's end)
    QStringList errors;              // the reader's findings, in the order found

    friend bool operator==(const CatalogSpreadsheetRow&, const CatalogSpreadsheetRow&) = default;
};

// The catalogue workbook: sheet "Products" (twelve columns, one product a row)
// and sheet "Guide". Only "Products" is read back, by column name.
class CatalogSpreadsheet {
public:
    static constexpr int kMaxSheetRows = 100000;
    // A row whose cell of one of the template's columns is longer (trimmed),
    // or whose number is larger, is rejected: no product holds such values,
    // and a stock that large would overflow the first count added to it.
    static constexpr qsizetype kMaxTextLength = kMaxFieldText;
    static constexpr double kMaxNumber = 1e12;

    // The template's .xlsx bytes. Throws rt::StateError "Unable to create the
    // Excel template." when the writer yields nothing.
    static QByteArray createTemplate();

    // The non-blank data rows of the product sheet. Throws rt::FormatException
    // for a workbook without sheets, an empty product sheet, a missing "name"
    // column, and with the reader's own message for anything that is not a
    // readable workbook (or has more than kMaxSheetRows rows).
    static QList<CatalogSpreadsheetRow> read(const QByteArray& bytes);

    // The column names of the template, in order.
    static const QStringList& columns();

private:
    // Each adds at most one message to `errors`, naming the column by its
    // title as the workbook writes it.
    static void _validateNumber(const QMap<QString, QString>& values, const QString& column, const QString& title,
                                QStringList& errors);
    static void _validateWholeNumber(const QMap<QString, QString>& values, const QString& column, const QString& title,
                                     QStringList& errors);
    static QString _cellText(const spreadsheet::Cell* cell);
};

// Numbers of the catalogue workbook: commas are thousands separators and are
// dropped; anything else that is not a finite number gives none.
namespace catalog_numbers {
std::optional<double> decimal(const QString& text);
std::optional<qint64> whole(const QString& text);
}  // namespace catalog_numbers

}  // namespace quorvel_app::inventory
