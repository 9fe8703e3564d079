#pragma once

#include "app/offline/workspace_store_native.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <optional>

// Direct access to a queue's files, to plant what a crash, an earlier build
// or a damaged disk leaves behind, and to see what a save wrote.
namespace queue_test_files {

inline QString mainFile(const QString& key) { return FileWorkspaceStore()._fileFor(key); }

inline std::optional<QByteArray> contents(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll();
}

inline void put(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) qFatal("cannot write %s", qPrintable(path));
    file.write(bytes);
}

// The real file system, counting reads of queue files and able to fail writes.
class CountingFiles final : public workspace_store_native::RealFileOperations {
public:
    QByteArray readAll(const QString& path) override {
        if (path.endsWith(QStringLiteral(".json"))) ++reads;
        return RealFileOperations::readAll(path);
    }
    void writeDurably(const QString& path, const workspace_store_native::ByteSource& source) override {
        if (failWrites) throw workspace_store_native::FileSystemException(QStringLiteral("Disk full"), path);
        RealFileOperations::writeDurably(path, source);
    }
    bool rewriteTailDurably(const QString& path, qint64 expectedSize, const QByteArray& bytes,
                            qint64 unchanged) override {
        if (failWrites) throw workspace_store_native::FileSystemException(QStringLiteral("Disk full"), path);
        return RealFileOperations::rewriteTailDurably(path, expectedSize, bytes, unchanged);
    }
    int reads = 0;
    bool failWrites = false;
};

}  // namespace queue_test_files
