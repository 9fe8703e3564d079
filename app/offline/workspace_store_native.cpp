#include "app/offline/workspace_store_native.h"

#include "platform/runtime/base64.h"
#include "platform/runtime/logger.h"
#include "platform/runtime/off_thread.h"
#include "platform/runtime/private_files.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace quorvel_app::offline::workspace_store_native {

bool FileSystemException::diskFull() const {
    if (_cause == std::errc::no_space_on_device) return true;
#ifdef EDQUOT
    if (_cause == std::error_condition(EDQUOT, std::generic_category())) return true;
#endif
    return false;
}

namespace {

const QString kCompany = QStringLiteral("Quorvel Apps");
const QString kProduct = QStringLiteral("Quorvel POS");
const QString kFolder = QStringLiteral("offline_workspaces");
// Early builds kept their files under the toolkit's default organisation id.
const QString kDefaultOrganisation = QStringLiteral("com.example");

const QString kTmp = QStringLiteral(".tmp");
const QString kBak = QStringLiteral(".bak");
const QString kStaged = QStringLiteral(".next");

// APPDATA as set, or empty when missing or blank.
QString appDataFolder() {
    const QString value = qEnvironmentVariable("APPDATA");
    return value.trimmed().isEmpty() ? QString() : value;
}

QString join(const QString& base, const QString& relative) { return QDir(base).filePath(relative); }

// The three names a key may have in an old folder, in search order.
QStringList oldFolderFiles(const QString& folder, const QString& key) {
    const QString main = join(folder, FileWorkspaceStore::safeKey(key) + QStringLiteral(".json"));
    return {main, main + kBak, main + kTmp};
}

std::filesystem::path nativePath(const QString& path) { return std::filesystem::path(path.toStdU16String()); }

}  // namespace

// --- real file system ------------------------------------------------------

bool RealFileOperations::exists(const QString& path) { return QFileInfo::exists(path); }

QByteArray RealFileOperations::readAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw FileSystemException(file.errorString(), path);
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) throw FileSystemException(file.errorString(), path);
    return bytes;
}

FileBytes RealFileOperations::readMapped(const QString& path) {
    // Below this a copy costs less than a mapping.
    constexpr qint64 kMapFrom = 1024 * 1024;
    auto file = std::make_shared<QFile>(path);
    if (!file->open(QIODevice::ReadOnly)) throw FileSystemException(file->errorString(), path);
    const qint64 size = file->size();
    if (size >= kMapFrom) {
        // The store replaces a file by renaming a new one over it, so the
        // mapped one never changes under the reader.
        if (const uchar* mapped = file->map(0, size)) {
            return {QByteArray::fromRawData(reinterpret_cast<const char*>(mapped), qsizetype(size)), file};
        }
    }
    QByteArray bytes = file->readAll();
    if (file->error() != QFileDevice::NoError) throw FileSystemException(file->errorString(), path);
    return {std::move(bytes)};
}

namespace {

// A failure with the system's error number `systemError` as its cause and its text.
FileSystemException systemFailure(int systemError, const QString& path) {
    return FileSystemException(QString::fromLocal8Bit(std::strerror(systemError)), path,
                               std::error_code(systemError, std::generic_category()));
}

// What the last operation on `file` failed with, given the error number it
// left (`systemError`, 0 for none): Qt reports a write that stopped part way
// with no reason of its own. Qt's sign of a full disk comes first; with
// neither, `what` says what failed.
FileSystemException fileFailure(const QFile& file, const QString& path, int systemError, const char* what) {
    if (file.error() == QFileDevice::ResourceError)
        return FileSystemException(file.errorString(), path, std::make_error_code(std::errc::no_space_on_device));
    if (systemError != 0) return systemFailure(systemError, path);
    if (file.error() == QFileDevice::NoError || file.error() == QFileDevice::UnspecifiedError)
        return FileSystemException(QString::fromLatin1(what), path);
    return FileSystemException(file.errorString(), path);
}

// Puts the written bytes on the disk, then closes: a write is done only then.
void syncAndClose(QFile& file, const QString& path) {
#ifdef Q_OS_WIN
    const bool synced = ::_commit(file.handle()) == 0;
#else
    const bool synced = ::fsync(file.handle()) == 0;
#endif
    if (!synced) throw systemFailure(errno, path);
    errno = 0;
    file.close();
    if (file.error() != QFileDevice::NoError) throw fileFailure(file, path, errno, "The file could not be closed");
}

}  // namespace

