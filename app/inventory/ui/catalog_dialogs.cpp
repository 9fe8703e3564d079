/*
 * Lets the user choose a product workbook and then agree to its import. pickCatalogWorkbook()
 * awaits an open dialog and returns the whole file as bytes. confirmImport() takes a finished
 * preview, has createPreviewDialog() build the window, waits for it and turns its result into yes
 * or no. Both are coroutines that take the parent as a QPointer, because a widget can be destroyed
 * before or while they wait. Nothing is kept between calls.
 */
#include "app/inventory/ui/catalog_dialogs.h"

#include "app/inventory/ui/catalog_file_save_native.h"
#include "app/ui_kit/dialog_awaiter.h"
#include "app/ui_kit/themed_dialog.h"
#include "platform/runtime/errors.h"

#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvel_app::inventory::ui {

namespace catalog_dialogs {

QCoro::Task<std::optional<QByteArray>> pickCatalogWorkbook(QPointer<QWidget> parent) {
    catalog_file_save_native::PathPicker pick = catalog_file_save_native::nativeOpenPathPicker(parent);
    catalog_file_save_native::FileRequest request{QStringLiteral("Select a product catalog"), QString(),
                                                  QStringLiteral("xlsx")};
    QCoro::Task<std::optional<QString>> picking = pick(std::move(request));
    const std::optional<QString> path = co_await std::move(picking);
    // Cancelling is a normal outcome and gives no value; a file that was chosen but cannot be used
    // throws instead, so callers can tell the two apart.
    if (!path) co_return std::optional<QByteArray>();
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        throw rt::Error(QStringLiteral("Cannot read %1: %2").arg(*path, file.errorString()));
    // Workbooks are small; a huge file is refused before it is read into memory.
    constexpr qint64 kMaxWorkbookBytes = 64LL * 1024 * 1024;
    // The limit itself still passes: 67108864 bytes are read, one byte more throws.
    if (file.size() > kMaxWorkbookBytes) throw rt::FormatException(QStringLiteral("The file is too large to be a catalog workbook."));
    co_return std::optional<QByteArray>(file.readAll());
}

QCoro::Task<bool> confirmImport(CatalogImportPreview preview, QPointer<QWidget> parent) {
    // Held as a QPointer because the parent may delete the dialog during the wait; the test after
    // the co_await then skips a dialog that is already gone. deleteLater() is used since the
    // dialog may still be busy with the signal that ended the wait.
    const QPointer<QDialog> dialog = createPreviewDialog(preview, parent);
    QCoro::Task<int> waiting = ui_kit::openAndWait(dialog.data());
    const int result = co_await std::move(waiting);
    if (dialog) dialog->deleteLater();
    // Closing the window or pressing Escape rejects the dialog, so both count as a refusal.
    co_return result == QDialog::Accepted;
}

QDialog* createPreviewDialog(const CatalogImportPreview& preview, QWidget* parent) {
    auto* dialog = new ui_kit::Dialog(parent, QStringLiteral("Import product catalog"));
    dialog->setMinimumWidth(660);
    QVBoxLayout* contentLayout = dialog->body();
    auto addLabel = [dialog, contentLayout](const QString& text, bool bold) {
        auto* label = new QLabel(text, dialog);
        label->setWordWrap(true);
        label->setTextFormat(Qt::PlainText);  // cell texts are shown as typed, never as markup
        if (bold) {
            QFont font = label->font();
            font.setBold(true);
            label->setFont(font);
        }
        contentLayout->addWidget(label);
    };
    addLabel(preview.summary(), false);
    if (preview.noRows) addLabel(QStringLiteral("The workbook contains no product rows."), false);
    if (preview.rejectedCount > 0) {
        addLabel(QStringLiteral("Rejected rows"), true);
        for (const QString& line : preview.rejectedLines) addLabel(line, false);
        if (preview.moreLine) addLabel(*preview.moreLine, false);
    }
    contentLayout->addStretch();

    QPushButton* cancel = dialog->addButton(QStringLiteral("Cancel"));
    // With no accepted rows this button stays visible but is disabled and is not the default, so
    // the dialog can only be left without importing.
    QPushButton* import = dialog->addButton(preview.importLabel(), ui_kit::Dialog::ButtonRole::primary);
    import->setEnabled(preview.acceptedCount > 0);
    import->setDefault(preview.acceptedCount > 0);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    import->setObjectName(QStringLiteral("importButton"));
    QObject::connect(import, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    return dialog;
}

}  // namespace catalog_dialogs

}  // namespace quorvel_app::inventory::ui
