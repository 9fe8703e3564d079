#pragma once

#include "platform/runtime/errors.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <system_error>

class QFile;

namespace quorvel_app::offline {

// The app's durable local storage: one JSON text file per key in the user's
// roaming application-data folder, replaced crash-safely through a ".tmp" and
// a ".bak" file, with copies from the folders of earlier builds brought in.
namespace workspace_store_native {

// A file could not be read, written, moved or removed. `path` names the file;
// `cause` is the system's error, where one is known.
class FileSystemException : public rt::Error {
public:
    FileSystemException(QString message, QString path, std::error_code cause = {})
        : rt::Error(QStringLiteral("%1 (%2)").arg(message, path)), _path(std::move(path)), _cause(cause) {}
    const QString& path() const { return _path; }
    const std::error_code& cause() const { return _cause; }
    // The disk, or the user's share of it, has no room left.
    bool diskFull() const;

private:
    QString _path;
    std::error_code _cause;
};

// Receives the next piece of a file's bytes.
using ByteSink = std::function<void(const char* data, qsizetype size)>;
// Gives a file's bytes, in order, to the sink it is passed. It may throw; the
// write then fails.
using ByteSource = std::function<void(const ByteSink& sink)>;

// A file's bytes, mapped into memory where the file is large: `bytes` stays
// valid while `keep` (what holds the mapping, when there is one) lives.
struct FileBytes {
    QByteArray bytes;
    std::shared_ptr<const void> keep{};
};

// The zeros an append that grows a file leaves after its bytes (see
// FileOperations::appendDurably): room for a few dozen sales.
inline constexpr qint64 kAppendReserve = 64 * 1024;

// The few file operations the store needs, so tests can make one of them fail.
// Each throws FileSystemException on failure.
class FileOperations {
public:
    virtual ~FileOperations() = default;
    virtual bool exists(const QString& path) = 0;
    virtual QByteArray readAll(const QString& path) = 0;
    // The same bytes, mapped rather than copied where the system can: the
    // pages of a large file are then read as they are first touched, on
    // whichever thread touches them, and never copied.
    virtual FileBytes readMapped(const QString& path) { return {readAll(path)}; }
    // Replaces the file with the bytes `source` gives, written as they come
    // (a large file is never held whole), and has them on disk before
    // returning. Fails with the source's exception when it throws.
    virtual void writeDurably(const QString& path, const ByteSource& source) = 0;
    // The same for bytes at hand (through the virtual form above).
    void writeDurably(const QString& path, const QByteArray& bytes) {
        writeDurably(path, [&bytes](const ByteSink& sink) { sink(bytes.constData(), bytes.size()); });
    }
    // When the file exists and is at least `expectedSize` bytes long, writes
    // `bytes` at that offset and has them on disk before returning true: one
    // sync. Zeros beyond `expectedSize` are room an earlier append left and
    // are written over; anything else there is the end of a write that never
    // completed and is cut away. A write that grows the file leaves
    // kAppendReserve zeros after `bytes` where the disk has room for them, so
    // the next appends keep its size. On failure the file is cut back to
    // `expectedSize`: the bytes are in the file exactly when this returns.
    // False, with the file untouched, when it is missing or shorter.
    // Only for files whose readers stop at zeros (queue_journal's form), and
    // whose owners append at the end of what they read, not at the file's size.
    virtual bool appendDurably(const QString& path, qint64 expectedSize, const QByteArray& bytes) = 0;
    // Renames to a name that does not exist at that moment.
    virtual void rename(const QString& from, const QString& to) = 0;
    virtual void remove(const QString& path) = 0;
    // Makes completed renames in `directory` durable; best effort.
    virtual void syncDirectory(const QString& directory) = 0;
};

// The real file system.
class RealFileOperations : public FileOperations {
public:
    bool exists(const QString& path) override;
    QByteArray readAll(const QString& path) override;
    FileBytes readMapped(const QString& path) override;
    using FileOperations::writeDurably;
    void writeDurably(const QString& path, const ByteSource& source) override;
    bool appendDurably(const QString& path, qint64 expectedSize, const QByteArray& bytes) override;
    void rename(const QString& from, const QString& to) override;
    void remove(const QString& path) override;
    void syncDirectory(const QString& directory) override;

protected:
    // Every byte the operations above write goes through these two, so that
    // a test can fill the disk at any byte or fail a sync. Each throws
    // FileSystemException with the system's cause.
    // Writes all `size` bytes at the file's position.
    virtual void writeAll(QFile& file, const char* data, qint64 size, const QString& path);
    // Has an append's bytes, and the file's size, on the disk.
    virtual void syncData(QFile& file, const QString& path);
};

class FileWorkspaceStore {
public:
    explicit FileWorkspaceStore(std::shared_ptr<FileOperations> files = std::make_shared<RealFileOperations>());