void RealFileOperations::writeDurably(const QString& path, const ByteSource& source) {
    QFile file(path);
    errno = 0;
    // Store files hold business data and the offline sign-in record: owner-only.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw fileFailure(file, path, errno, "The file could not be created");
    source([&](const char* data, qsizetype size) { writeAll(file, data, size, path); });
    errno = 0;
    if (!file.flush()) throw fileFailure(file, path, errno, "The file could not be written");
    syncAndClose(file, path);
}

namespace {

// Whether the next `length` bytes of `file` are all zeros. Read in small
// pieces: a buffer as large as the reserve would be mapped and unmapped by
// the allocator on every append, each of its pages a fault.
bool readsAsZeros(QFile& file, qint64 length) {
    constexpr qint64 kPiece = 8192;
    static constexpr char kZeros[kPiece] = {};
    char piece[kPiece];
    while (length > 0) {
        const qint64 read = file.read(piece, std::min(length, kPiece));
        if (read <= 0 || std::memcmp(piece, kZeros, size_t(read)) != 0) return false;
        length -= read;
    }
    return true;
}

}  // namespace

bool RealFileOperations::appendDurably(const QString& path, qint64 expectedSize, const QByteArray& bytes) {
    QFile file(path);
    errno = 0;
    if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly | QIODevice::Unbuffered)) {
        const int error = errno;
        if (!file.exists()) return false;
        throw fileFailure(file, path, error, "The file could not be opened");
    }
    const qint64 size = file.size();
    if (size < expectedSize) return false;
    // What lies beyond the end is either the zeros an earlier append left
    // (written over in place) or the end of a write that never completed
    // (cut away). A file that keeps its size has only its data to sync: the
    // sync after a growth also writes the file's size, a second trip to the
    // disk.
    bool inPlace = false;
    if (size > expectedSize) {
        const qint64 tail = size - expectedSize;
        bool zeros = false;
        if (tail <= 2 * kAppendReserve) {
            errno = 0;
            if (!file.seek(expectedSize)) throw fileFailure(file, path, errno, "The file could not be read");
            zeros = readsAsZeros(file, tail);
        }
        inPlace = zeros && tail >= bytes.size();
        errno = 0;
        if (!zeros && !file.resize(expectedSize)) throw fileFailure(file, path, errno, "The file could not be cut");
    }
    errno = 0;
    if (!file.seek(expectedSize)) throw fileFailure(file, path, errno, "The file could not be written");
    // The record goes first and on its own: a disk that fills after it
    // refuses only the room for later appends, which the next growth makes
    // again. Whatever fails before the sync is through is cut away, so the
    // file never holds a record whose append reports failure.
    try {
        writeAll(file, bytes.constData(), bytes.size(), path);
        if (!inPlace) {
            try {
                const QByteArray room(kAppendReserve, '\0');
                writeAll(file, room.constData(), room.size(), path);
            } catch (const FileSystemException&) {
                // The part of the room that fitted would only crowd the full disk further.
                file.resize(expectedSize + bytes.size());
            }
        }
        syncData(file, path);
    } catch (const FileSystemException&) {
        // Shrinking a file needs no room on the disk, so the cut hardly ever
        // fails; synced, so a restart does not find the record either.
        try {
            errno = 0;
            if (!file.resize(expectedSize)) throw fileFailure(file, path, errno, "The file could not be cut");
            syncData(file, path);
        } catch (const FileSystemException& error) {
            rt::logFailure(QStringLiteral("cut a failed append away"), error);
        }
        throw;
    }
    file.close();
    return true;
}

void RealFileOperations::writeAll(QFile& file, const char* data, qint64 size, const QString& path) {
    // A write that stops part way is tried again for the rest: on a disk
    // that filled meanwhile, that try is the one the system says why to.
    while (size > 0) {
        errno = 0;
        const qint64 written = file.write(data, size);
        if (written <= 0) throw fileFailure(file, path, errno, "The file could not be written");
        data += written;
        size -= written;
    }
}

void RealFileOperations::syncData(QFile& file, const QString& path) {
    // The data and, after a growth, the new size; the file's other metadata may wait.
#if defined(Q_OS_WIN)
    const bool synced = ::_commit(file.handle()) == 0;
#elif defined(Q_OS_LINUX)
    const bool synced = ::fdatasync(file.handle()) == 0;
#else
    const bool synced = ::fsync(file.handle()) == 0;
#endif
    if (!synced) throw systemFailure(errno, path);
}

