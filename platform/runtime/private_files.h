#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <memory>

// Files that hold credentials or a user's private data: folders the program
// creates for them are readable by their owner only (0700), the files 0600,
// and a file is never opened through a symbolic link planted in its place.
// On Windows the user's own data folders already keep others out (their
// access lists are inherited), so there only the link and file checks apply.
namespace rt::private_files {

// Creates `path` and any missing parents, each new one 0700; folders that
// exist keep their permissions. False when `path` is not a usable folder.
bool makeFolder(const QString& path);

// Readies `path` for a database that SQLite opens next: a missing file is
// created owner-only (0600), an existing one must be a regular file of this
// user and loses any group or other permission, as do its "-wal" and "-shm"
// files. No symbolic link is followed, and no descriptor is ever opened on the
// file itself: closing one would drop every POSIX lock the process holds on
// it, SQLite's included, while a connection of the process has it open.
// False when the file cannot be made so.
bool prepareDatabaseFile(const QString& path);

// Opens `path` for appending, creating it 0600, refusing a symbolic link;
// null when it cannot be opened so.
std::unique_ptr<QFile> openForAppend(const QString& path);

}  // namespace rt::private_files
