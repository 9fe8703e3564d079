#pragma once

#include "app/offline/workspace_store_native.h"

#include <QFile>
#include <QString>

#include <algorithm>
#include <optional>
#include <system_error>

namespace quorvel_app::offline::full_disk_files {

inline workspace_store_native::FileSystemException noSpace(const QString& path) {
    return workspace_store_native::FileSystemException(QStringLiteral("No space left on device"), path,
                                                       std::make_error_code(std::errc::no_space_on_device));
}

// The real file system on a disk with `room` bytes left: a write that would
// grow the files by more writes what fits, then fails as the system does
// (ENOSPC). Writing over bytes a file already has takes no room. Syncs can be
// made to fail (after the bytes are written, as an I/O error would), and so
// can an append that did reach the file (a store that says "full" too late).
class FullDiskFiles : public workspace_store_native::RealFileOperations {
public:
    std::optional<qint64> room;  // none: as much as is needed
    bool failSyncs = false;
    bool failAfterAppend = false;

    bool appendDurably(const QString& path, qint64 expectedSize, const QByteArray& bytes) override {
        const bool appended = RealFileOperations::appendDurably(path, expectedSize, bytes);
        if (appended && failAfterAppend) throw noSpace(path);
        return appended;
    }

protected:
    void writeAll(QFile& file, const char* data, qint64 size, const QString& path) override {
        if (room) {
            const qint64 growth = std::max<qint64>(0, file.pos() + size - file.size());
            if (growth > *room) {
                RealFileOperations::writeAll(file, data, size - (growth - *room), path);
                room = 0;
                throw noSpace(path);
            }
            *room -= growth;
        }
        RealFileOperations::writeAll(file, data, size, path);
    }
    void syncData(QFile& file, const QString& path) override {
        if (failSyncs)
            throw workspace_store_native::FileSystemException(QStringLiteral("Input/output error"), path,
                                                              std::make_error_code(std::errc::io_error));
        RealFileOperations::syncData(file, path);
    }
};

}  // namespace quorvel_app::offline::full_disk_files
