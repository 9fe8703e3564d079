#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

// Writing .xlsx workbooks. The workbook is built in memory (sheets can be
// renamed and reordered freely) and encoded with libxlsxwriter in one go.
namespace spreadsheet {

// Excel's own bounds of a sheet.
inline constexpr int kMaxRows = 1048576;
inline constexpr int kMaxColumns = 16384;

// The look of a cell. Colours are 0xRRGGBB; a fill is solid.
struct CellStyle {
    bool bold = false;
    std::optional<quint32> fontColor{};
    std::optional<quint32> fillColor{};
    QString numberFormat{};  // Excel format code ("0.00", "yyyy-mm-dd"); empty: General

    bool isPlain() const { return !bold && !fontColor && !fillColor && numberFormat.isEmpty(); }
    friend bool operator==(const CellStyle&, const CellStyle&) = default;
};

// One written cell: text, a number or a boolean, with its style.
struct CellEntry {
    std::variant<QString, double, bool> value;
    CellStyle style{};
};

// One sheet of a workbook being written. Rows and columns count from 0.
class WorksheetWriter {
public:
    explicit WorksheetWriter(QString name) : _name(std::move(name)) {}

    const QString& name() const { return _name; }

    // Cells outside the sheet's bounds throw rt::StateError.
    void setText(int row, int column, const QString& text, const CellStyle& style = {});
    void setNumber(int row, int column, double number, const CellStyle& style = {});
    void setBool(int row, int column, bool value, const CellStyle& style = {});
    void setColumnWidth(int column, double width);
    // Text cells in the row after the last row that holds a cell (row 0 on an empty sheet).
    void appendRow(const QStringList& texts, const CellStyle& style = {});

    // The number of rows up to the last one that holds a cell.
    int rowCount() const { return _rows.isEmpty() ? 0 : _rows.lastKey() + 1; }
    const CellEntry* cell(int row, int column) const;
    const QMap<int, QMap<int, CellEntry>>& rows() const { return _rows; }
    const QMap<int, double>& columnWidths() const { return _widths; }

private:
    friend class WorkbookWriter;
    void put(int row, int column, CellEntry entry);

    QString _name;
    QMap<int, QMap<int, CellEntry>> _rows;
    QMap<int, double> _widths;
};

// A workbook being written. It starts with one sheet, "Sheet1", which is the
// default (active) sheet; the default follows that sheet through renames.
class WorkbookWriter {
public:
    WorkbookWriter();

    QStringList sheetNames() const;
    bool hasSheet(const QString& name) const;
    // The sheet of that name, added at the end when missing.
    WorksheetWriter& sheet(const QString& name);
    // Renames `from` to `to`; false (and nothing changes) when `from` is missing
    // or `to` is taken.
    bool renameSheet(const QString& from, const QString& to);
    QString defaultSheet() const;

    // The .xlsx bytes; none when the writer fails (an invalid sheet name, a text
    // longer than a cell holds, a file error). The reason goes to the debug log.
    std::optional<QByteArray> encode() const;

private:
    QList<WorksheetWriter> _sheets;
    int _defaultSheet = 0;
};

}  // namespace spreadsheet
