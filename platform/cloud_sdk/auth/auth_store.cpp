/*
 * Keeps accounts, linked providers, sessions, action codes, failed sign-ins and tokens in one
 * SQLite database. The constructor prepares the file, opens the connection and creates the tables;
 * afterwards each method fetches its prepared statement from a cache, binds the values and runs
 * it. The connection and the statement cache are shared by all methods and have no lock here, so
 * one thread at a time may use a store. Methods that write several rows rely on transaction() to
 * make them one change; saveUser opens one itself when none is running. Sessions, action codes and
 * custom tokens arrive already hashed, while ID tokens are hashed on the way in.
 */
#include "platform/cloud_sdk/auth/auth_store.h"

#include "platform/runtime/private_files.h"

#include "platform/cloud_sdk/firestore.h"
#include "platform/cloud_sdk/id_tokens.h"
#include "platform/cloud_sdk/storage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

namespace cloud_sdk::auth {

// The comparison is exact, including upper and lower case. An account without providers gives
// false.
bool StoredUser::hasProvider(const QString& providerId) const {
    for (const auto& provider : providers)
        if (provider.providerId == providerId) return true;
    return false;
}

// These names are what the operation column of auth_action_codes holds. Changing one makes the
// rows already stored under the old name unreadable.
QString actionOperationName(ActionOperation operation) {
    switch (operation) {
    case ActionOperation::VerifyEmail: return QStringLiteral("verifyEmail");
    case ActionOperation::PasswordReset: return QStringLiteral("passwordReset");
    case ActionOperation::VerifyAndChangeEmail: return QStringLiteral("verifyAndChangeEmail");
    }
    // Reached only by a value that is none of the enumerators. The switch has no default, so
    // compilers can warn when a new operation lacks a name.
    return QString();
}

namespace {

// The reverse of actionOperationName, found by trying each operation, so both directions share one
// set of names. "passwordReset" gives PasswordReset, and an unknown text gives nullopt. A new
// operation must also join this list, or its stored codes cannot be read back.
std::optional<ActionOperation> operationFromName(const QString& name) {
    for (auto operation : {ActionOperation::VerifyEmail, ActionOperation::PasswordReset,
                           ActionOperation::VerifyAndChangeEmail})
        if (actionOperationName(operation) == name) return operation;
    return std::nullopt;
}

}  // namespace


namespace {

// Each id is an index into _statements and stands for one SQL text: statement() looks at the text
// only when the slot is empty. Two places that share an id, as insertUser and saveUser do with
// kInsertProvider, must therefore pass the same SQL.
enum StatementId {
    kUserById,
    kUserByEmail,
    kAllUsers,
    kPasswordHash,
    kProviders,
    kInsertUser,
    kSaveUser,
    kDeleteProviders,
    kInsertProvider,
    kSetPassword,
    kSetLastSignIn,
    kDeleteUser,
    kDeleteSessionsOfUser,
    kDeleteCodesOfUser,
    kInsertSession,
    kSession,
    kSessionAuthenticated,
    kDeleteSession,
    kDeleteOtherSessions,
    kInsertCode,
    kCode,
    kDeleteCode,
    kDeleteCodesOfKind,
    kRecordFailure,
    kCountFailures,
    kClearFailures,
    kPruneFailures,
    kInsertCustomToken,
    kCustomToken,
    kInsertIdToken,
    kPruneIdTokens,
    kDeleteIdTokensOfUser,
    // Must stay last, because it sizes the statement cache.
    kStatementCount,
};

// readUser picks the columns by position, from 0 for uid to 9 for last_sign_in_at, so order and
// count must match it. The password hash is left out and has to be asked for with passwordHash().
#define AUTH_USER_COLUMNS                                                                                    \
    "uid, email, display_name, photo_url, phone_number, email_verified, disabled, anonymous, created_at, "  \
    "last_sign_in_at"

}  // namespace

// A constructor that throws gets no destructor call, so each failure after the open closes the
// connection here before the exception leaves.
AuthStore::AuthStore(const QString& file, cloud_sdk::detail::OpenMode mode) {
    const bool create = mode == cloud_sdk::detail::OpenMode::createIfMissing;
    // Outside create mode a missing database is reported before prepareDatabaseFile runs, since
    // that call is made in both modes.
    if (!create && !cloud_sdk::detail::fileIdentity(file))
        throw AuthStoreError(cloud_sdk::detail::missingDatabaseMessage(file));
    // Password hashes and sessions: owner-only, as the WAL and shared-memory
    // files, which SQLite creates with the database's mode.
    if ((create && !rt::private_files::makeFolder(QFileInfo(file).absolutePath())) ||
        !rt::private_files::prepareDatabaseFile(file))
        throw AuthStoreError(QStringLiteral("Failed to open the account database %1: the file cannot be created").arg(file));
    const QByteArray name = QFile::encodeName(file);
    // NOMUTEX turns off SQLite's own locking of the connection, which leaves it to the caller to
    // keep threads apart. NOFOLLOW refuses a path that contains a symbolic link.
    const int rc = sqlite3_open_v2(name.constData(), &_db,
                                   SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX |
                                       SQLITE_OPEN_NOFOLLOW,
                                   nullptr);
    // A failed open usually still hands back a connection, which holds the message and must be
    // closed. It is null only when SQLite had no memory for it. The message is copied first
    // because it goes away with the connection.
    if (rc != SQLITE_OK) {
        const QString message = _db ? QString::fromUtf8(sqlite3_errmsg(_db)) : QStringLiteral("out of memory");
        sqlite3_close(_db);
        _db = nullptr;
        throw AuthStoreError(QStringLiteral("Failed to open the account database: %1").arg(message));
    }
    try {
        sqlite3_busy_timeout(_db, cloud_sdk::detail::kBusyTimeoutMs);
        // The journal mode is remembered in the database file, but the synchronous level belongs
        // to the connection and has to be set at each open.
        exec("PRAGMA journal_mode=WAL");
        // A commit is on disk before it counts, as in the document store: an
        // account or a session must not vanish with a power cut.
        exec("PRAGMA synchronous=FULL");
        // NOCASE with UNIQUE keeps two accounts from having addresses that differ only in ASCII
        // case, while any number of rows may have a NULL e-mail. IF NOT EXISTS leaves an existing
        // table as it is, so a column added to this text does not reach databases made earlier.
        exec("CREATE TABLE IF NOT EXISTS auth_users ("
             "uid TEXT PRIMARY KEY, email TEXT COLLATE NOCASE UNIQUE, password_hash TEXT, "
             "display_name TEXT NOT NULL DEFAULT '', photo_url TEXT NOT NULL DEFAULT '', "
             "phone_number TEXT NOT NULL DEFAULT '', email_verified INTEGER NOT NULL DEFAULT 0, "
             "disabled INTEGER NOT NULL DEFAULT 0, anonymous INTEGER NOT NULL DEFAULT 0, "
             "created_at INTEGER NOT NULL, last_sign_in_at INTEGER NOT NULL)");
        // The key allows a provider once per account, and position keeps the order of the list.
        exec("CREATE TABLE IF NOT EXISTS auth_providers ("
             "uid TEXT NOT NULL, provider_id TEXT NOT NULL, provider_uid TEXT NOT NULL, position INTEGER NOT NULL, "
             "PRIMARY KEY (uid, provider_id)) WITHOUT ROWID");
        exec("CREATE TABLE IF NOT EXISTS auth_sessions ("
             "session_hash TEXT PRIMARY KEY, uid TEXT NOT NULL, created_at INTEGER NOT NULL, "
             "authenticated_at INTEGER NOT NULL) WITHOUT ROWID");
        exec("CREATE INDEX IF NOT EXISTS auth_sessions_by_uid ON auth_sessions (uid)");
        exec("CREATE TABLE IF NOT EXISTS auth_action_codes ("
             "code_hash TEXT PRIMARY KEY, operation TEXT NOT NULL, uid TEXT NOT NULL, email TEXT NOT NULL, "
             "new_email TEXT NOT NULL DEFAULT '', created_at INTEGER NOT NULL, expires_at INTEGER NOT NULL) "
             "WITHOUT ROWID");
        exec("CREATE INDEX IF NOT EXISTS auth_action_codes_by_uid ON auth_action_codes (uid)");
        // Has no key on purpose of counting: two failures for one address in the same millisecond
        // are two rows and both count.
        exec("CREATE TABLE IF NOT EXISTS auth_sign_in_failures (email TEXT NOT NULL COLLATE NOCASE, "
             "at INTEGER NOT NULL)");
        // Fits failedSignInsSince, which fixes the address and then takes a range of times.
        exec("CREATE INDEX IF NOT EXISTS auth_sign_in_failures_by_email ON auth_sign_in_failures (email, at)");
        exec("CREATE TABLE IF NOT EXISTS auth_custom_tokens (token_hash TEXT PRIMARY KEY, uid TEXT NOT NULL, "
             "expires_at INTEGER NOT NULL) WITHOUT ROWID");
        // The table's definition lives in id_tokens.h, but the statements below name
        // auth_id_tokens and its columns directly, so the two have to agree.
        exec(cloud_sdk::detail::id_tokens::kCreateTable);
        exec(cloud_sdk::detail::id_tokens::kCreateIndex);
    } catch (...) {
        _statements.clear();
        sqlite3_close(_db);
        _db = nullptr;
        throw;
    }
    // The slots start out null, and statement() fills each one on first use.
    _statements.resize(kStatementCount);
    _file = cloud_sdk::detail::OpenedFile(file);
}

AuthStore::~AuthStore() {
    // sqlite3_close refuses a connection that still has unfinalized statements, so the cached ones
    // go first.
    _statements.clear();
    if (_db) sqlite3_close(_db);
}

// The name is built with the ID of the default Firestore database, so the accounts share a file
// with the project's default document database.
QString AuthStore::projectFile(const QString& cloudDir, const QString& projectId) {
    return QDir(cloudDir).filePath(cloud_sdk::detail::databaseFileName(projectId, Firestore::kDefaultDatabaseId));
}

void AuthStore::exec(const char* sql) {
    QString message;
    const int rc = cloud_sdk::detail::execWaitingForLocks(_db, sql, &message);
    // Tested before the general failure, because a lock conflict is also not SQLITE_OK. Its own
    // exception type lets a caller tell a busy database from a broken one.
    if (cloud_sdk::detail::isLockConflict(rc))
        throw cloud_sdk::detail::DatabaseBusy(cloud_sdk::detail::busyMessage(QStringLiteral("Account storage failed")));
    if (rc != SQLITE_OK) throw AuthStoreError(QStringLiteral("Account storage failed: %1").arg(message));
}

// Prepares the statement on the first use of an id and afterwards starts the cached one again. The
// reference points to the shared slot, so two uses of the same id must not overlap. The id is not
// range-checked.
AuthStore::Statement& AuthStore::statement(int id, const char* sql) {
    auto& slot = _statements[static_cast<size_t>(id)];
    if (!slot) slot = std::make_unique<Statement>(_db, sql, QStringLiteral("Account storage failed"));
    return slot->start();
}

// Runs the work as one change: all of it is committed, or it is rolled back and the exception goes
// on to the caller. It cannot be nested, because SQLite refuses a BEGIN inside an open
// transaction.
void AuthStore::transaction(const std::function<void()>& work) {
    // IMMEDIATE takes the write lock at the start, so what the work reads cannot be changed by
    // another writer before it writes. It stands outside the try because a failed BEGIN leaves
    // nothing to roll back.
    exec("BEGIN IMMEDIATE");
    try {
        work();
        exec("COMMIT");
    } catch (...) {
        // Called directly and with its result ignored, so that a failing rollback cannot replace
        // the exception that caused it. A failed COMMIT comes here too.
        sqlite3_exec(_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

// ---- accounts -------------------------------------------------------------------

std::optional<StoredUser> AuthStore::readUser(Statement& query) {
    // Expects a query that selects AUTH_USER_COLUMNS and is already bound. No row means no such
    // account, which is not an error.
    if (!query.step()) return std::nullopt;
    StoredUser user;
    user.uid = query.text(0);
    user.email = query.text(1);
    user.displayName = query.text(2);
    user.photoUrl = query.text(3);
    user.phoneNumber = query.text(4);
    user.emailVerified = query.flag(5);
    user.disabled = query.flag(6);
    user.anonymous = query.flag(7);
    user.createdAt = query.integer(8);
    user.lastSignInAt = query.integer(9);
    // Comes after the last column is copied, as the row is gone once the statement moves on. Both
    // callers match a unique column, so there is no second row to lose.
    query.run();
    loadProviders(user);
    return user;
}

// Replaces the list in the given user, ordered by position, which is the order in which insertUser
// or saveUser wrote it.
void AuthStore::loadProviders(StoredUser& user) {
    auto& query = statement(kProviders,
                            "SELECT provider_id, provider_uid FROM auth_providers WHERE uid = ?1 ORDER BY position");
    query.bind(1, user.uid);
    user.providers.clear();
    while (query.step()) user.providers.push_back({query.text(0), query.text(1)});
}

std::optional<StoredUser> AuthStore::userById(const QString& uid) {
    auto& query = statement(kUserById, "SELECT " AUTH_USER_COLUMNS " FROM auth_users WHERE uid = ?1");
    query.bind(1, uid);
    return readUser(query);
}

std::optional<StoredUser> AuthStore::userByEmail(const QString& email) {
    // Accounts without an e-mail must not be found by an empty address.
    if (email.isEmpty()) return std::nullopt;
    auto& query = statement(kUserByEmail, "SELECT " AUTH_USER_COLUMNS " FROM auth_users WHERE email = ?1");
    // The column's NOCASE folds ASCII letters only. Folding here and in both writing methods makes
    // "É" and "é" match as well.
    query.bind(1, email.toLower());
    return readUser(query);
}

// Collects the uids first and then loads each account through userById. Accounts created in the
// same millisecond are ordered by uid, so the order is stable.
std::vector<StoredUser> AuthStore::users() {
    std::vector<QString> uids;
    {
        auto& query = statement(kAllUsers, "SELECT uid FROM auth_users ORDER BY created_at, uid");
        while (query.step()) uids.push_back(query.text(0));
    }
    std::vector<StoredUser> result;
    // An account that another process deletes between the two steps is simply left out.
    for (const auto& uid : uids)
        if (auto user = userById(uid)) result.push_back(std::move(*user));
    return result;
}

// An unknown uid gives an empty text and no error, so the result does not tell whether the account
// exists.
QString AuthStore::passwordHash(const QString& uid) {
    auto& query = statement(kPasswordHash, "SELECT password_hash FROM auth_users WHERE uid = ?1");
    query.bind(1, uid);
    QString hash;
    if (query.step()) hash = query.text(0);
    query.run();
    return hash;
}

// Writes the account row and then one row per provider without a transaction of its own. A caller
// that needs them to appear together runs this inside transaction(). A uid or e-mail that is
// already taken breaks a table constraint.
void AuthStore::insertUser(const StoredUser& user, const QString& passwordHash) {
    auto& insert = statement(kInsertUser,
                             "INSERT INTO auth_users (uid, email, password_hash, display_name, photo_url, "
                             "phone_number, email_verified, disabled, anonymous, created_at, last_sign_in_at) "
                             "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
    insert.bind(1, user.uid)
        .bindOrNull(2, user.email.toLower())
        .bindOrNull(3, passwordHash)
        .bind(4, user.displayName)
        .bind(5, user.photoUrl)
        .bind(6, user.phoneNumber)
        .bind(7, user.emailVerified)
        .bind(8, user.disabled)
        .bind(9, user.anonymous)
        .bind(10, user.createdAt)
        .bind(11, user.lastSignInAt)
        .run();
    // The index becomes the position: the first provider gets 0, the second 1.
    for (size_t i = 0; i < user.providers.size(); ++i) {
        statement(kInsertProvider,
                  "INSERT INTO auth_providers (uid, provider_id, provider_uid, position) VALUES (?1, ?2, ?3, ?4)")
            .bind(1, user.uid)
            .bind(2, user.providers[i].providerId)
            .bind(3, user.providers[i].providerUid)
            .bind(4, static_cast<std::int64_t>(i))
            .run();
    }
}

// Autocommit is on only while no transaction is open. A call from outside therefore wraps itself
// and enters once more, now with autocommit off, and a call inside a caller's transaction joins
// that one. The password hash is not among the columns written; setPasswordHash changes it.
void AuthStore::saveUser(const StoredUser& user) {
    // The account and its providers change together, whoever calls: another
    // process never sees, and a kill never leaves, an account without them.
    if (sqlite3_get_autocommit(_db)) return transaction([&] { saveUser(user); });
    statement(kSaveUser,
              "UPDATE auth_users SET email = ?2, display_name = ?3, photo_url = ?4, phone_number = ?5, "
              "email_verified = ?6, disabled = ?7, anonymous = ?8, created_at = ?9, last_sign_in_at = ?10 "
              "WHERE uid = ?1")
        .bind(1, user.uid)
        .bindOrNull(2, user.email.toLower())
        .bind(3, user.displayName)
        .bind(4, user.photoUrl)
        .bind(5, user.phoneNumber)
        .bind(6, user.emailVerified)
        .bind(7, user.disabled)
        .bind(8, user.anonymous)
        .bind(9, user.createdAt)
        .bind(10, user.lastSignInAt)
        .run();
    // The list is rewritten whole, so unlinked providers disappear and the positions close up.
    // After the first of three is unlinked, the others move from 1 and 2 to 0 and 1. Deleting
    // first also keeps the inserts from hitting the primary key.
    statement(kDeleteProviders, "DELETE FROM auth_providers WHERE uid = ?1").bind(1, user.uid).run();
    for (size_t i = 0; i < user.providers.size(); ++i) {
        statement(kInsertProvider,
                  "INSERT INTO auth_providers (uid, provider_id, provider_uid, position) VALUES (?1, ?2, ?3, ?4)")
            .bind(1, user.uid)
            .bind(2, user.providers[i].providerId)
            .bind(3, user.providers[i].providerUid)
            .bind(4, static_cast<std::int64_t>(i))
            .run();
    }
}

// Writes one column only, so it cannot put back older values of the other fields as saving a
// previously read StoredUser could.
void AuthStore::setLastSignIn(const QString& uid, std::int64_t at) {
    statement(kSetLastSignIn, "UPDATE auth_users SET last_sign_in_at = ?2 WHERE uid = ?1").bind(1, uid).bind(2, at).run();
}

void AuthStore::setPasswordHash(const QString& uid, const QString& passwordHash) {
    statement(kSetPassword, "UPDATE auth_users SET password_hash = ?2 WHERE uid = ?1")
        .bind(1, uid)
        .bindOrNull(2, passwordHash)
        .run();
}

// The tables declare no foreign keys, so deleting the account row removes nothing else, and the
// dependent rows are deleted one table at a time. The steps become one change only inside a
// caller's transaction().
void AuthStore::deleteUser(const QString& uid) {
    statement(kDeleteUser, "DELETE FROM auth_users WHERE uid = ?1").bind(1, uid).run();
    statement(kDeleteProviders, "DELETE FROM auth_providers WHERE uid = ?1").bind(1, uid).run();
    statement(kDeleteSessionsOfUser, "DELETE FROM auth_sessions WHERE uid = ?1").bind(1, uid).run();
    statement(kDeleteCodesOfUser, "DELETE FROM auth_action_codes WHERE uid = ?1").bind(1, uid).run();
    statement(kDeleteIdTokensOfUser, "DELETE FROM auth_id_tokens WHERE uid = ?1").bind(1, uid).run();
}

// ---- sessions -------------------------------------------------------------------

void AuthStore::insertSession(const QString& sessionHash, const StoredSession& session) {
    // The hash is the primary key, so the same session cannot be inserted twice.
    statement(kInsertSession,
              "INSERT INTO auth_sessions (session_hash, uid, created_at, authenticated_at) VALUES (?1, ?2, ?3, ?4)")
        .bind(1, sessionHash)
        .bind(2, session.uid)
        .bind(3, session.createdAt)
        .bind(4, session.authenticatedAt)
        .run();
}

std::optional<StoredSession> AuthStore::session(const QString& sessionHash) {
    auto& query = statement(kSession,
                            "SELECT uid, created_at, authenticated_at FROM auth_sessions WHERE session_hash = ?1");
    query.bind(1, sessionHash);
    if (!query.step()) return std::nullopt;
    // Filled by position: the SELECT's columns and the fields of StoredSession have to stay in the
    // same order.
    StoredSession result{query.text(0), query.integer(1), query.integer(2)};
    query.run();
    return result;
}

// Moves the time of the last authentication and leaves created_at alone. An unknown hash changes
// nothing.
void AuthStore::setSessionAuthenticated(const QString& sessionHash, std::int64_t at) {
    statement(kSessionAuthenticated, "UPDATE auth_sessions SET authenticated_at = ?2 WHERE session_hash = ?1")
        .bind(1, sessionHash)
        .bind(2, at)
        .run();
}

void AuthStore::deleteSession(const QString& sessionHash) {
    statement(kDeleteSession, "DELETE FROM auth_sessions WHERE session_hash = ?1").bind(1, sessionHash).run();
}

// Ends the account's sessions except one. With sessions A, B and C and B as keepHash, A and C are
// deleted.
void AuthStore::deleteSessionsOf(const QString& uid, const QString& keepHash) {
    statement(kDeleteOtherSessions, "DELETE FROM auth_sessions WHERE uid = ?1 AND session_hash <> ?2")
        .bind(1, uid)
        .bind(2, keepHash)
        .run();
}

// ---- action codes ---------------------------------------------------------------

void AuthStore::insertActionCode(const QString& codeHash, const StoredActionCode& code) {
    // The operation is stored by name, so reordering the enum does not change what existing rows
    // mean.
    statement(kInsertCode,
              "INSERT INTO auth_action_codes (code_hash, operation, uid, email, new_email, created_at, expires_at) "
              "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)")
        .bind(1, codeHash)
        .bind(2, actionOperationName(code.operation))
        .bind(3, code.uid)
        .bind(4, code.email)
        .bind(5, code.newEmail)
        .bind(6, code.createdAt)
        .bind(7, code.expiresAt)
        .run();
}

// Does not look at the expiry: the caller gets expiresAt and has to compare it, unlike with
// customTokenUid, where the query does it.
std::optional<StoredActionCode> AuthStore::actionCode(const QString& codeHash) {
    auto& query = statement(kCode,
                            "SELECT operation, uid, email, new_email, created_at, expires_at FROM auth_action_codes "
                            "WHERE code_hash = ?1");
    query.bind(1, codeHash);
    if (!query.step()) return std::nullopt;
    const auto operation = operationFromName(query.text(0));
    StoredActionCode code;
    code.uid = query.text(1);
    code.email = query.text(2);
    code.newEmail = query.text(3);
    code.createdAt = query.integer(4);
    code.expiresAt = query.integer(5);
    query.run();
    // Checked only after run(), so the statement is finished on this path too. A row whose
    // operation has an unknown name counts as no code.
    if (!operation) return std::nullopt;
    code.operation = *operation;
    return code;
}

void AuthStore::deleteActionCode(const QString& codeHash) {
    statement(kDeleteCode, "DELETE FROM auth_action_codes WHERE code_hash = ?1").bind(1, codeHash).run();
}

// Removes the account's codes of one kind; its codes for other operations stay valid.
void AuthStore::deleteActionCodesOf(const QString& uid, ActionOperation operation) {
    statement(kDeleteCodesOfKind, "DELETE FROM auth_action_codes WHERE uid = ?1 AND operation = ?2")
        .bind(1, uid)
        .bind(2, actionOperationName(operation))
        .run();
}

// ---- throttling -----------------------------------------------------------------

void AuthStore::recordFailedSignIn(const QString& email, std::int64_t at) {
    statement(kRecordFailure, "INSERT INTO auth_sign_in_failures (email, at) VALUES (?1, ?2)")
        .bind(1, email.toLower())
        .bind(2, at)
        .run();
}

// The limit is inclusive: with since = 1000, failures at 999, 1000 and 1500 count as 2. The
// address need not belong to an account.
int AuthStore::failedSignInsSince(const QString& email, std::int64_t since) {
    auto& query = statement(kCountFailures, "SELECT COUNT(*) FROM auth_sign_in_failures WHERE email = ?1 AND at >= ?2");
    query.bind(1, email.toLower()).bind(2, since);
    const int count = query.step() ? static_cast<int>(query.integer(0)) : 0;
    query.run();
    return count;
}

void AuthStore::clearFailedSignIns(const QString& email) {
    statement(kClearFailures, "DELETE FROM auth_sign_in_failures WHERE email = ?1").bind(1, email.toLower()).run();
}

// Strictly before, to fit the inclusive count above: pruning with the same time as since removes
// no row that would still be counted.
void AuthStore::pruneFailedSignIns(std::int64_t before) {
    statement(kPruneFailures, "DELETE FROM auth_sign_in_failures WHERE at < ?1").bind(1, before).run();
}

// ---- custom tokens --------------------------------------------------------------

void AuthStore::insertCustomToken(const QString& tokenHash, const QString& uid, std::int64_t expiresAt) {
    statement(kInsertCustomToken, "INSERT INTO auth_custom_tokens (token_hash, uid, expires_at) VALUES (?1, ?2, ?3)")
        .bind(1, tokenHash)
        .bind(2, uid)
        .bind(3, expiresAt)
        .run();
}

std::optional<QString> AuthStore::customTokenUid(const QString& tokenHash, std::int64_t now) {
    // A token that expires exactly at now is already refused. Expired and unknown tokens both give
    // nullopt, and a lookup leaves the row in place.
    auto& query = statement(kCustomToken, "SELECT uid FROM auth_custom_tokens WHERE token_hash = ?1 AND expires_at > ?2");
    query.bind(1, tokenHash).bind(2, now);
    std::optional<QString> uid;
    if (query.step()) uid = query.text(0);
    query.run();
    return uid;
}

// ---- ID tokens ------------------------------------------------------------------

void AuthStore::insertIdToken(const QString& token, const QString& uid, std::int64_t lifetimeMs) {
    // The time comes from cloudNowMs() and not from the caller, unlike in the other methods. With
    // now = 1000000 and a lifetime of 3600000, the token expires at 4600000.
    const std::int64_t now = cloud_sdk::detail::id_tokens::cloudNowMs();
    const std::int64_t expiresAt = now + lifetimeMs;
    // Drops this account's expired tokens at each insert, so they do not pile up as tokens are
    // renewed. Other accounts' rows are not touched.
    statement(kPruneIdTokens, "DELETE FROM auth_id_tokens WHERE uid = ?1 AND expires_at <= ?2").bind(1, uid).bind(2, now).run();
    statement(kInsertIdToken, "INSERT INTO auth_id_tokens (token_hash, uid, expires_at) VALUES (?1, ?2, ?3)")
        .bind(1, cloud_sdk::detail::id_tokens::hashOf(token))
        .bind(2, uid)
        .bind(3, expiresAt)
        .run();
}

}  // namespace cloud_sdk::auth
