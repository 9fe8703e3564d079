/*
 * Turns the bytes of an .xlsx workbook into sheets of typed cells. It opens the zip archive,
 * follows the package's relationships to the workbook part and from there to the shared texts, the
 * styles and the sheets. Shared texts and styles are read before the sheets, because cells refer
 * to both by index. Counts and sizes are held against ReadLimits while the data comes in, with one
 * cell count running over all sheets. A broken rule ends in fail, which throws rt::FormatException
 * with a message for the user.
 */
#include "platform/spreadsheet/xlsx_reader.h"

#include "platform/runtime/errors.h"
#include "platform/spreadsheet/spreadsheet_libraries.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QHash>
#include <QSet>
#include <QTime>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <new>
#include <memory>

namespace spreadsheet {

namespace {

// Never returns, so code after a failed check may rely on the condition it tested.
[[noreturn]] void fail(const QString& message) { throw rt::FormatException(message); }

// ---- zip ----------------------------------------------------------------

// The archive over the caller's bytes, which must outlive it.
class ZipArchive {
public:
    ZipArchive(const QByteArray& bytes, const ReadLimits& limits) : _zip(loadedLibzip()), _limits(limits) {
        if (bytes.isEmpty()) fail(QStringLiteral("The file is empty, not an .xlsx workbook."));
        zip_error_t error;
        _zip.zip_error_init(&error);
        // The 0 tells libzip not to free the buffer: the bytes stay the caller's.
        zip_source_t* source =
            _zip.zip_source_buffer_create(bytes.constData(), static_cast<zip_uint64_t>(bytes.size()), 0, &error);
        if (source == nullptr) {
            _zip.zip_error_fini(&error);
            fail(QStringLiteral("The file could not be opened as an .xlsx workbook."));
        }
        // On success the archive takes over the source; on failure it stays with us and has to be
        // freed here.
        _archive = _zip.zip_open_from_source(source, ZIP_RDONLY, &error);
        if (_archive == nullptr) {
            _zip.zip_source_free(source);
            _zip.zip_error_fini(&error);
            fail(QStringLiteral("The file is not an .xlsx workbook (it is not a zip archive)."));
        }
        _zip.zip_error_fini(&error);
        const zip_int64_t entries = _zip.zip_get_num_entries(_archive, 0);
        if (entries < 0 || entries > _limits.maxEntries)
            fail(QStringLiteral("The workbook holds too many parts (%1).").arg(entries));
    }
    ~ZipArchive() {
        // Discard closes the archive without writing; it was opened for reading, so there is
        // nothing to save.
        if (_archive != nullptr) _zip.zip_discard(_archive);
    }
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    bool contains(const QString& name) const { return locate(name) >= 0; }

    // The part's uncompressed bytes; none when the archive has no such part.
    std::optional<QByteArray> read(const QString& name) {
        const zip_int64_t index = locate(name);
        if (index < 0) return std::nullopt;
        zip_stat_t stat;
        // The bits in stat.valid tell which fields libzip filled in, so each field below is tested
        // together with its bit.
        _zip.zip_stat_init(&stat);
        if (_zip.zip_stat_index(_archive, static_cast<zip_uint64_t>(index), 0, &stat) != 0)
            fail(QStringLiteral("The workbook part \"%1\" cannot be read.").arg(name));
        if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE)
            fail(QStringLiteral("The workbook is encrypted."));
        // Refuses by the stated size before anything is unpacked; the loop below then measures
        // what really arrives.
        if ((stat.valid & ZIP_STAT_SIZE) && stat.size > static_cast<zip_uint64_t>(_limits.maxEntryBytes))
            fail(tooLarge(name));
        zip_file_t* file = _zip.zip_fopen_index(_archive, static_cast<zip_uint64_t>(index), 0);
        if (file == nullptr) fail(QStringLiteral("The workbook part \"%1\" cannot be read.").arg(name));
        // Closes the part on the way out, also when one of the checks below throws.
        const std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> closer(file, _zip.zip_fclose);
        // The stated size may lie: read in chunks and stop at the bounds.
        QByteArray data;
        constexpr qint64 kChunk = 64 * 1024;
        // Each pass grows the buffer by 64 KiB and cuts it back to what arrived, until a read
        // gives 0 bytes. If reads come filled, a part of 100,000 bytes takes three: 65,536, 34,464
        // and 0. The bound is checked after each chunk, so the buffer passes it by one chunk at
        // most.
        for (;;) {
            const qsizetype at = data.size();
            data.resize(at + kChunk);
            const zip_int64_t got = _zip.zip_fread(file, data.data() + at, kChunk);
            if (got < 0) fail(QStringLiteral("The workbook part \"%1\" is damaged.").arg(name));
            data.resize(at + got);
            if (data.size() > _limits.maxEntryBytes) fail(tooLarge(name));
            // Summed over the parts read from this archive, so many parts that each keep their own
            // bound still meet a common one. A part read twice counts twice.
            _totalRead += got;
            if (_totalRead > _limits.maxTotalBytes)
                fail(QStringLiteral("The workbook is too large to read once unpacked."));
            if (got == 0) break;
        }
        return data;
    }

private:
    // An exact match wins; only without one is a name taken that differs in case. Negative when
    // neither exists.
    zip_int64_t locate(const QString& name) const {
        const QByteArray utf8 = name.toUtf8();
        zip_int64_t index = _zip.zip_name_locate(_archive, utf8.constData(), 0);
        if (index < 0) index = _zip.zip_name_locate(_archive, utf8.constData(), ZIP_FL_NOCASE);
        return index;
    }
    static QString tooLarge(const QString& name) {
        return QStringLiteral("The workbook part \"%1\" is too large to read.").arg(name);
    }

