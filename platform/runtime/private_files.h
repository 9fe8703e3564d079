#pragma once

#include <QByteArray>
#include <QString>

// Files that hold credentials or a user's private data: folders the program
// creates for them are readable by their owner only (0700), the files 0600,
// and a file is never opened through a symbolic link planted in its place.
namespace rt::private_files {

// Creates `path` and any missing parents, each new one 0700; folders that
// exist keep their permissions. False when `path` is not a usable folder.
bool makeFolder(const QString& path);

// Makes an existing file or a new empty one owner-only (0600) without
// following a symbolic link at `path`. False when that is not possible.
bool restrictFile(const QString& path);

// Opens `path` for appending, creating it 0600, refusing a symbolic link;
// returns the descriptor or -1.
int openForAppend(const QString& path);

}  // namespace rt::private_files
