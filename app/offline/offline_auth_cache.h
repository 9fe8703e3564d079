#pragma once

#include "app/offline/workspace_store_native.h"
#include "platform/runtime/async.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/date_time.h"
#include "platform/runtime/random_source.h"
#include "platform/runtime/value.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <optional>

namespace quorvel_app::offline {

// A user's offline sign-in record as loaded: never the password, only a salted
// PBKDF2 hash of it.
struct OfflineLoginRecord {
    QString userId;
    rt::Map access;  // the offline map of the user's StaffAccess
    rt::DateTime expiresAt;  // UTC
    QByteArray salt;
    QByteArray passwordHash;
    // Whether `access` is the one the cloud last vouched for: the record's seal
    // checks under this terminal's key. A record of an earlier build, or one
    // edited since, is not vouched for; its user gets the least access.
    bool vouched = false;

    // Expired from expiresAt itself on.
    bool isExpired(const rt::Clock& clock) const;
};

// Lets a user who signed in online on this computer sign in again without a
// network for 90 days, from a record kept in the file store.
//
// The record is sealed: an HMAC-SHA-256 over the user id, the access, the two
// dates and the password's salt and hash, keyed by a random key of this
// terminal that is kept in the same private folder and derived from nothing the
// user knows. So the record's own user, who knows the password, cannot raise
// the access or extend the 90 days and seal it again, nor put their own
// password into someone else's record; and the seal can be checked at start
// without the password. Only the cloud's word (a sign-in, or a restored sign-in whose
// membership the cloud read) writes a vouched access.
class OfflineAuthCache {
public:
    static constexpr int kVersion = 2;
    static constexpr int kIterations = 120000;
    static constexpr qint64 kLifetimeSeconds = 7'776'000;  // 90 days
    static constexpr qsizetype kSaltLength = 16;
    static constexpr qsizetype kKeyLength = 32;

    // `clock` and `random` must outlive the cache.
    OfflineAuthCache(FileWorkspaceStore store, const rt::Clock& clock, rt::RandomSource& random);

    // Replaces the record of `email` with a new salt and hash of `password` (used
    // exactly as typed) and `access`, which the cloud has just vouched for.
    QCoro::Task<> save(rt::Map access, QString email, QString password, QString userId);
    // Seals `access` into the existing record of `email`, keeping its password
    // and its expiry: the cloud vouched for it, or it is the least access of an
    // unvouched record (which gains nothing by it). Nothing without a record;
    // a failed write is logged and leaves the record as it was.
    QCoro::Task<> reseal(rt::Map access, QString email);
    // The record of `email`, its seal checked; none when missing, damaged or of another format.
    QCoro::Task<std::optional<OfflineLoginRecord>> load(QString email);
    // The record when it exists, has not expired and `password` matches it.
    QCoro::Task<std::optional<OfflineLoginRecord>> verify(QString email, QString password);
    // Forgets the record of `email` (a disabled account); it reads as absent.
    QCoro::Task<> remove(QString email);
    QCoro::Task<> close();

    // "offline_auth:" and the trimmed, lower-case e-mail address.
    static QString recordKey(const QString& email);
    // The store key of this terminal's sealing key.
    static const QString kSealKeyName;

private:
    struct Stored;
    static std::optional<Stored> _decode(const QString& text);
    QCoro::Task<std::optional<Stored>> _read(QString email);
    // Seals `record` under the terminal's key and writes it.
    QCoro::Task<> _sealAndWrite(QString email, Stored record);
    // The terminal's key; made on first need when `create`, else none while there is none.
    QCoro::Task<std::optional<QByteArray>> _sealKey(bool create);
    QCoro::Task<std::optional<QByteArray>> _loadOrMakeSealKey(bool create);

    FileWorkspaceStore _store;
    const rt::Clock& _clock;
    rt::RandomSource& _random;
    std::optional<QByteArray> _knownSealKey;
    std::shared_ptr<rt::SerialChain> _keyChain = std::make_shared<rt::SerialChain>();
};

namespace offline_auth_cache {

// PBKDF2-HMAC-SHA-256 of the password's UTF-8 bytes: 120000 rounds, 32 bytes.
QByteArray derivePasswordKey(const QString& password, const QByteArray& salt);
// The seal of `content` under `sealKey`.
QByteArray seal(const QByteArray& sealKey, const QByteArray& content);
// 16 bytes of `random` (the secure source in the program).
QByteArray secureRandomBytes(rt::RandomSource& random);
// Equal length and bytes, looking at every byte whatever differs.
bool constantTimeEquals(const QByteArray& a, const QByteArray& b);

}  // namespace offline_auth_cache

}  // namespace quorvel_app::offline