    // libzip's functions; a library that cannot be loaded fails the read.
    static const libraries::Libzip& loadedLibzip() {
        // Turns the loader's StateError into the FormatException that a damaged file gives too.
        // This runs while _zip is initialised, before the archive is touched.
        try {
            return libraries::libzip();
        } catch (const rt::StateError& error) {
            fail(error.message());
        }
    }

    const libraries::Libzip& _zip;
    // Held by reference, so the limits must outlive the archive, as the bytes must.
    const ReadLimits& _limits;
    zip_t* _archive = nullptr;
    qint64 _totalRead = 0;
};

// ---- XML ----------------------------------------------------------------

// Stream reading of one part, refusing document type declarations (no
// workbook has them; they are how entity expansion attacks start).
class PartReader {
public:
    // The part's name serves the error messages alone.
    PartReader(const QByteArray& data, QString part) : _xml(data), _part(std::move(part)) {}

    // Advances to the next start element; false at the end of the part.
    bool nextStart() {
        // Visits start elements at whatever depth, in document order, so callers pick by name and
        // need not follow the nesting.
        while (!_xml.atEnd()) {
            const auto token = _xml.readNext();
            if (token == QXmlStreamReader::DTD) fail(damaged(QStringLiteral("it declares a document type")));
            if (token == QXmlStreamReader::StartElement) return true;
        }
        // The reader is also at its end after an error; check tells that apart from a complete
        // part.
        check();
        return false;
    }
    // Advances to the next start element inside the element named `parent`;
    // false when that element ends.
    bool nextChildOf(QStringView parent) {
        // Gives descendants, not just direct children: inside <si><r><t> it returns r first and
        // then t. A caller that wants to pass over an element's content must call skip or text.
        // The walk ends at the first end tag named like the parent, so the parent's name must not
        // occur again inside it.
        while (!_xml.atEnd()) {
            const auto token = _xml.readNext();
            if (token == QXmlStreamReader::DTD) fail(damaged(QStringLiteral("it declares a document type")));
            if (token == QXmlStreamReader::StartElement) return true;
            if (token == QXmlStreamReader::EndElement && _xml.name() == parent) return false;
        }
        check();
        return false;
    }
    QString text() {
        // Reads through the element's end tag, so the next nextChildOf goes on behind it. Text of
        // nested elements is joined in instead of raising an error.
        const QString value = _xml.readElementText(QXmlStreamReader::IncludeChildElements);
        check();
        return value;
    }
    void skip() {
        _xml.skipCurrentElement();
        check();
    }
    QStringView name() const { return _xml.name(); }
    // Compares names without their prefix, so "id" finds r:id. An absent attribute gives a null
    // string, which callers test with isEmpty, like an empty one.
    QString attribute(QStringView localName) const {
        // A const copy shares the reader's list; iterating a non-const one would copy it.
        const QXmlStreamAttributes attributes = _xml.attributes();
        for (const QXmlStreamAttribute& attribute : attributes)
            if (attribute.name() == localName) return attribute.value().toString();
        return QString();
    }
    QString damaged(const QString& why) const {
        return QStringLiteral("The workbook part \"%1\" is damaged: %2.").arg(_part, why);
    }
    // Must follow each walk that can stop on an error, as the stream reader reports errors by
    // state and does not throw. Both branches fail; they differ in the message.
    void check() const {
        if (_xml.hasError() && _xml.error() != QXmlStreamReader::PrematureEndOfDocumentError)
            fail(damaged(QStringLiteral("line %1: %2").arg(_xml.lineNumber()).arg(_xml.errorString())));
        if (_xml.error() == QXmlStreamReader::PrematureEndOfDocumentError)
            fail(damaged(QStringLiteral("it ends early")));
    }

private:
    QXmlStreamReader _xml;
    QString _part;
};

// ---- package structure --------------------------------------------------

struct Relationship {
    // The relationship's type as the file gives it, a URI of which callers compare the ending.
    QString type;
    QString target;  // resolved part name
};

QString resolveTarget(const QString& baseFolder, const QString& target) {
    // A leading slash means a path from the package's root: "/xl/styles.xml" becomes
    // "xl/styles.xml". Others start at the folder of the naming part: "worksheets/sheet1.xml"
    // under "xl/" becomes "xl/worksheets/sheet1.xml".
    QString path = target.startsWith(QLatin1Char('/')) ? target.mid(1) : baseFolder + target;
    // Folds inner "..", which zip names do not have. What climbs above the root keeps a leading
    // "../", and the loop takes it off: "xl/../../a.xml" becomes "../a.xml" and then "a.xml".
    path = QDir::cleanPath(path);
    while (path.startsWith(QLatin1String("../"))) path = path.mid(3);
    return path;
}

// Relationships of the part `partName` ("xl/workbook.xml" -> "xl/_rels/workbook.xml.rels").
QHash<QString, Relationship> readRelationships(ZipArchive& zip, const QString& partName) {
    // An empty part name stands for the package itself: folder and file stay empty, and the name
    // becomes "_rels/.rels".
    const qsizetype slash = partName.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash >= 0 ? partName.left(slash + 1) : QString();
    const QString file = slash >= 0 ? partName.mid(slash + 1) : partName;
    const QString relsName = folder + QStringLiteral("_rels/") + file + QStringLiteral(".rels");
    QHash<QString, Relationship> result;
    const std::optional<QByteArray> data = zip.read(relsName);
    // A part without relationships is no error; callers fall back or fail when they miss a target.
    if (!data) return result;
    PartReader xml(*data, relsName);
    while (xml.nextStart()) {
        if (xml.name() != u"Relationship") continue;
        // External targets, such as web links, lie outside the archive and must not be looked up
        // as parts.
        if (xml.attribute(u"TargetMode").compare(QLatin1String("External"), Qt::CaseInsensitive) == 0) continue;
        result.insert(xml.attribute(u"Id"),
                      Relationship{xml.attribute(u"Type"), resolveTarget(folder, xml.attribute(u"Target"))});
    }
    return result;
}

// Only the type's ending is compared, because the strict and the transitional form of the format
// use different URI prefixes before it. Empty when no relationship fits.
QString targetOfType(const QHash<QString, Relationship>& relationships, QStringView typeSuffix) {
    for (const Relationship& relationship : relationships)
        if (relationship.type.endsWith(typeSuffix)) return relationship.target;
    return QString();
}

struct SheetEntry {
    QString name;
    QString part;
};

struct WorkbookPart {
    QList<SheetEntry> sheets;
    // Whether day counts start at 1 January 1904 instead of in 1900.
    bool date1904 = false;
};

WorkbookPart readWorkbookPart(ZipArchive& zip, const QString& partName, const ReadLimits& limits) {
    const std::optional<QByteArray> data = zip.read(partName);
    // The one part that must exist; missing shared texts or styles just read as empty.
    if (!data) fail(QStringLiteral("The file is not an .xlsx workbook (it has no workbook part)."));
    const QHash<QString, Relationship> relationships = readRelationships(zip, partName);
    WorkbookPart result;
    PartReader xml(*data, partName);
    while (xml.nextStart()) {
        if (xml.name() == u"workbookPr") {
            const QString value = xml.attribute(u"date1904");
            result.date1904 = value == QLatin1String("1") || value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
        } else if (xml.name() == u"sheet") {
            // An unknown id gives a Relationship with empty fields: its empty type passes the next
            // test, and its empty target then fails with the sheet's name.
            const Relationship relationship = relationships.value(xml.attribute(u"id"));
            // Chart sheets and dialog sheets hold no cells.
            if (!relationship.type.isEmpty() && !relationship.type.endsWith(QLatin1String("/worksheet"))) continue;
            if (relationship.target.isEmpty())
                fail(QStringLiteral("The workbook names a sheet \"%1\" that it does not hold.").arg(xml.attribute(u"name")));
            // Stands after the skip above, so chart and dialog sheets don't count towards the
            // limit.
            if (result.sheets.size() >= limits.maxSheets)
                fail(QStringLiteral("The workbook has more than %1 sheets.").arg(limits.maxSheets));
            result.sheets.append(SheetEntry{xml.attribute(u"name"), relationship.target});
        }
    }
    return result;
}

QStringList readSharedStrings(ZipArchive& zip, const QString& partName, const ReadLimits& limits) {
    // Cells name a text by its position here, so an empty entry must be appended too: leaving it
    // out would shift those behind it.
    QStringList strings;
    if (partName.isEmpty()) return strings;
    const std::optional<QByteArray> data = zip.read(partName);
    if (!data) return strings;
    PartReader xml(*data, partName);
    while (xml.nextStart()) {
        if (xml.name() != u"si") continue;
        // Formatted text comes in runs, each with its own t: <r><t>Ab</t></r><r><t>c</t></r> joins
        // to "Abc". The r elements match neither branch, so the walk goes on into them.
        QString text;
        while (xml.nextChildOf(u"si")) {
            if (xml.name() == u"t")
                text += xml.text();
            else if (xml.name() == u"rPh")  // phonetic guide: not part of the text
                xml.skip();
        }
        if (text.size() > limits.maxCellCharacters)
            fail(QStringLiteral("The workbook holds a text of more than %1 characters, more than a cell can hold.")
                     .arg(limits.maxCellCharacters));
        // Each entry costs memory even when empty; no sheet can use more than it has cells.
        if (strings.size() >= limits.maxCells)
            fail(QStringLiteral("The workbook has more than %1 shared texts.").arg(limits.maxCells));
        strings.append(text);
    }
    return strings;
}

// ---- number formats -----------------------------------------------------

bool isBuiltInDateFormat(int id) {
    // Built-in formats come as a bare id without a format code, so dates are told by id. Both ends
    // of a range belong to it: 22 is a date format, 23 is not.
    return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58);
}

