/*
 * Finds the user of an ID token in a SQLite file and remembers what it found. A lookup hashes the
 * token, tries the known tokens, then opens the file on first need and queries the table by that
 * hash. The connection and the map are used without a lock, so calls on one Verifier must not
 * overlap.
 */
#include "platform/cloud_sdk/id_tokens.h"

#include "platform/cloud_sdk/database_file.h"
#include "platform/cloud_sdk/sqlite_statement.h"
#include "platform/cloud_sdk/storage.h"
#include "platform/runtime/private_files.h"

#include <QCryptographicHash>

#include <chrono>

namespace cloud_sdk::detail::id_tokens {

namespace {

// A verifier keeps at most this many known tokens (a few per user and hour).
constexpr qsizetype kMaxKnown = 4096;

}  // namespace

QString hashOf(const QString& token) {
    return QString::fromLatin1(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

std::int64_t cloudNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

Verifier::Verifier(QString file) : _file(std::move(file)) {}

Verifier::~Verifier() {
    if (_db) sqlite3_close(_db);
}

void Verifier::open() {
    if (_db) return;
    // The accounts' side makes the file with the first account; a file that
    // is not there (gone with its folder) is not made anew by a reader.
    if (!fileIdentity(_file)) throw StorageError(missingDatabaseMessage(_file));
    if (!rt::private_files::prepareDatabaseFile(_file))
        throw StorageError(QStringLiteral("Failed to open the cloud database %1: the file cannot be used").arg(_file));
    const QByteArray name = _file.toUtf8();
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(name.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW,
                                   nullptr);
    // SQLite can hand back a handle even when opening fails. The message is read from it before it
    // is closed; a null handle means memory ran out, and closing null does nothing.
    if (rc != SQLITE_OK) {
        const QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
        sqlite3_close(db);
        throw StorageError(QStringLiteral("Failed to open the cloud database %1: %2").arg(_file, message));
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    for (const char* sql : {"PRAGMA journal_mode=WAL", kCreateTable, kCreateIndex}) {
        QString message;
        const int result = execWaitingForLocks(db, sql, &message);
        if (result == SQLITE_OK) continue;
        sqlite3_close(db);
        if (isLockConflict(result)) throw DatabaseBusy(busyMessage(QStringLiteral("The cloud database")));
        throw StorageError(QStringLiteral("SQLite failed: %1").arg(message));
    }
    // Set only once the journal mode and the schema are in place, so a failed attempt leaves it
    // null and the next lookup starts over.
    _db = db;
}

std::optional<QString> Verifier::userOf(const QString& token, std::int64_t nowMs) {
    if (token.isEmpty()) return std::nullopt;
    const QString hash = hashOf(token);
    // Expiry is checked on a remembered token too: with expiresAt 1000 it is accepted at nowMs 999
    // and refused at 1000.
    if (const auto known = _known.constFind(hash); known != _known.cend())
        return known->expiresAt > nowMs ? std::optional<QString>(known->uid) : std::nullopt;
    open();
    SqliteStatement<StorageError> query(_db, "SELECT uid, expires_at FROM auth_id_tokens WHERE token_hash = ?1",
                                        QStringLiteral("Reading an ID token failed"));
    query.start().bind(1, hash);
    // An unknown token is not remembered, so one recorded later is found by the next call.
    if (!query.step()) return std::nullopt;
    const Known found{query.text(0), query.integer(1)};
    query.finish();
    // Dropping the whole map at the cap bounds its memory; dropped tokens are read from the file
    // again.
    if (_known.size() >= kMaxKnown) _known.clear();
    _known.insert(hash, found);
    return found.expiresAt > nowMs ? std::optional<QString>(found.uid) : std::nullopt;
}

}  // namespace cloud_sdk::detail::id_tokens
