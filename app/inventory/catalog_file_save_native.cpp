/*
 * Asks for a path through a file dialog and writes finished bytes to it. Both catalogue actions
 * only fill in a FileRequest and share saveThroughDialog, which awaits the picker it was given and
 * then calls writeFile. Cancelling comes back as false, while a failed write travels as an
 * exception to whoever awaits the action.
 */
#include "app/inventory/catalog_file_save_native.h"

#include "app/inventory/dialog_awaiter.h"
#include "platform/runtime/errors.h"

#include <QFileDialog>
#include <QSaveFile>


namespace catalog_file_save_native {

namespace {

QCoro::Task<std::optional<QString>> runFileDialog(QPointer<QWidget> parent, FileRequest request, bool save) {
    // Owned by this frame, which deletes it at its end unless its parent took it along first.
    const QPointer<QFileDialog> dialog = new QFileDialog(parent.data(), request.title);
    // Runs on each way out of the coroutine, exceptions included. deleteLater leaves the deletion
    // to the event loop, so the dialog is not destroyed in the middle of one of its own calls.
    struct Owner {
        const QPointer<QFileDialog>& dialog;
        ~Owner() {
            if (dialog) dialog->deleteLater();
        }
    } owner{dialog};
    dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog->setNameFilter(nameFilter(request.extension));
    // Completes a name typed without an extension: "catalog" becomes "catalog.xlsx" for an xlsx
    // request.
    dialog->setDefaultSuffix(request.extension);
    if (save && !request.suggestedName.isEmpty()) dialog->selectFile(request.suggestedName);
    QCoro::Task<int> waiting = inventory_dialogs::openAndWait(dialog.data());
    const int result = co_await std::move(waiting);
    // The null test must come first: the parent may have deleted the dialog during the wait, and
    // selectedFiles() needs it alive.
    if (dialog.isNull() || result != QDialog::Accepted) co_return std::optional<QString>();
    const QStringList files = dialog->selectedFiles();
    if (files.isEmpty() || files.first().isEmpty()) co_return std::optional<QString>();
    co_return std::optional<QString>(files.first());
}

QCoro::Task<bool> saveThroughDialog(QByteArray bytes, FileRequest request, PathPicker pickSavePath) {
    QCoro::Task<std::optional<QString>> picking = pickSavePath(std::move(request));
    const std::optional<QString> path = co_await std::move(picking);
    if (!path || path->isEmpty()) co_return false;
    // Runs synchronously on the resuming thread and throws on failure, so true is returned only
    // after the file was committed.
    writeFile(*path, bytes);
    co_return true;
}

}  // namespace

// Other extensions get a generic text: "CSV" gives "CSV file (*.csv)".
QString nameFilter(const QString& extension) {
    const QString lower = extension.toLower();
    if (lower == QLatin1String("xlsx")) return QStringLiteral("Excel workbook (*.xlsx)");
    if (lower == QLatin1String("pdf")) return QStringLiteral("PDF document (*.pdf)");
    return QStringLiteral("%1 file (*.%2)").arg(extension.toUpper(), lower);
}

// The guarded pointer turns null if the parent dies before the picker is used, and the dialog then
// opens without a parent. runFileDialog keeps its own copies of the arguments, so the picker
// itself need not outlive the wait.
PathPicker nativeSavePathPicker(QPointer<QWidget> parent) {
    return [parent](FileRequest request) { return runFileDialog(parent, std::move(request), true); };
}

PathPicker nativeOpenPathPicker(QPointer<QWidget> parent) {
    return [parent](FileRequest request) { return runFileDialog(parent, std::move(request), false); };
}

void writeFile(const QString& path, const QByteArray& bytes) {
    // Written beside the target and renamed over it: a failed write leaves no half file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw rt::Error(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
    // A short write counts as a failure, and flushing brings out buffered errors before the
    // commit. Throwing here skips commit(), so QSaveFile discards its temporary file and an
    // existing target keeps its old content.
    if (file.write(bytes) != bytes.size() || !file.flush())
        throw rt::Error(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
    if (!file.commit()) throw rt::Error(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
}

QCoro::Task<bool> saveCatalogWorkbook(QByteArray bytes, PathPicker pickSavePath) {
    FileRequest request{QStringLiteral("Save product catalog template"),
                        QStringLiteral("quorvel_pos_product_catalog_template.xlsx"), QStringLiteral("xlsx")};
    QCoro::Task<bool> saving = saveThroughDialog(std::move(bytes), std::move(request), std::move(pickSavePath));
    const bool written = co_await std::move(saving);
    co_return written;
}

// An empty suggested name is allowed; the dialog then opens with no file preselected.
QCoro::Task<bool> saveCatalogPdf(QByteArray bytes, QString suggestedFileName, PathPicker pickSavePath) {
    FileRequest request{QStringLiteral("Save product catalogue PDF"), std::move(suggestedFileName), QStringLiteral("pdf")};
    QCoro::Task<bool> saving = saveThroughDialog(std::move(bytes), std::move(request), std::move(pickSavePath));
    const bool written = co_await std::move(saving);
    co_return written;
}

}  // namespace catalog_file_save_native
