#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

// The file dialogs of the catalogue actions, and writing the chosen file.
// The dialogs are injectable so the actions can be driven without a user.
namespace catalog_file_save_native {

struct FileRequest {
    QString title;
    QString suggestedName;  // save dialogs only
    QString extension;      // without the dot: "xlsx", "pdf"
};

// Gives the chosen path, or none when the user cancelled.
using PathPicker = std::function<QCoro::Task<std::optional<QString>>(FileRequest)>;

// The save and open dialogs of the desktop, over `parent` (may be null).
PathPicker nativeSavePathPicker(QPointer<QWidget> parent);
PathPicker nativeOpenPathPicker(QPointer<QWidget> parent);

// The name filter of a file dialog for an extension ("Excel workbook (*.xlsx)").
QString nameFilter(const QString& extension);

// Writes and flushes `bytes` to `path`. Throws rt::Error with the system's reason.
void writeFile(const QString& path, const QByteArray& bytes);

// Offers the catalogue template through the save dialog titled "Save product
// catalog template". True when written, false when cancelled; write errors throw.
QCoro::Task<bool> saveCatalogWorkbook(QByteArray bytes, PathPicker pickSavePath);

// Offers the catalogue PDF through the save dialog titled "Save product catalogue PDF".
QCoro::Task<bool> saveCatalogPdf(QByteArray bytes, QString suggestedFileName, PathPicker pickSavePath);

}  // namespace catalog_file_save_native
