#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

// Reading .xlsx workbooks (sheet names in workbook order, cell values).
// Files come from users: every size is bounded and any damage ends in
// rt::FormatException with a readable message, never in a crash.
namespace spreadsheet {

// One cell as read. Numbers that are whole (and exactly representable) read
// as `integer`; other numbers as `number`. A number formatted as a date or
// time reads as `date`, with its serial number and an ISO-8601 text.
struct Cell {
    enum class Kind { empty, boolean, text, number, integer, formula, date, error };

    Kind kind = Kind::empty;
    QString text{};         // text; formula source (without "="); date in ISO-8601; error code ("#N/A")
    double number = 0.0;    // number; date serial; a formula's cached numeric result
    qint64 integer = 0;     // integer
    bool boolean = false;   // boolean
    QString cachedValue{};  // a formula's last result as stored, when any

    bool isEmpty() const { return kind == Kind::empty; }
};

// One row: its non-empty cells only, in column order, so a cell far to the
// right costs what one cell costs.
struct Row {
    QList<std::pair<int, Cell>> cells;  // (0-based column, cell)

    bool isEmpty() const { return cells.isEmpty(); }
    // The cell in that column; nullptr when it is empty.
    const Cell* cell(int columnIndex) const;
};

struct Sheet {
    QString name;
    // rows[0] is row 1. Missing rows are empty; the list ends at the last row
    // that holds a non-empty cell.
    QList<Row> rows;

    // The cell; nullptr when it is empty.
    const Cell* cell(int rowIndex, int columnIndex) const;
};

struct Workbook {
    QList<Sheet> sheets;  // in workbook order

    const Sheet* sheet(const QString& name) const;  // exact name
};

// Bounds against zip bombs and runaway files.
struct ReadLimits {
    qint64 maxEntryBytes = 64LL * 1024 * 1024;   // one uncompressed part
    qint64 maxTotalBytes = 256LL * 1024 * 1024;  // all parts read, uncompressed
    qint64 maxEntries = 10000;                   // entries in the zip directory
    int maxSheets = 256;
    int maxRows = kDefaultMaxRows;               // per sheet, by row number
    int maxColumns = 16384;                      // Excel's own bound
    qint64 maxCells = 5'000'000;                 // all sheets: every non-empty cell, and every row up to the last
    qint64 maxCellCharacters = 32767;            // one cell's text: Excel's own bound

    static constexpr int kDefaultMaxRows = 1048576;
};

// Decodes .xlsx bytes. Throws rt::FormatException when the bytes are not a
// readable workbook or exceed `limits`.
Workbook readWorkbook(const QByteArray& bytes, const ReadLimits& limits = {});

// 0-based column of a cell reference's letters ("A1" -> 0, "AB7" -> 27); none when malformed.
std::optional<int> columnOfReference(const QString& reference);

}  // namespace spreadsheet