    // The text stored under `key`, or none. Repairs a missing main file from
    // its backup or temporary file, else copies the key in from an old folder.
    // Fails when the main file exists but cannot be read or is not UTF-8.
    QCoro::Task<std::optional<QString>> read(QString key);
    // The same as bytes, for an owner whose decoder checks the UTF-8 itself
    // (the JSON reader does): a large file is not turned into text and back.
    QCoro::Task<std::optional<QByteArray>> readBytes(QString key);
    // The same, done before returning: for a worker thread. Reads of one
    // key must not overlap its writes.
    std::optional<QByteArray> readBytesNow(const QString& key) { return readSync(key); }
    // The same, mapped where the main file is large (see FileOperations::readMapped).
    std::optional<FileBytes> mapBytesNow(const QString& key);
    // Replaces the text under `key`. On failure the previous text stays
    // readable and no temporary file of this write is left behind.
    QCoro::Task<> write(QString key, QString text);
    // The same with the text as UTF-8 bytes.
    QCoro::Task<> writeBytes(QString key, QByteArray utf8);
    // For an owner whose file grows by records it can tell apart from a cut
    // end (queue_journal): appends `bytes` to the main file of `key` when it
    // exists and is at least `expectedSize` bytes long (what lies beyond is
    // written over or cut away, see FileOperations::appendDurably), with one
    // write and one sync. The end of the records after it, where the next
    // append goes; none, with nothing written, when the file is missing or
    // shorter (the owner then writes it whole). A failure leaves the records
    // before `expectedSize` as they were, without `bytes`.
    QCoro::Task<std::optional<qint64>> appendBytes(QString key, qint64 expectedSize, QByteArray bytes);
    // The same, done before returning: for a worker thread.
    std::optional<qint64> appendBytesNow(const QString& key, qint64 expectedSize, const QByteArray& bytes);
    // The same, done before returning: for a worker thread. Writes of one key
    // must not overlap.
    void writeBytesNow(const QString& key, const QByteArray& utf8);
    // The same with the bytes written as `source` gives them, so that a
    // large file is never held whole. Fails, leaving the previous text, when
    // the source throws.
    void writeNow(const QString& key, const ByteSource& source) { writeSync(key, source); }
    // For a long write that must not hold up the key's other writes: writes
    // the bytes `source` gives to a file of their own beside the main file
    // (not a recovery candidate; the next staging replaces it), on disk
    // before returning. A worker's call; stagings of one key must not overlap.
    void stageNow(const QString& key, const ByteSource& source);
    // The staged file of `key` becomes its main file as a write leaves it:
    // the previous main file is the backup. Must not overlap other writes of
    // the key.
    void commitStagedNow(const QString& key);
    // Removes the staged file of `key`, if any; best effort.
    void discardStagedNow(const QString& key);
    // The bytes of the backup of `key` (the main file before the last
    // completed write), or none. Never fails.
    std::optional<QByteArray> readBackupBytesNow(const QString& key);
    // Older copies of `key` for the owner to merge: the temporary file left by
    // an interrupted write, and, until acknowledged, the old folders' copies.
    // Never fails; unreadable files are skipped.
    QCoro::Task<QStringList> readRecoveryCandidates(QString key);
    // Records that the owner has merged the old folders' copies of `key`;
    // writes the marker only when it does not already say so.
    QCoro::Task<> acknowledgeRecoveryCandidates(QString key);
    // The text before the last completed write (the backup file), or none.
    // Not a recovery candidate: only for an owner whose main file cannot be
    // decoded, where the previous version is the best there is. Never fails.
    QCoro::Task<std::optional<QString>> readBackup(QString key);
    // Keeps a copy of the main file of `key` (the bytes as they are) under
    // `copyKey`, so a file an owner cannot decode is set aside before it is
    // overwritten. Does nothing when the main file does not exist.
    QCoro::Task<> preserveCopy(QString key, QString copyKey);
    // Keeps `bytes` in a file of its own named after `copyKey` (keptCopyPath),
    // or, when a copy of other bytes is there already, after copyKey + "-2",
    // "-3", ...: what was kept aside is never written over. The path of the
    // copy, whose name a person can read (the store's own names are encoded).
    QCoro::Task<QString> keepAside(QString copyKey, QByteArray bytes);
    // Where keepAside keeps the copy of `copyKey`: "kept/<copyKey>.json" in
    // the storage folder, characters other than letters, digits, ".", "-"
    // and "_" written as "_".
    static QString keptCopyPath(const QString& copyKey);
    // The bytes of the main file of `key` as they are, without any repair;
    // none when it does not exist.
    std::optional<QByteArray> rawBytesNow(const QString& key);
    // Nothing is held open.
    QCoro::Task<> close();

    // The folder of this build's files (not created here).
    static QString storageDirectory();
    // The key's file-name form: unpadded base64url of its UTF-8 bytes.
    static QString safeKey(const QString& key);
    // The main file and the recovery marker of `key`; both create the storage folder first.
    QString fileFor(const QString& key) const;
    // The same main file without creating the folder, for a file that must exist.
    static QString existingFileFor(const QString& key);
    QString recoveryMarkerFor(const QString& key) const;
    // The folders earlier builds kept their files in, in search order.
    static QStringList oldStorageDirectories();
    // Changes whenever an old folder appears, disappears or changes.
    static QString recoverySignature();

private:
    std::optional<QByteArray> readSync(const QString& key);
    void writeSync(const QString& key, const ByteSource& source);
    // `written`, a whole file beside `main`, becomes the main file, and the
    // main file before it the backup; a failed switch puts the main file
    // back where it went missing, then fails.
    void replaceMain(const QString& main, const QString& written);
    QString decodeText(const QString& path);
    static QString textOf(const QByteArray& bytes, const QString& path);

    std::shared_ptr<FileOperations> _files;
};

// A new store over the real file system.
FileWorkspaceStore openWorkspaceStore();

// The program's own folder in the user's data folder ($APPDATA, else the
// per-user data location): "Quorvel Apps/Quorvel POS" (not created here).
QString applicationDataFolder();

}  // namespace workspace_store_native

using workspace_store_native::FileWorkspaceStore;

}  // namespace quorvel_app::offline
