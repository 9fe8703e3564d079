#pragma once

#include "app/ui_kit/dialog_awaiter.h"

#include <QByteArray>
#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace quorvel_app::inventory::ui {

// The file dialogs of the catalogue actions, and writing the chosen file.
// The dialogs are injectable so the actions can be driven without a user.
namespace catalog_file_save_native {

using FileRequest = ui_kit::FileRequest;
using PathPicker = ui_kit::PathPicker;
using ui_kit::nameFilter;
using ui_kit::nativeOpenPathPicker;
using ui_kit::nativeSavePathPicker;

// Writes and flushes `bytes` to `path`. Throws rt::Error with the system's reason.
void writeFile(const QString& path, const QByteArray& bytes);

// Offers the catalogue template through the save dialog titled "Save product
// catalog template". True when written, false when cancelled; write errors throw.
QCoro::Task<bool> saveCatalogWorkbook(QByteArray bytes, PathPicker pickSavePath);

// Offers the catalogue PDF through the save dialog titled "Save product catalogue PDF".
QCoro::Task<bool> saveCatalogPdf(QByteArray bytes, QString suggestedFileName, PathPicker pickSavePath);

}  // namespace catalog_file_save_native

}  // namespace quorvel_app::inventory::ui
