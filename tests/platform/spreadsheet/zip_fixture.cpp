/*
 * Builds zip archives and small .xlsx packages in memory, and reads single entries back with
 * libzip. makeXlsx only assembles XML parts as name and bytes pairs, then hands them to makeZip,
 * which writes a real file in a temporary folder and returns its bytes. zipEntry works the other
 * way, opening the bytes in place without a file. Nothing is kept between calls.
 */
#include "tests/platform/spreadsheet/zip_fixture.h"

#include <QFile>
#include <QTemporaryDir>

#include <zip.h>

#include <stdexcept>

namespace testing_support {

QByteArray makeZip(const QList<std::pair<QString, QByteArray>>& entries) {
    QTemporaryDir folder;
    const QByteArray path = QFile::encodeName(folder.filePath(QStringLiteral("fixture.zip")));
    int error = 0;
    zip_t* archive = zip_open(path.constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr) throw std::runtime_error("zip_open failed");
    for (const auto& [name, data] : entries) {
        // The last argument 0 means libzip neither copies nor frees the bytes. They are read only
        // in zip_close, so `entries` has to stay unchanged until then.
        zip_source_t* source = zip_source_buffer(archive, data.constData(), static_cast<zip_uint64_t>(data.size()), 0);
        if (source == nullptr || zip_file_add(archive, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8) < 0) {
            // The archive takes over a source only when zip_file_add succeeds; after a failure it
            // still belongs to this function.
            if (source != nullptr) zip_source_free(source);
            zip_discard(archive);
            throw std::runtime_error("zip_file_add failed");
        }
    }
    // Compression and writing happen here. With no entries libzip leaves no file behind, so an
    // empty list ends in the "zip fixture unreadable" exception below.
    if (zip_close(archive) != 0) throw std::runtime_error("zip_close failed");
    QFile file(QFile::decodeName(path));
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("zip fixture unreadable");
    return file.readAll();
}

QByteArray zipEntry(const QByteArray& zip, const QString& name) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(zip.constData(), static_cast<zip_uint64_t>(zip.size()), 0, &error);
    zip_t* archive = source != nullptr ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    zip_error_fini(&error);
    if (archive == nullptr) {
        // A failed open leaves the source with the caller, while a successful one passes it to the
        // archive, and zip_discard releases it.
        if (source != nullptr) zip_source_free(source);
        // Bytes that are no zip archive give the same empty result as a missing or zero-length
        // entry.
        return {};
    }
    QByteArray data;
    if (zip_file_t* file = zip_fopen(archive, name.toUtf8().constData(), 0)) {
        char buffer[8192];
        zip_int64_t got = 0;
        while ((got = zip_fread(file, buffer, sizeof buffer)) > 0) data.append(buffer, got);
        zip_fclose(file);
    }
    zip_discard(archive);
    return data;
}

QByteArray makeXlsx(const XlsxParts& parts) {
    const QByteArray ns = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
    const QByteArray relNs = "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
    const QByteArray relType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    QList<std::pair<QString, QByteArray>> entries;
    entries.append({QStringLiteral("_rels/.rels"),
                    "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                    "<Relationship Id=\"rId1\" Type=\"" + relType + "officeDocument\" Target=\"xl/workbook.xml\"/>"
                    "</Relationships>"});
    QByteArray workbook = "<?xml version=\"1.0\"?><workbook " + ns + " " + relNs + ">" + parts.workbookPr + "<sheets>";
    QByteArray rels = "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    // With three sheets, the first gets rId1 and sheetId 1 but is stored as sheet3.xml, and the
    // last gets rId3 and sheet1.xml. Names and bodies go in unescaped, so callers pass valid XML
    // text.
    for (int i = 0; i < parts.sheets.size(); ++i) {
        const QByteArray id = "rId" + QByteArray::number(i + 1);
        workbook += "<sheet name=\"" + parts.sheets[i].first.toUtf8() + "\" sheetId=\"" + QByteArray::number(i + 1) +
                    "\" r:id=\"" + id + "\"/>";
        // Sheets are stored under names in reverse order: the reader must follow the relationships.
        const QByteArray file = "worksheets/sheet" + QByteArray::number(parts.sheets.size() - i) + ".xml";
        rels += "<Relationship Id=\"" + id + "\" Type=\"" + relType + "worksheet\" Target=\"" + file + "\"/>";
        entries.append({QStringLiteral("xl/") + QString::fromUtf8(file),
                        "<?xml version=\"1.0\"?><worksheet " + ns + "><sheetData>" + parts.sheets[i].second +
                            "</sheetData></worksheet>"});
    }
    workbook += "</sheets></workbook>";
    // This target starts at the package root, while the sheet and styles targets are relative to
    // xl/, so a reader has to resolve both forms.
    rels += "<Relationship Id=\"rS\" Type=\"" + relType + "sharedStrings\" Target=\"/xl/sharedStrings.xml\"/>";
    if (!parts.styles.isEmpty())
        rels += "<Relationship Id=\"rT\" Type=\"" + relType + "styles\" Target=\"styles.xml\"/>";
    rels += "</Relationships>";
    QByteArray strings = "<?xml version=\"1.0\"?><sst " + ns + ">";
    // A cell refers to a shared string by its zero-based position, so list order matters and
    // duplicates are kept.
    for (const QByteArray& text : parts.sharedStrings) strings += "<si><t>" + text + "</t></si>";
    strings += "</sst>";
    entries.append({QStringLiteral("xl/workbook.xml"), workbook});
    entries.append({QStringLiteral("xl/_rels/workbook.xml.rels"), rels});
    entries.append({QStringLiteral("xl/sharedStrings.xml"), strings});
    // Same condition as for the rT relationship above: the part and the link to it appear together
    // or not at all.
    if (!parts.styles.isEmpty())
        entries.append({QStringLiteral("xl/styles.xml"), "<?xml version=\"1.0\"?><styleSheet " + ns + ">" + parts.styles + "</styleSheet>"});
    return makeZip(entries);
}

}  // namespace testing_support
