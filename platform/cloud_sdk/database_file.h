#pragma once

// Whether the database file a connection holds open is still the one its
// path names. A connection keeps reading and writing the file it opened
// after the file or its folder was removed, moved or replaced by a copy:
// what it commits then reaches no other process and is gone with the file.
// Each write asks here first and after, for the cost of one status look-up.

#include <QString>

#include <cstdint>
#include <optional>

namespace cloud_sdk::detail {

// Which file a path names: its device and file number where the system
// tells them; elsewhere its creation time, which tells a removal and most
// replacements.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t file = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of what `path` names now, the path itself (a symbolic link is
// not followed); none when nothing is there.
std::optional<FileIdentity> fileIdentity(const QString& path);

// How a database file is opened: a database seen once and gone since is
// never made anew in its place, where a write would be confirmed into an
// empty cloud.
enum class OpenMode { createIfMissing, existingOnly };

// The file a connection opened, taken right after it opened it.
class OpenedFile {
public:
    // An in-memory database: it never moves.
    OpenedFile() = default;
    explicit OpenedFile(QString path);

    // True when the path no longer names the opened file: removed, moved
    // with its folder, or replaced.
    bool moved() const;
    const QString& path() const { return _path; }

private:
    QString _path;
    std::optional<FileIdentity> _identity;
};

// The texts of a database that went away: a write that cannot be confirmed,
// and a database that is missing.
QString movedDatabaseMessage(const QString& path);
QString missingDatabaseMessage(const QString& path);

}  // namespace cloud_sdk::detail
