#pragma once

// The desktop's dialogs of the catalogue import: choosing the workbook and
// the preview that asks before anything is imported. The catalogue actions
// reach them through their host, so the import itself never builds a widget.

#include "app/inventory/catalog_import.h"

#include <QByteArray>
#include <QCoroTask>
#include <QPointer>

#include <optional>

class QDialog;
class QWidget;

namespace quorvel_app::inventory::ui {

namespace catalog_dialogs {

// The chosen workbook's bytes; none when cancelled. Read errors throw.
QCoro::Task<std::optional<QByteArray>> pickCatalogWorkbook(QPointer<QWidget> parent);

// Shows the preview "Import product catalog"; true means import.
QCoro::Task<bool> confirmImport(CatalogImportPreview preview, QPointer<QWidget> parent);

// The preview dialog itself; accepted means import.
QDialog* createPreviewDialog(const CatalogImportPreview& preview, QWidget* parent);

}  // namespace catalog_dialogs

}  // namespace quorvel_app::inventory::ui
