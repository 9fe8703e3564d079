#pragma once

#include "platform/cloud_sdk/database_file.h"
#include "platform/cloud_sdk/sqlite_statement.h"
#include "platform/runtime/errors.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>


namespace cloud_sdk::auth {

class AuthStoreError : public rt::Error {
public:
    using rt::Error::Error;
};

struct StoredProvider {
    QString providerId;   // "password", ...
    QString providerUid;  // the account's id at that provider (the e-mail for "password")
    friend bool operator==(const StoredProvider&, const StoredProvider&) = default;
};

// One account. Times are milliseconds since the epoch. The password hash is
// never part of this record; it is read and written on its own.
struct StoredUser {
    QString uid;
    QString email;  // lower case; empty for anonymous and custom-token accounts
    QString displayName;
    QString photoUrl;
    QString phoneNumber;
    bool emailVerified = false;
    bool disabled = false;
    bool anonymous = false;
    std::int64_t createdAt = 0;
    std::int64_t lastSignInAt = 0;
    std::vector<StoredProvider> providers;  // in link order

    bool hasProvider(const QString& providerId) const;
};

struct StoredSession {
    QString uid;
    std::int64_t createdAt = 0;
    std::int64_t authenticatedAt = 0;  // the last time the user proved the password
};

enum class ActionOperation { VerifyEmail, PasswordReset, VerifyAndChangeEmail };
QString actionOperationName(ActionOperation operation);  // "verifyEmail", "passwordReset", "verifyAndChangeEmail"

struct StoredActionCode {
    ActionOperation operation = ActionOperation::VerifyEmail;
    QString uid;
    QString email;     // the address the code was sent to
    QString newEmail;  // the address to change to (VerifyAndChangeEmail)
    std::int64_t createdAt = 0;
    std::int64_t expiresAt = 0;
};

// The accounts of one cloud project, in the project's SQLite database beside
// its documents (tables "auth_*", WAL, prepared statements only). Secrets are
// kept only as hashes: password hashes (PBKDF2) and SHA-256 hashes of session
// ids, action codes, custom tokens and ID tokens. Used by one thread at a time.
class AuthStore {
public:
    // Opens or creates the file (with existingOnly: opens it only when it is
    // there) and its tables. Throws AuthStoreError.
    explicit AuthStore(const QString& file,
                       cloud_sdk::detail::OpenMode mode = cloud_sdk::detail::OpenMode::createIfMissing);
    ~AuthStore();
    AuthStore(const AuthStore&) = delete;
    AuthStore& operator=(const AuthStore&) = delete;

    // The database file of a project's default database in `cloudDir`.
    static QString projectFile(const QString& cloudDir, const QString& projectId);

    // True once the path no longer names the file this store opened (removed,
    // moved with its folder, or replaced).
    bool moved() const { return _file.moved(); }

    // Runs `work` in one IMMEDIATE transaction, rolled back when it throws.
    void transaction(const std::function<void()>& work);

    std::optional<StoredUser> userById(const QString& uid);
    std::optional<StoredUser> userByEmail(const QString& email);  // case-insensitive
    std::vector<StoredUser> users();
    // Empty when the account has no password.
    QString passwordHash(const QString& uid);

    // Inserts the account (fails for a uid or e-mail that exists).
    void insertUser(const StoredUser& user, const QString& passwordHash);
    // Writes every field of the record but the password, and its providers,
    // in one transaction (the caller's, or one of its own).
    void saveUser(const StoredUser& user);
    void setLastSignIn(const QString& uid, std::int64_t at);
    void setPasswordHash(const QString& uid, const QString& passwordHash);
    // Removes the account with its providers, sessions and action codes.
    void deleteUser(const QString& uid);

    void insertSession(const QString& sessionHash, const StoredSession& session);
    std::optional<StoredSession> session(const QString& sessionHash);
    void setSessionAuthenticated(const QString& sessionHash, std::int64_t at);
    void deleteSession(const QString& sessionHash);
    // Revokes every session of the account except `keepHash`.
    void deleteSessionsOf(const QString& uid, const QString& keepHash = QString());

    void insertActionCode(const QString& codeHash, const StoredActionCode& code);
    std::optional<StoredActionCode> actionCode(const QString& codeHash);
    void deleteActionCode(const QString& codeHash);
    void deleteActionCodesOf(const QString& uid, ActionOperation operation);

    // Failed password checks per e-mail, for throttling.
    void recordFailedSignIn(const QString& email, std::int64_t at);
    int failedSignInsSince(const QString& email, std::int64_t since);
    void clearFailedSignIns(const QString& email);
    void pruneFailedSignIns(std::int64_t before);

    // Records an ID token handed to `uid` (as its hash, id_tokens.h), valid
    // for `lifetimeMs` from now by the cloud's time; the user's expired tokens go.
    void insertIdToken(const QString& token, const QString& uid, std::int64_t lifetimeMs);

    void insertCustomToken(const QString& tokenHash, const QString& uid, std::int64_t expiresAt);
    // The uid of an unexpired custom token.
    std::optional<QString> customTokenUid(const QString& tokenHash, std::int64_t now);

private:
    using Statement = cloud_sdk::detail::SqliteStatement<AuthStoreError>;
    Statement& statement(int id, const char* sql);
    void exec(const char* sql);
    void loadProviders(StoredUser& user);
    std::optional<StoredUser> readUser(Statement& query);

    sqlite3* _db = nullptr;
    cloud_sdk::detail::OpenedFile _file;
    std::vector<std::unique_ptr<Statement>> _statements;
};

}  // namespace cloud_sdk::auth
