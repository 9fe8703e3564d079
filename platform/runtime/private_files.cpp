#include "platform/runtime/private_files.h"

#include <QDir>
#include <QFileInfo>

#if !defined(Q_OS_WIN)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace rt::private_files {

#if !defined(Q_OS_WIN)

bool makeFolder(const QString& path) {
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // Walk down from the root so every missing level is made with 0700.
    const QStringList parts = absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current = absolute.startsWith(QLatin1Char('/')) ? QStringLiteral("/") : QString();
    for (const QString& part : parts) {
        current = current.endsWith(QLatin1Char('/')) ? current + part : current + QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(current);
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat info {};
    return ::stat(QFile::encodeName(absolute).constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
           ::access(QFile::encodeName(absolute).constData(), W_OK | X_OK) == 0;
}

namespace {

// Makes `native` appear as a new empty 0600 file without opening it: the
// file is made under a private name beside it and linked into place, which
// never replaces a file another process made in the meantime.
bool createOwnerOnly(const QByteArray& native) {
    QByteArray temporary = native + ".new-XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);  // 0600
    if (fd < 0) return false;
    ::close(fd);
    const bool linked = ::link(temporary.constData(), native.constData()) == 0 || errno == EEXIST;
    ::unlink(temporary.constData());
    return linked;
}

// An existing file must be a regular file of ours; group and other bits go.
bool restrictExisting(const QByteArray& native, const struct stat& info) {
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) return false;
    if ((info.st_mode & 077) == 0) return true;
    const mode_t mode = info.st_mode & 0700;
    // Without a following link; this opens no descriptor that holds locks (an O_PATH one at most).
    if (::fchmodat(AT_FDCWD, native.constData(), mode, AT_SYMLINK_NOFOLLOW) == 0) return true;
    // Where the system cannot change a mode without following links, the file was
    // just seen to be a regular file in a folder of ours.
    return (errno == ENOTSUP || errno == EOPNOTSUPP) && ::chmod(native.constData(), mode) == 0;
}

}  // namespace

bool prepareDatabaseFile(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0) {
        if (errno != ENOENT || !createOwnerOnly(native) || ::lstat(native.constData(), &info) != 0) return false;
    }
    if (!restrictExisting(native, info)) return false;
    for (const char* suffix : {"-wal", "-shm"}) {
        const QByteArray journal = native + suffix;
        if (::lstat(journal.constData(), &info) == 0 && !restrictExisting(journal, info)) return false;
    }
    return true;
}

std::unique_ptr<QFile> openForAppend(const QString& path) {
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    struct stat info {};
    // Another user's file, a device or a hard link to someone else's file is no log of ours.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || info.st_nlink != 1) {
        ::close(fd);
        return nullptr;
    }
    ::fchmod(fd, 0600);
    auto file = std::make_unique<QFile>(path);
    if (!file->open(fd, QIODevice::WriteOnly | QIODevice::Append, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return nullptr;
    }
    return file;
}

#else  // Windows: the user's data folders are the user's own through their inherited access lists.

namespace {

// A regular file, not a link or junction planted in its place.
bool isPlainFile(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && !info.isSymLink() && !info.isJunction();
}

}  // namespace

bool makeFolder(const QString& path) {
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (!QDir().mkpath(absolute)) return false;
    const QFileInfo info(absolute);
    return info.isDir() && info.isWritable();
}

bool prepareDatabaseFile(const QString& path) {
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) {
        QFile create(path);
        // NewOnly never replaces a file another process made in the meantime.
        if (create.open(QIODevice::WriteOnly | QIODevice::NewOnly)) create.close();
    }
    if (!isPlainFile(path)) return false;
    for (const char* suffix : {"-wal", "-shm"}) {
        const QString journal = path + QLatin1String(suffix);
        if (QFileInfo(journal).exists() && !isPlainFile(journal)) return false;
    }
    return true;
}

std::unique_ptr<QFile> openForAppend(const QString& path) {
    if (QFileInfo(path).exists() && !isPlainFile(path)) return nullptr;
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append)) return nullptr;
    return file;
}

#endif

}  // namespace rt::private_files
