#pragma once

#include "app/offline/workspace_store_native.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/date_time.h"
#include "platform/runtime/random_source.h"
#include "platform/runtime/value.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <optional>

// A user's offline sign-in record as loaded: never the password, only a salted
// PBKDF2 hash of it.
struct OfflineLoginRecord {
    QString userId;
    rt::Map access;  // the offline map of the user's StaffAccess
    rt::DateTime expiresAt;  // UTC
    QByteArray salt;
    QByteArray passwordHash;
    // The seal over userId, access and the two dates, and the bytes it covers.
    QByteArray mac;
    QByteArray sealedContent;

    // Expired from expiresAt itself on.
    bool isExpired(const rt::Clock& clock) const;
};

// Lets a user who signed in online on this computer sign in again without a
// network for 90 days, from a record kept in the file store.
//
// The record is sealed: an HMAC-SHA-256 over the user id, the access and the
// two dates, keyed by a second PBKDF2 block of the password that is stored
// nowhere. Whoever can write the file cannot make themselves owner or extend
// the 90 days without the password; a record without a valid seal verifies as
// absent, and the next online sign-in writes a sealed one.
class OfflineAuthCache {
public:
    static constexpr int kVersion = 1;
    static constexpr int kIterations = 120000;
    static constexpr qint64 kLifetimeSeconds = 7'776'000;  // 90 days
    static constexpr qsizetype kSaltLength = 16;
    static constexpr qsizetype kKeyLength = 32;

    // `clock` and `random` must outlive the cache.
    OfflineAuthCache(FileWorkspaceStore store, const rt::Clock& clock, rt::RandomSource& random);

    // Replaces the record of `email` with a new salt and hash of `password` (used exactly as typed).
    QCoro::Task<> save(rt::Map access, QString email, QString password, QString userId);
    // The record of `email`; none when missing, damaged or of another format.
    QCoro::Task<std::optional<OfflineLoginRecord>> load(QString email);
    // The record when it exists, has not expired and `password` matches it.
    QCoro::Task<std::optional<OfflineLoginRecord>> verify(QString email, QString password);
    // Forgets the record of `email` (a disabled account); it reads as absent.
    QCoro::Task<> remove(QString email);
    QCoro::Task<> close();

    // "offline_auth:" and the trimmed, lower-case e-mail address.
    static QString _key(const QString& email);

private:
    FileWorkspaceStore _store;
    const rt::Clock& _clock;
    rt::RandomSource& _random;
};

namespace offline_auth_cache {

// PBKDF2-HMAC-SHA-256 of the password's UTF-8 bytes: 120000 rounds, 32 bytes.
QByteArray _derivePasswordKey(const QString& password, const QByteArray& salt);
// The password key and, from the next PBKDF2 block, the key of the record's seal.
struct PasswordKeys {
    QByteArray passwordKey;
    QByteArray sealKey;
};
PasswordKeys _derivePasswordKeys(const QString& password, const QByteArray& salt);
// The seal of `content` under `sealKey`.
QByteArray _seal(const QByteArray& sealKey, const QByteArray& content);
// 16 bytes of `random` (the secure source in the program).
QByteArray _secureRandomBytes(rt::RandomSource& random);
// Equal length and bytes, looking at every byte whatever differs.
bool _constantTimeEquals(const QByteArray& a, const QByteArray& b);

}  // namespace offline_auth_cache