bool isDateFormatCode(const QString& code) {
    if (code.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0) return false;
    // Looks for a date or time letter outside literal text. "yyyy-mm-dd" is a date at its first
    // letter; "0.00" has none; in "0 "days"" the letters are quoted and don't count; "[Red]0" has
    // its bracket stepped over, while "[h]:mm" is a time at the bracket already.
    bool inQuotes = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        if (inQuotes) {
            if (c == QLatin1Char('"')) inQuotes = false;
            continue;
        }
        if (c == QLatin1Char('"')) {
            inQuotes = true;
        } else if (c == QLatin1Char('\\') || c == QLatin1Char('_') || c == QLatin1Char('*')) {
            ++i;  // the next character is literal
        } else if (c == QLatin1Char('[')) {
            const qsizetype end = code.indexOf(QLatin1Char(']'), i);
            if (end < 0) return false;
            const QString inside = code.mid(i + 1, end - i - 1).toLower();
            // Elapsed time ([h], [mm], [ss]) is a time; colours and conditions are not.
            if (!inside.isEmpty() && (inside[0] == QLatin1Char('h') || inside[0] == QLatin1Char('m') ||
                                      inside[0] == QLatin1Char('s')) &&
                inside.count(inside[0]) == inside.size())
                return true;
            // Lands on the closing bracket, and the loop's own step moves past it.
            i = end;
        } else {
            // The letter m may mean months or minutes; both count, so they need no telling apart.
            const QChar lower = c.toLower();
            if (lower == QLatin1Char('d') || lower == QLatin1Char('m') || lower == QLatin1Char('y') ||
                lower == QLatin1Char('h') || lower == QLatin1Char('s'))
                return true;
        }
    }
    return false;
}

