/*
 * Records which file a path named when it was opened and later compares that with what the path
 * names now. The identity is taken once, in the OpenedFile constructor, and each moved() call
 * looks the path up afresh.
 */
#include "platform/cloud_sdk/database_file.h"

#include <QFile>
#include <QFileInfo>

#if defined(Q_OS_UNIX)
#include <sys/stat.h>
#endif

namespace cloud_sdk::detail {

std::optional<FileIdentity> fileIdentity(const QString& path) {
#if defined(Q_OS_UNIX)
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
#else
    const QFileInfo info(path);
    // exists() follows links, so a link whose target is gone needs the second test to count as
    // present.
    if (!info.exists() && !info.isSymLink()) return std::nullopt;
    const QDateTime born = info.birthTime();
    return FileIdentity{0, born.isValid() ? static_cast<std::uint64_t>(born.toMSecsSinceEpoch()) : 0};
#endif
}

// _path is declared before _identity, so it is already set when the identity is looked up from it.
OpenedFile::OpenedFile(QString path) : _path(std::move(path)), _identity(fileIdentity(_path)) {}

bool OpenedFile::moved() const {
    if (_path.isEmpty()) return false;
    // Without an identity nothing was found at the path on opening, which counts as moved too.
    return !_identity || fileIdentity(_path) != _identity;
}

QString movedDatabaseMessage(const QString& path) {
    return QStringLiteral("The cloud database %1 was removed or replaced while it was open; the write is not "
                          "confirmed, try again")
        .arg(path);
}

QString missingDatabaseMessage(const QString& path) {
    return QStringLiteral("The cloud database %1 is missing: it or its folder was removed while in use").arg(path);
}

}  // namespace cloud_sdk::detail
