#pragma once

#include "platform/runtime/errors.h"

#include <QByteArray>
#include <QString>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>

namespace cloud_sdk::detail {

// How long a connection waits for another connection's lock before it fails.
inline constexpr int kBusyTimeoutMs = 10'000;

// Another program held the database longer than a connection waits for it.
// Nothing was written; the same work can be tried again.
class DatabaseBusy : public rt::Error {
public:
    using rt::Error::Error;
};

inline bool isLockConflict(int rc) { return (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED; }

inline QString busyMessage(const QString& what) {
    return QStringLiteral("%1: another program kept the cloud database busy for more than %2 seconds; "
                          "nothing was written, try again")
        .arg(what)
        .arg(kBusyTimeoutMs / 1000);
}

// Runs `sql` (statements without result rows). SQLite answers a few lock
// conflicts at once without asking the busy handler, notably a change of the
// journal mode while another process opens the same new file; those are
// retried here until the same bound. Returns the SQLite result code and, on
// failure, sets `message`.
inline int execWaitingForLocks(sqlite3* db, const char* sql, QString* message) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
    int pauseMs = 1;
    for (;;) {
        char* error = nullptr;
        const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
        if (rc == SQLITE_OK) return rc;
        // Inside a transaction a retried statement would lose the ones before it.
        const bool retry = isLockConflict(rc) && sqlite3_get_autocommit(db) != 0;
        if (!retry || std::chrono::steady_clock::now() >= deadline) {
            *message = QString::fromUtf8(error ? error : sqlite3_errstr(rc));
            sqlite3_free(error);
            return rc;
        }
        sqlite3_free(error);
        sqlite3_sleep(pauseMs);
        pauseMs = std::min(pauseMs * 2, 50);
    }
}

// A prepared statement kept for the life of its connection. Each use begins
// with start(); failures throw `Error` (a type constructible from a QString)
// whose text begins with `what`, e.g. "Account storage failed".
template <typename Error>
class SqliteStatement {
public:
    SqliteStatement(sqlite3* db, const char* sql, QString what) : _db(db), _what(std::move(what)) {
        if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &_stmt, nullptr) != SQLITE_OK)
            throw Error(QStringLiteral("Failed to prepare a statement: %1").arg(QString::fromUtf8(sqlite3_errmsg(db))));
    }
    ~SqliteStatement() { sqlite3_finalize(_stmt); }
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    // Binding starts a fresh use of the statement.
    SqliteStatement& start() {
        _reading = false;
        sqlite3_reset(_stmt);
        sqlite3_clear_bindings(_stmt);
        return *this;
    }
    SqliteStatement& bind(int i, const QByteArray& utf8) {
        sqlite3_bind_text(_stmt, i, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
        return *this;
    }
    SqliteStatement& bind(int i, const QString& text) { return bind(i, text.toUtf8()); }
    // An empty text is stored as NULL.
    SqliteStatement& bindOrNull(int i, const QString& text) {
        if (!text.isEmpty()) return bind(i, text);
        sqlite3_bind_null(_stmt, i);
        return *this;
    }
    SqliteStatement& bindBlob(int i, const QByteArray& bytes) {
        sqlite3_bind_blob(_stmt, i, bytes.constData(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
        return *this;
    }
    SqliteStatement& bind(int i, std::int64_t value) {
        sqlite3_bind_int64(_stmt, i, value);
        return *this;
    }
    SqliteStatement& bind(int i, bool value) { return bind(i, std::int64_t(value ? 1 : 0)); }

    // True while a row is available. A lock conflict that SQLite answers at
    // once (a snapshot another process moved past, a journal being recovered)
    // is waited out like the ones its busy handler waits for, as long as no row
    // was read and no transaction is open; past the bound it throws DatabaseBusy.
    bool step() {
        std::optional<std::chrono::steady_clock::time_point> deadline;
        int pauseMs = 1;
        for (;;) {
            const int rc = sqlite3_step(_stmt);
            if (rc == SQLITE_ROW) {
                _reading = true;
                return true;
            }
            if (rc == SQLITE_DONE) {
                _reading = false;
                return false;
            }
            const QString message = QString::fromUtf8(sqlite3_errmsg(_db));
            sqlite3_reset(_stmt);
            const bool first = !std::exchange(_reading, false);
            if (!isLockConflict(rc)) throw Error(QStringLiteral("%1: %2").arg(_what, message));
            const auto now = std::chrono::steady_clock::now();
            if (!deadline) deadline = now + std::chrono::milliseconds(kBusyTimeoutMs);
            if (!first || sqlite3_get_autocommit(_db) == 0 || now >= *deadline) throw DatabaseBusy(busyMessage(_what));
            sqlite3_sleep(pauseMs);
            pauseMs = std::min(pauseMs * 2, 50);
        }
    }
    void run() {
        while (step()) {
        }
        finish();
    }
    void finish() {
        _reading = false;
        sqlite3_reset(_stmt);
    }

    std::int64_t integer(int column) const { return sqlite3_column_int64(_stmt, column); }
    bool flag(int column) const { return integer(column) != 0; }
    // Column bytes stay valid until the next step or reset.
    const char* text(int column, qsizetype* size) const {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(_stmt, column));
        *size = sqlite3_column_bytes(_stmt, column);
        return p ? p : "";
    }
    QString text(int column) const {
        qsizetype size;
        const char* p = text(column, &size);
        return QString::fromUtf8(p, size);
    }
    const char* blob(int column, qsizetype* size) const {
        const auto* p = static_cast<const char*>(sqlite3_column_blob(_stmt, column));
        *size = sqlite3_column_bytes(_stmt, column);
        return p ? p : "";
    }

private:
    sqlite3* _db;
    sqlite3_stmt* _stmt = nullptr;
    QString _what;
    bool _reading = false;  // rows were read since the statement started
};

}  // namespace cloud_sdk::detail