// For each cell style index: whether its number format shows a date or time.
QList<bool> readDateStyles(ZipArchive& zip, const QString& partName) {
    QList<bool> dateStyles;
    if (partName.isEmpty()) return dateStyles;
    const std::optional<QByteArray> data = zip.read(partName);
    if (!data) return dateStyles;
    // Filled before it is needed, as the styles part lists its number formats ahead of cellXfs.
    QHash<int, QString> customFormats;
    PartReader xml(*data, partName);
    while (xml.nextStart()) {
        if (xml.name() == u"numFmt") {
            customFormats.insert(xml.attribute(u"numFmtId").toInt(), xml.attribute(u"formatCode"));
        } else if (xml.name() == u"cellXfs") {
            // A cell's style index counts the xf elements of this list. The part has other lists
            // with xf elements, which would shift the positions if they were read as well.
            while (xml.nextChildOf(u"cellXfs")) {
                if (xml.name() != u"xf") continue;
                const int id = xml.attribute(u"numFmtId").toInt();
                const auto custom = customFormats.constFind(id);
                // A code given in the file goes before the built-in meaning of the same id.
                // Exactly one entry is appended per xf, to keep positions equal to style indexes.
                dateStyles.append(custom != customFormats.cend() ? isDateFormatCode(*custom) : isBuiltInDateFormat(id));
                xml.skip();
            }
        }
    }
    return dateStyles;
}

