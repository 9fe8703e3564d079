#pragma once

#include "app/offline/queue_damage.h"
#include "app/offline/queue_journal.h"
#include "app/offline/workspace_store_native.h"
#include "platform/runtime/json.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <optional>

// Direct access to a queue's files, to plant what a crash, an earlier build
// or a damaged disk leaves behind, and to see what a save wrote.
namespace quorvel_app::offline::queue_test_files {

inline QString mainFile(const QString& key) { return FileWorkspaceStore().fileFor(key); }

// Where a damaged file of the queue with this key is kept aside: the first
// copy, or the nth beside it.
inline QString keptCopy(const QString& queueKey, int n = 1) {
    const QString copyKey = queueKey + QStringLiteral(".unreadable");
    return FileWorkspaceStore::keptCopyPath(n == 1 ? copyKey : copyKey + u'-' + QString::number(n));
}

inline std::optional<QByteArray> contents(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll();
}

// The records of a framed file without the zeros an append leaves after
// them as room for the next ones.
inline QByteArray recordsOf(QByteArray bytes) {
    qsizetype end = bytes.size();
    while (end > 0 && bytes.at(end - 1) == '\0') --end;
    bytes.truncate(end);
    return bytes;
}

inline void put(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) qFatal("cannot write %s", qPrintable(path));
    file.write(bytes);
}

// Changes one byte of the text `note` in the last record that names `id` in
// the queue file at `path`: the record's check fails, its text still reads.
inline void damageReadably(const QString& path, const QString& id, const QByteArray& note = "abcdef") {
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite)) qFatal("cannot open %s", qPrintable(path));
    QByteArray bytes = file.readAll();
    const qsizetype record = bytes.lastIndexOf(QByteArray("\"") + id.toUtf8() + "\"");
    const qsizetype at = bytes.indexOf(note, record);
    if (record < 0 || at < 0) qFatal("no record of %s", qPrintable(id));
    bytes[at] = char(bytes.at(at) ^ 0x01);
    file.seek(0);
    file.write(bytes);
}

// Every entry kept for review, sent as it was read: what the cashier does
// once they have seen what was damaged, where the till holds no copy of its
// own. `queueId` gives the id the queue holds an entry by.
template <typename Entry, typename QueueId>
QList<KeptRelease<Entry>> keptAsRead(const QList<Entry>& entries, QueueId queueId) {
    QList<KeptRelease<Entry>> releases;
    for (const Entry& entry : entries)
        if (entry.keptForReview) releases.append({std::invoke(queueId, entry), entry});
    return releases;
}

// The entries a queue file holds, in the list form of earlier builds: "[" and
// each entry's text as the file holds it, "," between, "]". A file of that
// form is given as it is. `idOf` names an entry by its map.
inline std::optional<QByteArray> entriesText(const std::optional<QByteArray>& file,
                                             const std::function<QString(const rt::Map&)>& idOf) {
    if (!file || !queue_journal::isJournal(*file)) return file;
    QStringList ids;
    QList<QByteArray> texts;
    for (const queue_journal::Record& record : queue_journal::parse(*file).records) {
        const rt::Value value = rt::json::decode(record.payload);
        if (record.kind == queue_journal::RecordKind::put) {
            const QString id = idOf(value.asMap());
            const qsizetype at = ids.indexOf(id);
            if (at >= 0) {
                texts[at] = record.payload;
            } else {
                ids.append(id);
                texts.append(record.payload);
            }
            continue;
        }
        for (const rt::Value& gone : value.asList()) {
            const qsizetype at = ids.indexOf(gone.asText());
            if (at < 0) continue;
            ids.removeAt(at);
            texts.removeAt(at);
        }
    }
    return "[" + texts.join(',') + "]";
}

inline QString mapText(const rt::Map& map, const char* key) { return map.value(QString::fromLatin1(key)).asText(); }

inline std::optional<QByteArray> saleEntries(const QString& path) {
    return entriesText(contents(path), [](const rt::Map& map) { return mapText(map, "saleId"); });
}
inline std::optional<QByteArray> commandEntries(const QString& path) {
    return entriesText(contents(path), [](const rt::Map& map) { return mapText(map, "commandId"); });
}
inline std::optional<QByteArray> childEntries(const QString& path) {
    return entriesText(contents(path), [](const rt::Map& map) {
        return mapText(map, "businessId") + u'/' + mapText(map, "field") + u'/' + mapText(map, "childId");
    });
}

