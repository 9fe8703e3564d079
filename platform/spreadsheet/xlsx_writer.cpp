/*
 * Collects cell values, styles and column widths per sheet in sorted maps, then turns them into
 * .xlsx bytes through libxlsxwriter. The setters pass a bounds check before they store anything,
 * so encoding can rely on valid row and column numbers. Encoding does not change the collected
 * data: it walks the sheets in list order, writes a workbook into a temporary folder, closes it
 * and reads the file back. Bad positions throw, while failures during encoding are logged and end
 * in an empty optional.
 */
#include "platform/spreadsheet/xlsx_writer.h"

#include "platform/runtime/errors.h"
#include "platform/runtime/logger.h"
#include "platform/spreadsheet/spreadsheet_libraries.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>

namespace spreadsheet {

namespace {

// Valid indexes run from 0 to the limit minus one: row 1048575 passes, rows -1 and 1048576 throw.
// The casts to the library's row and column types in encode() depend on this range.
void checkBounds(int row, int column) {
    if (row < 0 || row >= kMaxRows || column < 0 || column >= kMaxColumns)
        throw rt::StateError(QStringLiteral("Cell (%1, %2) lies outside the sheet.").arg(row).arg(column));
}

// One libxlsxwriter format per distinct style; the workbook frees them on close.
class FormatCache {
public:
    FormatCache(const libraries::Xlsxwriter& lxw, lxw_workbook* workbook) : _lxw(lxw), _workbook(workbook) {}