// ---- cells --------------------------------------------------------------

QString dateText(double serial, bool date1904) {
    // The whole part counts days, the fraction is the time of day. 45292.5 gives 2024-01-01 and
    // 43,200,000 ms, so "2024-01-01T12:00:00".
    double days = std::floor(serial);
    // Rounding can reach a full 86,400,000 ms; addMSecs below then carries it into the next day.
    const qint64 millis = std::llround((serial - days) * 86400000.0);
    QDate date;
    // Two starting days make up for the day that never was: serial 59 counts from 31 December 1899
    // to 28 February 1900, serial 61 from 30 December to 1 March. Serial 60 itself also comes out
    // as 28 February. The 1904 count has no such gap.
    if (date1904) {
        date = QDate(1904, 1, 1).addDays(static_cast<qint64>(days));
    } else {
        // Serial 60 is the 29 February 1900 that Excel counts but never was.
        date = days < 60 ? QDate(1899, 12, 31).addDays(static_cast<qint64>(days))
                         : QDate(1899, 12, 30).addDays(static_cast<qint64>(days));
    }
    // In UTC no clock change can move or skip a time of day. The "Z" this adds to the text is
    // taken off at the end, as a cell's time has no zone.
    const QDateTime moment(date, QTime(0, 0), Qt::UTC);
    const QDateTime withTime = moment.addMSecs(millis);
    if (millis == 0) return withTime.date().toString(Qt::ISODate);
    // Day 0 of the 1900 count is a bare time: 0.75 gives "18:00:00". In the 1904 count day 0 is a
    // real date and keeps it.
    if (days == 0 && !date1904) return withTime.time().toString(millis % 1000 ? Qt::ISODateWithMs : Qt::ISODate);
    return withTime.toString(millis % 1000 ? Qt::ISODateWithMs : Qt::ISODate).remove(QLatin1Char('Z'));
}

template <typename Where>
Cell numericCell(const QString& raw, bool isDate, bool date1904, const Where& where) {
    // The cell's name is passed as a function, so it is put together only when a message needs it.
    bool ok = false;
    const double value = raw.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value)) fail(QStringLiteral("The cell %1 holds a damaged number.").arg(where()));
    Cell cell;
    // Set for each kind below, so a date cell still carries its serial.
    cell.number = value;
    // A date style on a number outside the range is ignored: -1 stays an ordinary number.
    if (isDate && value >= 0 && value < 2958466) {  // up to 9999-12-31
        cell.kind = Cell::Kind::date;
        cell.text = dateText(value, date1904);
    } else if (value == std::floor(value) && std::fabs(value) <= 9007199254740992.0) {
        // Up to 2^53 a double holds whole numbers exactly. "3.0" and "1E3" become the integers 3
        // and 1000; "1E16" lies beyond and stays a number.
        cell.kind = Cell::Kind::integer;
        cell.integer = static_cast<qint64>(value);
    } else {
        cell.kind = Cell::Kind::number;
    }
    return cell;
}

struct SheetContext {
    // The context borrows what it names: the lists and the count live in readWithinLimits for as
    // long as sheets are read.
    const QStringList& sharedStrings;
    const QList<bool>& dateStyles;
    bool date1904;
    const ReadLimits& limits;
    // A reference, so that the count runs on from sheet to sheet although the context itself is
    // const.
    qint64& cellCount;
};