// A framed queue file of at least `size` bytes made to be slow to read: tiny
// sound entries ("s0", "s1", ...), removals of an id it does not hold, frame
// lines that announce more bytes than there are, frame lines that each claim
// everything up to the file's last byte, whose check fails, and after them,
// in half as many bytes again, frame lines that all claim to end where a
// chain of records whose closing newlines changed begins.
inline QByteArray craftedQueueFile(qsizetype size,
                                   queue_journal::FrameForm form = queue_journal::FrameForm::checked) {
    using queue_journal::RecordKind;
    QByteArray file = queue_journal::header(form);
    const QByteArray huge = queue_journal::frameLine(RecordKind::put, 0xffffffff, 0, form);
    const QByteArray empty = queue_journal::frameLine(RecordKind::put, 0, 0, form);
    QList<qsizetype> claims;
    for (int n = 0; file.size() < size; ++n) {
        file += queue_journal::frame(RecordKind::put, QStringLiteral(R"({"saleId":"s%1"})").arg(n).toUtf8(), form);
        file += queue_journal::frame(RecordKind::drop, R"(["gone"])", form);
        file += huge;
        claims.append(file.size());
        file += empty;
    }
    file += queue_journal::frame(RecordKind::drop, R"(["gone"])", form);
    QList<qsizetype> sameEnd;
    const qsizetype body = file.size();
    while (file.size() < body + size / 4) {
        sameEnd.append(file.size());
        file += empty;
    }
    file += 'x';  // the chain begins where no line does
    const qsizetype chainAt = file.size();
    for (int n = 0; file.size() < body + size / 2; ++n) {
        QByteArray record = queue_journal::frame(RecordKind::put, QStringLiteral(R"({"saleId":"c%1"})").arg(n).toUtf8(), form);
        record.back() = 'x';
        file += record;
    }
    const auto claim = [&](qsizetype at, qsizetype end) {
        const qsizetype payloadAt = at + empty.size();
        file.replace(at, empty.size(), queue_journal::frameLine(RecordKind::put, quint32(end - payloadAt), 0, form));
    };
    for (const qsizetype at : claims) claim(at, file.size() - 1);
    for (const qsizetype at : sameEnd) claim(at, chainAt - 1);
    return file;
}

// The real file system without its syncs, for tests that read and write a
// queue many times over and care for what is in its files, not when they
// reach the disk.
class UnsyncedFiles final : public workspace_store_native::RealFileOperations {
public:
    void writeDurably(const QString& path, const workspace_store_native::ByteSource& source) override {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw workspace_store_native::FileSystemException(QStringLiteral("The file could not be created"), path);
        source([&](const char* data, qsizetype size) { writeAll(file, data, size, path); });
    }
    using RealFileOperations::writeDurably;
    void syncDirectory(const QString&) override {}

protected:
    void syncData(QFile&, const QString&) override {}
};

// The real file system, counting reads of queue files (and those made on the
// thread of the application object, the UI thread) and able to fail writes.
class CountingFiles final : public workspace_store_native::RealFileOperations {
public:
    QByteArray readAll(const QString& path) override {
        if (path.endsWith(QStringLiteral(".json"))) {
            ++reads;
            if (QThread::currentThread() == QCoreApplication::instance()->thread()) ++readsOnAppThread;
        }
        return RealFileOperations::readAll(path);
    }
    void writeDurably(const QString& path, const workspace_store_native::ByteSource& source) override {
        if (failWrites) throw workspace_store_native::FileSystemException(QStringLiteral("Disk full"), path);
        RealFileOperations::writeDurably(path, source);
    }
    bool appendDurably(const QString& path, qint64 expectedSize, const QByteArray& bytes) override {
        if (failWrites) throw workspace_store_native::FileSystemException(QStringLiteral("Disk full"), path);
        return RealFileOperations::appendDurably(path, expectedSize, bytes);
    }
    std::atomic<int> reads = 0;
    std::atomic<int> readsOnAppThread = 0;
    bool failWrites = false;
};

}  // namespace quorvel_app::offline::queue_test_files
