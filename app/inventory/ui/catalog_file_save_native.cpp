/*
 * Asks where to save some bytes and writes them there. saveCatalogWorkbook() and saveCatalogPdf()
 * differ only in title, suggested name and file type; both go through saveThroughDialog(), which
 * awaits the picker it was given and then calls writeFile(). Cancelling ends in false, a failed
 * write in an exception.
 */
#include "app/inventory/ui/catalog_file_save_native.h"

#include "platform/runtime/errors.h"

#include <QSaveFile>

namespace quorvel_app::inventory::ui {

namespace catalog_file_save_native {

namespace {

QCoro::Task<bool> saveThroughDialog(QByteArray bytes, FileRequest request, PathPicker pickSavePath) {
    QCoro::Task<std::optional<QString>> picking = pickSavePath(std::move(request));
    const std::optional<QString> path = co_await std::move(picking);
    // An empty path counts as cancelled too, so no write is tried without a file name.
    if (!path || path->isEmpty()) co_return false;
    writeFile(*path, bytes);
    co_return true;
}

}  // namespace

void writeFile(const QString& path, const QByteArray& bytes) {
    // Written beside the target and renamed over it: a failed write leaves no half file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw rt::Error(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
    // A short write is a failure as well. Throwing here skips commit(), so QSaveFile drops its
    // temporary file when destroyed and a file already at `path` keeps its old contents.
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

QCoro::Task<bool> saveCatalogPdf(QByteArray bytes, QString suggestedFileName, PathPicker pickSavePath) {
    FileRequest request{QStringLiteral("Save product catalogue PDF"), std::move(suggestedFileName), QStringLiteral("pdf")};
    QCoro::Task<bool> saving = saveThroughDialog(std::move(bytes), std::move(request), std::move(pickSavePath));
    const bool written = co_await std::move(saving);
    co_return written;
}

}  // namespace catalog_file_save_native

}  // namespace quorvel_app::inventory::ui