QString cellName(int row, int column) {
    QString letters;
    // Column letters have no zero digit, hence the c - 1. Row 0, column 27: c is 28 and gives B,
    // then 27 / 26 = 1 gives A, so the name is "AB1".
    for (int c = column + 1; c > 0; c = (c - 1) / 26) letters.prepend(QChar(u'A' + (c - 1) % 26));
    return letters + QString::number(row + 1);
}

Cell readCell(PartReader& xml, const SheetContext& context, int rowIndex, int columnIndex) {
    // The attributes must be read first: once the walk moves to a child, the reader holds the
    // child's attributes.
    const QString type = xml.attribute(u"t");
    const QString styleAttribute = xml.attribute(u"s");
    // A cell without a style attribute uses style 0, which may itself be a date style.
    const int style = styleAttribute.isEmpty() ? 0 : styleAttribute.toInt();
    QString value;
    QString formula;
    QString inlineText;
    bool hasValue = false;
    // Gathers the children first and gives them a meaning afterwards, as the type decides how the
    // value reads. Ends behind the cell's end tag.
    while (xml.nextChildOf(u"c")) {
        if (xml.name() == u"v") {
            value = xml.text();
            hasValue = true;
        } else if (xml.name() == u"f") {
            formula = xml.text();
        } else if (xml.name() == u"is") {
            while (xml.nextChildOf(u"is")) {
                if (xml.name() == u"t")
                    inlineText += xml.text();
                else if (xml.name() == u"rPh")
                    xml.skip();
            }
            hasValue = true;
        } else {
            // Passes over the whole element, so nothing inside it is taken for a value or a
            // formula.
            xml.skip();
        }
    }
    auto where = [rowIndex, columnIndex] { return cellName(rowIndex, columnIndex); };
    Cell cell;
    if (type == QLatin1String("s")) {
        if (hasValue) {
            bool ok = false;
            // The value is a position in the shared texts, not the text itself.
            const qint64 index = value.trimmed().toLongLong(&ok);
            if (!ok || index < 0 || index >= context.sharedStrings.size())
                fail(QStringLiteral("The cell %1 names a shared text that the workbook does not hold.").arg(where()));
            cell.kind = Cell::Kind::text;
            cell.text = context.sharedStrings[index];
        }
    } else if (type == QLatin1String("inlineStr")) {
        cell.kind = Cell::Kind::text;
        cell.text = inlineText;
    } else if (type == QLatin1String("str")) {
        // The type of a text that a formula gave; the value holds it directly.
        if (hasValue) {
            cell.kind = Cell::Kind::text;
            cell.text = value;
        }
    } else if (type == QLatin1String("b")) {
        if (hasValue) {
            cell.kind = Cell::Kind::boolean;
            const QString trimmed = value.trimmed();
            cell.boolean = trimmed == QLatin1String("1") || trimmed.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
        }
    } else if (type == QLatin1String("e")) {
        // The value is the error's own text, such as "#N/A".
        cell.kind = Cell::Kind::error;
        cell.text = value;
    } else if (type == QLatin1String("d")) {
        if (hasValue) {
            cell.kind = Cell::Kind::date;
            // This type already holds a date written out as text, so it is not converted from a
            // serial.
            cell.text = value.trimmed();
        }
    } else if (hasValue && !value.trimmed().isEmpty()) {
        // A style index outside the list counts as no date, which also covers a workbook without
        // styles.
        const bool isDate = style >= 0 && style < context.dateStyles.size() && context.dateStyles[style];
        cell = numericCell(value, isDate, context.date1904, where);
    }
    // Makes the cell a formula and keeps its last result beside it, in the file's own notation: a
    // date result stays the raw serial, such as "45292", in cachedValue. An f element without
    // text, as later cells of a shared formula have, leaves the cell a plain value.
    if (!formula.isEmpty()) {
        const Cell result = cell;
        cell = Cell();
        cell.kind = Cell::Kind::formula;
        cell.text = formula;
        cell.cachedValue = result.kind == Cell::Kind::empty ? QString() : (hasValue ? value : result.text);
        cell.number = result.number;
    }
    // Covers formulas and inline texts too, which the bound on shared texts does not reach.
    if (cell.text.size() > context.limits.maxCellCharacters || cell.cachedValue.size() > context.limits.maxCellCharacters)
        fail(QStringLiteral("The cell %1 holds more than %2 characters, more than a cell can hold.")
                 .arg(where())
                 .arg(context.limits.maxCellCharacters));
    return cell;
}

