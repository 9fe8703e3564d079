#pragma once

// The ID tokens a project's authentication has issued, kept in the project's
// default database file beside its accounts: the SHA-256 of each token (never
// the token), its user and when it expires. The authentication records every
// token it hands out (auth_store.h); the document database reads the user of
// every request from the token the request carries, and refuses a token that
// is unknown, expired or another user's.

#include <QHash>
#include <QString>

#include <cstdint>
#include <optional>

struct sqlite3;

namespace cloud_sdk::detail::id_tokens {

// The table, created by whichever side opens the file first.
inline constexpr const char* kCreateTable =
    "CREATE TABLE IF NOT EXISTS auth_id_tokens (token_hash TEXT PRIMARY KEY, uid TEXT NOT NULL, "
    "expires_at INTEGER NOT NULL) WITHOUT ROWID";
inline constexpr const char* kCreateIndex =
    "CREATE INDEX IF NOT EXISTS auth_id_tokens_by_uid ON auth_id_tokens (uid, expires_at)";

// The stored form of a token: its SHA-256, in hexadecimal.
QString hashOf(const QString& token);

// The cloud's own time, in milliseconds since the epoch, by which a token's
// expiry is recorded and checked. (The authentication's clock, which tests
// may set, only decides when a terminal renews its token.)
std::int64_t cloudNowMs();

// Reads the tokens of one project for the document database: its own
// connection to the project's default database file, opened at the first
// check. Used by one thread at a time.
class Verifier {
public:
    explicit Verifier(QString file);
    ~Verifier();
    Verifier(const Verifier&) = delete;
    Verifier& operator=(const Verifier&) = delete;

    // The user of `token` when it was issued and expires after `nowMs`
    // (milliseconds since the epoch); none otherwise. Throws StorageError
    // (or DatabaseBusy) when the file cannot be read.
    std::optional<QString> userOf(const QString& token, std::int64_t nowMs);

private:
    struct Known {
        QString uid;
        std::int64_t expiresAt = 0;
    };
    void open();

    QString _file;
    sqlite3* _db = nullptr;
    // Tokens already found, so that a request costs no read once its token is known.
    QHash<QString, Known> _known;
};

}  // namespace cloud_sdk::detail::id_tokens
