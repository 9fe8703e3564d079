/*
 * Names the cloud folder and makes it ready for use, turning each way this can fail into one
 * message for the user.
 */
#include "platform/cloud_sdk/cloud_folder.h"

#include "platform/cloud_sdk/storage.h"
#include "platform/runtime/private_files.h"

#include <QFileInfo>

namespace cloud_sdk {

QString cloudFolder() { return detail::cloudDirectory(); }

void prepareCloudFolder(const QString& folder) {
    const QFileInfo info(folder);
    QString reason;
    // QFileInfo caches this answer, so the exists() after makeFolder still tells whether the
    // folder was there beforehand.
    if (info.exists() && !info.isDir())
        reason = QStringLiteral("it is a file, not a folder");
    else if (!rt::private_files::makeFolder(folder))
        reason = info.exists() ? QStringLiteral("the folder is not writable") : QStringLiteral("it cannot be created");
    if (!reason.isEmpty())
        throw CloudFolderError(QStringLiteral("The cloud folder %1 cannot be used: %2.").arg(folder, reason));
}

}  // namespace cloud_sdk