Sheet readSheet(ZipArchive& zip, const SheetEntry& entry, const SheetContext& context) {
    const std::optional<QByteArray> data = zip.read(entry.part);
    if (!data) fail(QStringLiteral("The workbook names a sheet \"%1\" that it does not hold.").arg(entry.name));
    Sheet sheet{entry.name, {}};
    PartReader xml(*data, entry.part);
    // Starts before the first row, so that a row without a number becomes the one after its
    // predecessor: after r="5" (index 4) comes index 5.
    int rowIndex = -1;
    int lastFilledRow = -1;
    while (xml.nextStart()) {
        if (xml.name() != u"row") continue;
        const QString rowAttribute = xml.attribute(u"r");
        if (rowAttribute.isEmpty()) {
            ++rowIndex;
        } else {
            bool ok = false;
            const qint64 number = rowAttribute.toLongLong(&ok);
            if (!ok || number < 1) fail(xml.damaged(QStringLiteral("a row number is not valid")));
            // Compared while still 64 bits wide, before the cast to int below.
            if (number > context.limits.maxRows)
                fail(QStringLiteral("The sheet \"%1\" has more than %2 rows.").arg(entry.name).arg(context.limits.maxRows));
            rowIndex = static_cast<int>(number - 1);
        }
        // Catches rows counted up without a number of their own.
        if (rowIndex >= context.limits.maxRows)
            fail(QStringLiteral("The sheet \"%1\" has more than %2 rows.").arg(entry.name).arg(context.limits.maxRows));
        int columnIndex = -1;
        while (xml.nextChildOf(u"row")) {
            if (xml.name() != u"c") {
                xml.skip();
                continue;
            }
            const QString reference = xml.attribute(u"r");
            if (reference.isEmpty()) {
                ++columnIndex;
            } else {
                // The reference supplies the column alone; the row comes from the row element.
                const std::optional<int> column = columnOfReference(reference);
                if (!column) fail(xml.damaged(QStringLiteral("the cell reference \"%1\" is not valid").arg(reference)));
                columnIndex = *column;
            }
            if (columnIndex >= context.limits.maxColumns)
                fail(QStringLiteral("The sheet \"%1\" has more than %2 columns.").arg(entry.name).arg(context.limits.maxColumns));
            Cell cell = readCell(xml, context, rowIndex, columnIndex);
            // Formatted but empty cells end here, so they neither lengthen the sheet nor count.
            if (cell.isEmpty()) continue;
            // Rows exist up to the last one with a value; the empty ones before it
            // count against the cell bound before they take memory. Empty cells
            // take none.
            if (sheet.rows.size() <= rowIndex) {
                // With 3 rows held and a cell at row index 9, 7 rows are added to the count, and
                // the cell itself is counted below. Without this, one cell far down could claim
                // memory for a great many rows at the price of one.
                context.cellCount += rowIndex + 1 - sheet.rows.size();
                if (context.cellCount > context.limits.maxCells)
                    fail(QStringLiteral("The workbook has more than %1 cells.").arg(context.limits.maxCells));
                sheet.rows.resize(rowIndex + 1);
            }
            // Kept sorted by column with no column twice: Row::cell searches it by halves and
            // relies on that.
            QList<std::pair<int, Cell>>& cells = sheet.rows[rowIndex].cells;
            // Cells come in column order; one named again or out of order goes to its place.
            auto at = cells.end();
            // In the usual order the new cell goes at the end without a search.
            if (!cells.isEmpty() && cells.last().first >= columnIndex)
                at = std::lower_bound(cells.begin(), cells.end(), columnIndex,
                                      [](const std::pair<int, Cell>& entry, int column) { return entry.first < column; });
            // A column named again takes the later cell and is not counted a second time.
            if (at != cells.end() && at->first == columnIndex) {
                at->second = std::move(cell);
            } else {
                if (++context.cellCount > context.limits.maxCells)
                    fail(QStringLiteral("The workbook has more than %1 cells.").arg(context.limits.maxCells));
                cells.insert(at, {columnIndex, std::move(cell)});
            }
            lastFilledRow = std::max(lastFilledRow, rowIndex);
        }
    }
    sheet.rows.resize(lastFilledRow + 1);
    return sheet;
}

}  // namespace