void RealFileOperations::rename(const QString& from, const QString& to) {
    // A plain rename, never QFile's copy fallback: the move into place must be atomic.
    std::error_code error;
    std::filesystem::rename(nativePath(from), nativePath(to), error);
    if (error) throw FileSystemException(QString::fromStdString(error.message()), from + QStringLiteral(" -> ") + to);
}

void RealFileOperations::remove(const QString& path) {
    std::error_code error;
    std::filesystem::remove(nativePath(path), error);
    if (error) throw FileSystemException(QString::fromStdString(error.message()), path);
}

void RealFileOperations::syncDirectory(const QString& directory) {
#ifndef Q_OS_WIN
    const int fd = ::open(QFile::encodeName(directory).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
#else
    Q_UNUSED(directory);
#endif
}

// --- store -----------------------------------------------------------------

FileWorkspaceStore::FileWorkspaceStore(std::shared_ptr<FileOperations> files) : _files(std::move(files)) {}

FileWorkspaceStore openWorkspaceStore() { return FileWorkspaceStore(); }

QString applicationDataFolder() {
    QString base = appDataFolder();
    // The per-user application data folder, named like the program rather than
    // after whatever the process's application name happens to be.
    if (base.isEmpty()) base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return join(base, kCompany + u'/' + kProduct);
}

QString FileWorkspaceStore::storageDirectory() { return join(applicationDataFolder(), kFolder); }

QString FileWorkspaceStore::safeKey(const QString& key) {
    return QString::fromLatin1(rt::base64::encodeUrl(key.toUtf8(), /*padded=*/false));
}

namespace {
QString ensureStorageDirectory() {
    const QString directory = FileWorkspaceStore::storageDirectory();
    if (!rt::private_files::makeFolder(directory))
        throw FileSystemException(QStringLiteral("Cannot create the storage folder"), directory);
    return directory;
}
}  // namespace

QString FileWorkspaceStore::fileFor(const QString& key) const {
    return join(ensureStorageDirectory(), safeKey(key) + QStringLiteral(".json"));
}

QString FileWorkspaceStore::existingFileFor(const QString& key) {
    return join(storageDirectory(), safeKey(key) + QStringLiteral(".json"));
}

QString FileWorkspaceStore::recoveryMarkerFor(const QString& key) const {
    return join(ensureStorageDirectory(), u'.' + safeKey(key) + QStringLiteral(".recovered"));
}

QStringList FileWorkspaceStore::oldStorageDirectories() {
    const QString appData = appDataFolder();
    if (appData.isEmpty()) return {};
    QStringList folders{
        join(appData, kDefaultOrganisation + QStringLiteral("/stallwick/") + kFolder),
        join(appData, QStringLiteral("stallwick/") + kFolder),
        join(appData, QStringLiteral("QuorvelPOS/") + kFolder),
    };
    // Filled from outside the program; each sub-folder holds key files directly.
    const QString backups = join(appData, kCompany + u'/' + kProduct + QStringLiteral("/update_backups"));
    if (QFileInfo(backups).isDir()) {
        QDirIterator entries(backups, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
        while (entries.hasNext()) folders.append(entries.next());
    }
    return folders;
}

QString FileWorkspaceStore::recoverySignature() {
    QStringList lines;
    for (const QString& folder : oldStorageDirectories()) {
        const QFileInfo info(folder);
        if (!info.isDir()) continue;
        const QDateTime modified = info.lastModified().toUTC();
        lines.append(modified.isValid() ? folder + u'|' + modified.toString(Qt::ISODateWithMs) : folder);
    }
    if (lines.isEmpty()) return {};
    std::sort(lines.begin(), lines.end());
    return QString::fromLatin1(rt::base64::encodeUrl(lines.join(u'\n').toUtf8(), /*padded=*/true));
}

QString FileWorkspaceStore::decodeText(const QString& path) { return textOf(_files->readAll(path), path); }

QString FileWorkspaceStore::textOf(const QByteArray& bytes, const QString& path) {
    // Stateless, so a sequence cut off at the end counts as an error too.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) throw rt::FormatException(QStringLiteral("Not UTF-8 text: %1").arg(path));
    return text;
}

void FileWorkspaceStore::writeBytesNow(const QString& key, const QByteArray& utf8) {
    writeSync(key, [&utf8](const ByteSink& sink) { sink(utf8.constData(), utf8.size()); });
}

void FileWorkspaceStore::writeSync(const QString& key, const ByteSource& source) {
    const QString main = fileFor(key);
    const QString tmp = main + kTmp;
    try {
        _files->writeDurably(tmp, source);
        replaceMain(main, tmp);
    } catch (...) {
        // The caller is told this write failed, so its text must not come
        // back later as a recovery candidate.
        try {
            if (_files->exists(tmp)) _files->remove(tmp);
        } catch (const std::exception& error) {
            rt::logFailure(QStringLiteral("remove the temporary file of a failed write"), error);
        }
        throw;
    }
}

void FileWorkspaceStore::replaceMain(const QString& main, const QString& written) {
    const QString bak = main + kBak;
    if (_files->exists(bak)) _files->remove(bak);
    if (_files->exists(main)) _files->rename(main, bak);
    try {
        _files->rename(written, main);
    } catch (...) {
        if (!_files->exists(main) && _files->exists(bak)) {
            try {
                _files->rename(bak, main);
            } catch (const std::exception& error) {
                // The next read still repairs the main file from the backup.
                rt::logFailure(QStringLiteral("put the previous store file back"), error);
            }
        }
        throw;
    }
    _files->syncDirectory(QFileInfo(main).absolutePath());
}

void FileWorkspaceStore::stageNow(const QString& key, const ByteSource& source) {
    const QString staged = fileFor(key) + kStaged;
    try {
        _files->writeDurably(staged, source);
    } catch (...) {
        discardStagedNow(key);
        throw;
    }
}

void FileWorkspaceStore::commitStagedNow(const QString& key) {
    const QString main = fileFor(key);
    replaceMain(main, main + kStaged);
}

void FileWorkspaceStore::discardStagedNow(const QString& key) {
    try {
        const QString staged = fileFor(key) + kStaged;
        if (_files->exists(staged)) _files->remove(staged);
    } catch (const std::exception& error) {
        rt::logFailure(QStringLiteral("remove a staged store file"), error);
    }
}

std::optional<QByteArray> FileWorkspaceStore::readBackupBytesNow(const QString& key) {
    try {
        const QString backup = fileFor(key) + kBak;
        if (_files->exists(backup)) return _files->readAll(backup);
    } catch (const std::exception& error) {
        rt::logFailure(QStringLiteral("read the backup of a stored file"), error);
    }
    return std::nullopt;
}

std::optional<QByteArray> FileWorkspaceStore::readSync(const QString& key) {
    const QString main = fileFor(key);
    if (_files->exists(main)) return _files->readAll(main);
    // A write stopped between its two renames: the backup holds the last
    // completed text; the newer temporary one reaches the owner as a candidate.
    for (const QString& ending : {kBak, kTmp}) {
        if (_files->exists(main + ending)) {
            _files->rename(main + ending, main);
            _files->syncDirectory(QFileInfo(main).absolutePath());
            return _files->readAll(main);
        }
    }
    for (const QString& folder : oldStorageDirectories()) {
        for (const QString& path : oldFolderFiles(folder, key)) {
            try {
                if (!_files->exists(path)) continue;
                const QString text = decodeText(path);  // only text is brought in
                QByteArray bytes = text.toUtf8();
                writeBytesNow(key, bytes);
                return bytes;
            } catch (const std::exception& error) {
                rt::logFailure(QStringLiteral("copy a stored file in from an old folder"), error);
            }
        }
    }
    return std::nullopt;
}

std::optional<FileBytes> FileWorkspaceStore::mapBytesNow(const QString& key) {
    const QString main = fileFor(key);
    if (_files->exists(main)) return _files->readMapped(main);
    std::optional<QByteArray> bytes = readSync(key);
    if (!bytes) return std::nullopt;
    return FileBytes{std::move(*bytes)};
}

QCoro::Task<std::optional<QString>> FileWorkspaceStore::read(QString key) {
    const std::optional<QByteArray> bytes = readSync(key);
    if (!bytes) co_return std::nullopt;
    co_return textOf(*bytes, fileFor(key));
}

QCoro::Task<std::optional<QByteArray>> FileWorkspaceStore::readBytes(QString key) { co_return readSync(key); }

QCoro::Task<> FileWorkspaceStore::write(QString key, QString text) {
    writeBytesNow(key, text.toUtf8());
    co_return;
}

QCoro::Task<> FileWorkspaceStore::writeBytes(QString key, QByteArray utf8) {
    writeBytesNow(key, utf8);
    co_return;
}

QCoro::Task<std::optional<qint64>> FileWorkspaceStore::appendBytes(QString key, qint64 expectedSize,
                                                                   QByteArray bytes) {
    // The sync waits on the disk: on a worker, with a copy of the store, so
    // the caller's thread turns meanwhile and the store may go before it ends.
    auto appending = rt::offThread([store = *this, key = std::move(key), expectedSize, bytes = std::move(bytes)]() mutable {
        return store.appendBytesNow(key, expectedSize, bytes);
    });
    co_return co_await std::move(appending);
}

std::optional<qint64> FileWorkspaceStore::appendBytesNow(const QString& key, qint64 expectedSize,
                                                         const QByteArray& bytes) {
    // Only a file that exists takes an append: its folder is not made again
    // (a dozen system calls, as much as the append's own work).
    if (!_files->appendDurably(existingFileFor(key), expectedSize, bytes)) return std::nullopt;
    return expectedSize + bytes.size();
}

QCoro::Task<QStringList> FileWorkspaceStore::readRecoveryCandidates(QString key) {
    QStringList texts;
    const auto offer = [&](const QString& path) {
        try {
            if (_files->exists(path)) texts.append(decodeText(path));
        } catch (const std::exception& error) {
            rt::logFailure(QStringLiteral("read a recovery copy of a stored file"), error);
        }
    };
    try {
        // The key's own ".bak" is only the previous version after an ordinary
        // write; offering it would bring back entries the owner has since
        // removed. A ".tmp" exists only when a write was interrupted.
        const QString main = fileFor(key);
        offer(main + kTmp);

        const QString signature = recoverySignature();
        const QString marker = recoveryMarkerFor(key);
        bool acknowledged = false;
        try {
            acknowledged = _files->exists(marker) && decodeText(marker) == signature;
        } catch (const std::exception&) {
            // An unreadable marker counts as none: the old copies are offered again.
        }
        if (!acknowledged)
            for (const QString& folder : oldStorageDirectories())
                for (const QString& path : oldFolderFiles(folder, key)) offer(path);
    } catch (const std::exception& error) {
        rt::logFailure(QStringLiteral("look for recovery copies of a stored file"), error);
    }
    co_return texts;
}

QCoro::Task<> FileWorkspaceStore::acknowledgeRecoveryCandidates(QString key) {
    // Every load acknowledges; a durable write each time would cost a sync per load.
    const QString marker = recoveryMarkerFor(key);
    const QByteArray signature = recoverySignature().toUtf8();
    bool current = false;
    try {
        current = _files->exists(marker) && _files->readAll(marker) == signature;
    } catch (const std::exception&) {
        // An unreadable marker is written afresh.
    }
    if (!current) _files->writeDurably(marker, signature);
    co_return;
}

QCoro::Task<std::optional<QString>> FileWorkspaceStore::readBackup(QString key) {
    std::optional<QString> text;
    try {
        const QString backup = fileFor(key) + kBak;
        if (_files->exists(backup)) text = decodeText(backup);
    } catch (const std::exception& error) {
        rt::logFailure(QStringLiteral("read the backup of a stored file"), error);
    }
    co_return text;
}

QCoro::Task<> FileWorkspaceStore::preserveCopy(QString key, QString copyKey) {
    const QString main = fileFor(key);
    if (_files->exists(main)) writeBytesNow(copyKey, _files->readAll(main));
    co_return;
}

QString FileWorkspaceStore::keptCopyPath(const QString& copyKey) {
    QString name = copyKey;
    for (QChar& c : name) {
        const bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                           c == u'.' || c == u'-' || c == u'_';
        if (!plain) c = u'_';
    }
    return join(join(storageDirectory(), QStringLiteral("kept")), name + QStringLiteral(".json"));
}

QCoro::Task<QString> FileWorkspaceStore::keepAside(QString copyKey, QByteArray bytes) {
    const QString folder = join(ensureStorageDirectory(), QStringLiteral("kept"));
    if (!rt::private_files::makeFolder(folder))
        throw FileSystemException(QStringLiteral("Cannot create the folder of kept copies"), folder);
    for (int n = 1;; ++n) {
        const QString path = keptCopyPath(n == 1 ? copyKey : copyKey + u'-' + QString::number(n));
        if (_files->exists(path)) {
            if (_files->readAll(path) == bytes) co_return path;  // kept already
            continue;
        }
        // Whole or not at all: a copy cut short by a crash is no copy.
        const QString written = path + kTmp;
        _files->writeDurably(written, bytes);
        _files->rename(written, path);
        _files->syncDirectory(folder);
        co_return path;
    }
}

std::optional<QByteArray> FileWorkspaceStore::rawBytesNow(const QString& key) {
    const QString main = fileFor(key);
    if (!_files->exists(main)) return std::nullopt;
    return _files->readAll(main);
}

QCoro::Task<> FileWorkspaceStore::close() { co_return; }

}  // namespace quorvel_app::offline::workspace_store_native