    // Returns the same format pointer for equal styles, found by a linear search over the styles
    // seen so far. A plain style gives nullptr, which libxlsxwriter takes as "no format". The
    // pointers belong to one workbook, so a cache must not be used after that workbook is closed.
    lxw_format* formatOf(const CellStyle& style) {
        if (style.isPlain()) return nullptr;
        for (const auto& [known, format] : _formats)
            if (known == style) return format;
        lxw_format* format = _lxw.workbook_add_format(_workbook);
        if (format == nullptr) return nullptr;
        if (style.bold) _lxw.format_set_bold(format);
        // The mask keeps the low 24 bits, so 0xFF112233 is passed on as 0x112233.
        if (style.fontColor) _lxw.format_set_font_color(format, static_cast<lxw_color_t>(*style.fontColor & 0xFFFFFF));
        if (style.fillColor) {
            _lxw.format_set_pattern(format, LXW_PATTERN_SOLID);
            _lxw.format_set_bg_color(format, static_cast<lxw_color_t>(*style.fillColor & 0xFFFFFF));
        }
        if (!style.numberFormat.isEmpty()) {
            const QByteArray code = style.numberFormat.toUtf8();
            _lxw.format_set_num_format(format, code.constData());  // copied by the library
        }
        _formats.append({style, format});
        return format;
    }

private:
    const libraries::Xlsxwriter& _lxw;
    lxw_workbook* _workbook;
    QList<std::pair<CellStyle, lxw_format*>> _formats;
};

QString errorText(const libraries::Xlsxwriter& lxw, lxw_error error) { return QString::fromUtf8(lxw.lxw_strerror(error)); }

}  // namespace

void WorksheetWriter::put(int row, int column, CellEntry entry) {
    // The check comes first because _rows[row] creates the row: a rejected column would otherwise
    // leave an empty row behind and raise rowCount().
    checkBounds(row, column);
    // Writing to an occupied position replaces both the value and the style.
    _rows[row].insert(column, std::move(entry));
}

void WorksheetWriter::setText(int row, int column, const QString& text, const CellStyle& style) {
    put(row, column, CellEntry{text, style});
}

void WorksheetWriter::setNumber(int row, int column, double number, const CellStyle& style) {
    put(row, column, CellEntry{number, style});
}

void WorksheetWriter::setBool(int row, int column, bool value, const CellStyle& style) {
    put(row, column, CellEntry{value, style});
}

void WorksheetWriter::setColumnWidth(int column, double width) {
    checkBounds(0, column);
    _widths.insert(column, width);
}

void WorksheetWriter::appendRow(const QStringList& texts, const CellStyle& style) {
    // Read once before the loop, because the first stored cell already raises rowCount(). If the
    // last cell is in row 4, all texts go to row 5. An empty list stores nothing, so the next call
    // gets the same row.
    const int row = rowCount();
    for (int column = 0; column < texts.size(); ++column) setText(row, column, texts[column], style);
}

const CellEntry* WorksheetWriter::cell(int row, int column) const {
    // constFind looks up without inserting, so asking for a missing cell creates no row. The
    // returned pointer refers to the stored entry and should not be kept across changes to the
    // sheet.
    const auto rowIt = _rows.constFind(row);
    if (rowIt == _rows.cend()) return nullptr;
    const auto cellIt = rowIt->constFind(column);
    return cellIt == rowIt->cend() ? nullptr : &*cellIt;
}

WorkbookWriter::WorkbookWriter() { _sheets.append(WorksheetWriter(QStringLiteral("Sheet1"))); }

QStringList WorkbookWriter::sheetNames() const {
    QStringList names;
    for (const WorksheetWriter& sheet : _sheets) names.append(sheet.name());
    return names;
}

bool WorkbookWriter::hasSheet(const QString& name) const { return sheetNames().contains(name); }

// Names are compared exactly, including case. The reference points into the list, and adding
// another sheet may move the elements, so fetch it again after that.
WorksheetWriter& WorkbookWriter::sheet(const QString& name) {
    for (WorksheetWriter& sheet : _sheets)
        if (sheet.name() == name) return sheet;
    _sheets.append(WorksheetWriter(name));
    return _sheets.last();
}

bool WorkbookWriter::renameSheet(const QString& from, const QString& to) {
    // Checking the target first keeps names unique, which the lookup by name in sheet() relies on.
    if (from == to || hasSheet(to)) return false;
    for (WorksheetWriter& sheet : _sheets) {
        if (sheet.name() == from) {
            sheet._name = to;
            return true;
        }
    }
    return false;
}

QString WorkbookWriter::defaultSheet() const {
    // The default is held as an index, so renaming that sheet needs no update here.
    return _defaultSheet < _sheets.size() ? _sheets[_defaultSheet].name() : QString();
}

std::optional<QByteArray> WorkbookWriter::encode() const {
    // This libxlsxwriter has no memory output: it writes a file, which we read back.
    QTemporaryDir folder;
    if (!folder.isValid()) {
        rt::logDebug(QStringLiteral("Failed to encode workbook: no temporary folder"));
        return std::nullopt;
    }
    // Both byte arrays are named locals because the library receives raw pointers into them; they
    // must live until the workbook is closed.
    const QByteArray path = QFile::encodeName(folder.filePath(QStringLiteral("workbook.xlsx")));
    const QByteArray tmpdir = QFile::encodeName(folder.path());
    const libraries::Xlsxwriter* loaded = nullptr;
    // The library is loaded before a workbook exists, so this early return has nothing to free.
    try {
        loaded = &libraries::xlsxwriter();
    } catch (const rt::StateError& error) {
        rt::logDebug(QStringLiteral("Failed to encode workbook: ") + error.message());
        return std::nullopt;
    }
    const libraries::Xlsxwriter& lxw = *loaded;
    lxw_workbook_options options{};
    options.constant_memory = LXW_FALSE;
    options.tmpdir = const_cast<char*>(tmpdir.constData());
    lxw_workbook* workbook = lxw.workbook_new_opt(path.constData(), &options);
    if (workbook == nullptr) {
        rt::logDebug(QStringLiteral("Failed to encode workbook: the writer could not start"));
        return std::nullopt;
    }

    QString failure;
    // Keeps only the first failure, so a later error cannot hide the cause.
    auto check = [&failure, &lxw](lxw_error error, const QString& what) {
        if (error != LXW_NO_ERROR && failure.isEmpty()) failure = what + QStringLiteral(": ") + errorText(lxw, error);
    };
    FormatCache formats(lxw, workbook);
    for (int index = 0; index < _sheets.size() && failure.isEmpty(); ++index) {
        const WorksheetWriter& sheet = _sheets[index];
        const QByteArray name = sheet.name().toUtf8();
        // Validated against the workbook as built so far, before the sheet is added.
        const lxw_error nameCheck = lxw.workbook_validate_sheet_name(workbook, name.constData());
        if (nameCheck != LXW_NO_ERROR) {
            check(nameCheck, QStringLiteral("sheet name \"%1\"").arg(sheet.name()));
            break;
        }
        lxw_worksheet* worksheet = lxw.workbook_add_worksheet(workbook, name.constData());
        if (worksheet == nullptr) {
            failure = QStringLiteral("sheet \"%1\" could not be added").arg(sheet.name());
            break;
        }
        if (index == _defaultSheet) lxw.worksheet_activate(worksheet);
        for (auto width = sheet.columnWidths().cbegin(); width != sheet.columnWidths().cend(); ++width) {
            const auto column = static_cast<lxw_col_t>(width.key());
            check(lxw.worksheet_set_column(worksheet, column, column, width.value(), nullptr),
                  QStringLiteral("column width"));
        }
        for (auto row = sheet.rows().cbegin(); row != sheet.rows().cend() && failure.isEmpty(); ++row) {
            for (auto cell = row->cbegin(); cell != row->cend(); ++cell) {
                const auto r = static_cast<lxw_row_t>(row.key());
                const auto c = static_cast<lxw_col_t>(cell.key());
                lxw_format* format = formats.formatOf(cell->style);
                lxw_error error = LXW_NO_ERROR;
                if (const auto* text = std::get_if<QString>(&cell->value)) {
                    const QByteArray utf8 = text->toUtf8();
                    error = lxw.worksheet_write_string(worksheet, r, c, utf8.constData(), format);
                } else if (const auto* number = std::get_if<double>(&cell->value)) {
                    // A spreadsheet number cannot be NaN or infinite, so one such value fails the
                    // whole encoding. The break leaves only the cell loop; the non-empty failure
                    // text then stops the row and sheet loops.
                    if (!std::isfinite(*number)) {
                        failure = QStringLiteral("a number that is not finite");
                        break;
                    }
                    error = lxw.worksheet_write_number(worksheet, r, c, *number, format);
                } else {
                    error = lxw.worksheet_write_boolean(worksheet, r, c, std::get<bool>(cell->value) ? 1 : 0, format);
                }
                check(error, QStringLiteral("cell of sheet \"%1\"").arg(sheet.name()));
                if (!failure.isEmpty()) break;
            }
        }
    }
    // Closing writes the file and frees the workbook, also after a failure.
    const lxw_error closed = lxw.workbook_close(workbook);
    // The result of closing counts only when nothing failed earlier. From here on, the worksheet
    // and format pointers are dangling.
    if (failure.isEmpty()) check(closed, QStringLiteral("write"));
    if (!failure.isEmpty()) {
        rt::logDebug(QStringLiteral("Failed to encode workbook: ") + failure);
        return std::nullopt;
    }
    // The file must be read before this function returns, since the QTemporaryDir destructor
    // removes the folder with its contents.
    QFile file(QFile::decodeName(path));
    if (!file.open(QIODevice::ReadOnly)) {
        rt::logDebug(QStringLiteral("Failed to encode workbook: ") + file.errorString());
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    if (bytes.isEmpty()) return std::nullopt;
    return bytes;
}

}  // namespace spreadsheet