// Reads the letters as a number in base 26 with digits 1 to 26, then takes 1 off: "AB12" gives 1 *
// 26 + 2 = 28, so index 27. Lower case counts too, and the digits may be missing. Nothing comes
// back for "12" (no letters) or "A1B" (a letter after the digits).
std::optional<int> columnOfReference(const QString& reference) {
    qint64 column = 0;
    qsizetype letters = 0;
    for (const QChar c : reference) {
        const QChar upper = c.toUpper();
        if (upper < QLatin1Char('A') || upper > QLatin1Char('Z')) break;
        column = column * 26 + (upper.unicode() - u'A' + 1);
        // Three letters reach index 18,277 (ZZZ) at most, so the result fits an int whatever the
        // text's length.
        if (++letters > 3) return std::nullopt;
    }
    if (letters == 0) return std::nullopt;
    for (qsizetype i = letters; i < reference.size(); ++i)
        if (!reference[i].isDigit()) return std::nullopt;
    return static_cast<int>(column - 1);
}

// Needs the cells sorted by column, as readSheet leaves them. The pointer leads into the row and
// lasts until its cells change; nullptr means a blank cell.
const Cell* Row::cell(int columnIndex) const {
    const auto at = std::lower_bound(cells.begin(), cells.end(), columnIndex,
                                     [](const std::pair<int, Cell>& entry, int column) { return entry.first < column; });
    return at != cells.end() && at->first == columnIndex ? &at->second : nullptr;
}

const Cell* Sheet::cell(int rowIndex, int columnIndex) const {
    // A row past the last filled one reads as blank, like a gap between cells, so callers need no
    // check of their own.
    if (rowIndex < 0 || rowIndex >= rows.size()) return nullptr;
    return rows[rowIndex].cell(columnIndex);
}

// Names must match exactly, case included; the first match is returned, or nullptr.
const Sheet* Workbook::sheet(const QString& name) const {
    for (const Sheet& sheet : sheets)
        if (sheet.name == name) return &sheet;
    return nullptr;
}

namespace {

Workbook readWithinLimits(const QByteArray& bytes, const ReadLimits& limits) {
    ZipArchive zip(bytes, limits);
    // The empty name asks for the package's own relationships, which point to the workbook part
    // wherever it lies.
    QString workbookName = targetOfType(readRelationships(zip, QString()), u"/officeDocument");
    // Falls back to the customary name when the relationship is missing or leads nowhere;
    // readWorkbookPart fails if that is absent as well.
    if (workbookName.isEmpty() || !zip.contains(workbookName)) workbookName = QStringLiteral("xl/workbook.xml");
    const WorkbookPart workbookPart = readWorkbookPart(zip, workbookName, limits);
    const QHash<QString, Relationship> relationships = readRelationships(zip, workbookName);
    const qsizetype slash = workbookName.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash >= 0 ? workbookName.left(slash + 1) : QString();

    QString sharedStringsName = targetOfType(relationships, u"/sharedStrings");
    // A guess beside the workbook part. If no such part exists, the reader returns an empty list,
    // and a cell that names a shared text then fails.
    if (sharedStringsName.isEmpty()) sharedStringsName = folder + QStringLiteral("sharedStrings.xml");
    QString stylesName = targetOfType(relationships, u"/styles");
    if (stylesName.isEmpty()) stylesName = folder + QStringLiteral("styles.xml");

    const QStringList sharedStrings = readSharedStrings(zip, sharedStringsName, limits);
    const QList<bool> dateStyles = readDateStyles(zip, stylesName);
    // Starts once per workbook, so the cell limit holds for the sheets together.
    qint64 cellCount = 0;
    const SheetContext context{sharedStrings, dateStyles, workbookPart.date1904, limits, cellCount};
    Workbook workbook;
    QSet<QString> sheetParts;
    for (const SheetEntry& entry : workbookPart.sheets) {
        // Each part is read once: entries naming one part would multiply it.
        if (sheetParts.contains(entry.part))
            fail(QStringLiteral("The workbook names the part \"%1\" for more than one sheet.").arg(entry.part));
        sheetParts.insert(entry.part);
        workbook.sheets.append(readSheet(zip, entry, context));
    }
    return workbook;
}

}  // namespace

// By the time the handler runs, unwinding has released the half-built workbook, which leaves
// memory for the message. Other exceptions pass through unchanged.
Workbook readWorkbook(const QByteArray& bytes, const ReadLimits& limits) {
    try {
        return readWithinLimits(bytes, limits);
    } catch (const std::bad_alloc&) {
        // Within the limits, yet more than this machine can hold.
        fail(QStringLiteral("The workbook is too large to read."));
    }
}

}  // namespace spreadsheet
