#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

namespace testing_support {

// A zip archive of the given entries (name, bytes), deflated, in order.
QByteArray makeZip(const QList<std::pair<QString, QByteArray>>& entries);

// The bytes of one entry of a zip archive; empty when missing.
QByteArray zipEntry(const QByteArray& zip, const QString& name);

// A minimal .xlsx package: the given sheets (name, sheet XML body inside
// <sheetData>), shared strings (plain texts), and optional styles XML and
// workbook properties element.
struct XlsxParts {
    QList<std::pair<QString, QByteArray>> sheets;
    QList<QByteArray> sharedStrings{};
    QByteArray styles{};
    QByteArray workbookPr{};
};
QByteArray makeXlsx(const XlsxParts& parts);

}  // namespace testing_support
