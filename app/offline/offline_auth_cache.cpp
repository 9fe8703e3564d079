/*
 * Keeps sign-in records that can be checked without a network, and the key that seals them, in one
 * file store. Both writing paths, save and reseal, end in _sealAndWrite, which seals the finished
 * record and stores it as JSON. Reading goes through _read and _decode; load then checks the seal,
 * and verify adds the expiry and the password on top of load. The sealing key is read or made
 * inside _keyChain and then remembered in _knownSealKey for later calls.
 */
#include "app/offline/offline_auth_cache.h"

#include "platform/runtime/base64.h"
#include "platform/runtime/iso_date.h"
#include "platform/runtime/json.h"
#include "platform/runtime/logger.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QPasswordDigestor>

namespace quorvel_app::offline {

namespace offline_auth_cache {

// The result depends on the round count and the key length as well as the salt, so changing either
// constant makes existing records unusable: _decode refuses another round count, and a hash of
// another length never compares equal.
QByteArray derivePasswordKey(const QString& password, const QByteArray& salt) {
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt,
                                              OfflineAuthCache::kIterations, OfflineAuthCache::kKeyLength);
}

// Qt takes the message first and the key second, the reverse of this function's parameters; both
// are byte arrays, so a swap would still compile and give a different seal.
QByteArray seal(const QByteArray& sealKey, const QByteArray& content) {
    return QMessageAuthenticationCode::hash(content, sealKey, QCryptographicHash::Sha256);
}

QByteArray secureRandomBytes(rt::RandomSource& random) { return random.bytes(OfflineAuthCache::kSaltLength); }

bool constantTimeEquals(const QByteArray& a, const QByteArray& b) {
    // The loop below indexes `b` by the size of `a`, so unequal sizes have to leave here.
    if (a.size() != b.size()) return false;
    // Collects the differing bits of every byte pair: 0x41 against 0x43 leaves 0x02, and later
    // equal pairs cannot clear it. Leaving at the first mismatch would let the running time tell
    // how many leading bytes match.
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]);
    return difference == 0;
}

}  // namespace offline_auth_cache

const QString OfflineAuthCache::kSealKeyName = QStringLiteral("offline_auth_seal_key");

// A record as stored. Version 1 (earlier builds) was sealed with a key derived
// from the password, which its own user can derive again: it still opens, but
// its access is never vouched for.
struct OfflineAuthCache::Stored {
    // A fresh record counts as the current version, so _decode sets this only when it meets
    // version 1.
    int version = kVersion;
    QString userId;
    rt::Map access;
    QString createdAt;
    QString expiresAt;
    rt::DateTime expires;
    QByteArray salt;
    QByteArray passwordHash;
    QByteArray seal;
};

namespace {

// A JSON number equal to `expected`, whichever kind the text gave it.
bool numberEquals(const rt::Value& value, qint64 expected) {
    // Both 2 and 2.0 match an expected 2; the text "2" does not.
    if (const auto* i = value.ifInt()) return *i == expected;
    if (const double* d = value.ifDouble()) return *d == static_cast<double>(expected);
    return false;
}

std::optional<rt::DateTime> isoText(const rt::Value& value) {
    const QString* text = value.ifText();
    if (!text) return std::nullopt;
    return rt::iso_date::tryParse(*text);
}

std::optional<QByteArray> base64UrlText(const rt::Value& value) {
    const QString* text = value.ifText();
    if (!text) return std::nullopt;
    return rt::base64::decodeUrl(text->toLatin1());
}

QString base64UrlOf(const QByteArray& bytes) { return QString::fromLatin1(rt::base64::encodeUrl(bytes, /*padded=*/true)); }

// What the seal covers: the four values as stored and the password's salt and
// hash, in one JSON list. With the password inside, a record of more access
// cannot be made to open with another password.
QByteArray sealedContent(const QString& userId, const rt::Map& access, const QString& createdAt, const QString& expiresAt,
                         const QByteArray& salt, const QByteArray& passwordHash) {
    // The list's quoting keeps the boundaries between values: "ab", "c" and "a", "bc" give
    // different texts, where plain joining would give the same one. Load builds this text again
    // from the decoded record, so the order of the values and the encoding of `access` must come
    // out as they did at sealing.
    return rt::json::encodeText(rt::List{userId, access, createdAt, expiresAt, base64UrlOf(salt), base64UrlOf(passwordHash)})
        .toUtf8();
}

}  // namespace

// Takes a record whole or not at all, apart from the seal: one missing or mistyped field gives
// none. It does not check the seal or the expiry, which is left to load and verify.
std::optional<OfflineAuthCache::Stored> OfflineAuthCache::_decode(const QString& text) {
    rt::Value root;
    try {
        root = rt::json::decodeText(text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const rt::Map* map = root.ifMap();
    if (!map) return std::nullopt;
    Stored stored;
    const rt::Value& version = map->value(QStringLiteral("version"));
    if (numberEquals(version, 1))
        stored.version = 1;
    else if (!numberEquals(version, kVersion))
        return std::nullopt;
    // A record derived with another round count cannot be checked the same way.
    if (!numberEquals(map->value(QStringLiteral("iterations")), kIterations)) return std::nullopt;
    const auto createdAt = isoText(map->value(QStringLiteral("createdAt")));
    const auto expiresAt = isoText(map->value(QStringLiteral("expiresAt")));
    if (!createdAt || !expiresAt) return std::nullopt;
    const rt::Map* access = map->value(QStringLiteral("access")).ifMap();
    const QString* userId = map->value(QStringLiteral("userId")).ifText();
    if (!access || !userId) return std::nullopt;
    const auto salt = base64UrlText(map->value(QStringLiteral("salt")));
    const auto hash = base64UrlText(map->value(QStringLiteral("passwordHash")));
    if (!salt || !hash) return std::nullopt;
    stored.userId = *userId;
    stored.access = *access;
    // The dates are kept as the text that was stored, because the seal covers that text;
    // formatting the parsed date again could spell the same moment differently and break the
    // match.
    stored.createdAt = map->value(QStringLiteral("createdAt")).asText();
    stored.expiresAt = map->value(QStringLiteral("expiresAt")).asText();
    // isExpired compares this with the clock's UTC time.
    stored.expires = expiresAt->toUtc();
    stored.salt = *salt;
    stored.passwordHash = *hash;
    // A record without a readable seal opens like one whose seal does not match.
    if (stored.version == kVersion) stored.seal = base64UrlText(map->value(QStringLiteral("seal"))).value_or(QByteArray());
    return stored;
}

bool OfflineLoginRecord::isExpired(const rt::Clock& clock) const { return clock.nowUtc() >= expiresAt; }

OfflineAuthCache::OfflineAuthCache(FileWorkspaceStore store, const rt::Clock& clock, rt::RandomSource& random)
    : _store(std::move(store)), _clock(clock), _random(random) {}

// Every read and write of a record goes through this key, so spellings of an address that differ
// only in case or outer spaces share one record.
QString OfflineAuthCache::recordKey(const QString& email) {
    return QStringLiteral("offline_auth:") + email.trimmed().toLower();
}

// Tries the remembered key, then the stored one, and makes a new one only when `create` is set. It
// must run through _sealKey, whose chain keeps two calls from interleaving at the awaits.
QCoro::Task<std::optional<QByteArray>> OfflineAuthCache::_loadOrMakeSealKey(bool create) {
    if (_knownSealKey) co_return std::optional<QByteArray>(*_knownSealKey);
    std::optional<QString> text;
    try {
        text = co_await _store.read(kSealKeyName);
    } catch (const rt::FormatException&) {
        // Not even text: as unusable as no key.
    }
    if (text) {
        rt::Value root;
        try {
            root = rt::json::decodeText(*text);
        } catch (const std::exception&) {
        }
        const rt::Map* map = root.ifMap();
        const auto key = map ? base64UrlText(map->value(QStringLiteral("key"))) : std::nullopt;
        // A stored key of any other length counts as no key.
        if (key && key->size() == kKeyLength) {
            _knownSealKey = *key;
            co_return key;
        }
    }
    if (!create) co_return std::nullopt;
    // A new key: records sealed under a lost one read as unvouched from now on.
    const QByteArray key = _random.bytes(kKeyLength);
    const rt::Map stored{{QStringLiteral("version"), 1}, {QStringLiteral("key"), base64UrlOf(key)}};
    auto writing = _store.write(kSealKeyName, rt::json::encodeText(stored));
    co_await std::move(writing);
    // Remembered only once the write is through: if it throws, no record gets sealed under a key
    // that the store does not hold.
    _knownSealKey = key;
    co_return std::optional<QByteArray>(key);
}

QCoro::Task<std::optional<QByteArray>> OfflineAuthCache::_sealKey(bool create) {
    // One at a time, so two first saves never make two keys.
    auto make = [this, create] { return _loadOrMakeSealKey(create); };
    // Loads queue here as well, so one that arrives while the first save is making the key waits
    // and then finds it in _knownSealKey.
    auto task = _keyChain->run(std::move(make));
    co_return co_await std::move(task);
}

QCoro::Task<> OfflineAuthCache::_sealAndWrite(QString email, Stored record) {
    auto keying = _sealKey(true);
    // With `create` set the task yields a key or throws, which is why it is dereferenced below
    // without a check.
    const std::optional<QByteArray> key = co_await std::move(keying);
    // A version 1 record coming from reseal is lifted to the current version here, as load vouches
    // for no other.
    record.version = kVersion;
    // Every sealed field must have its final value by now; a later change would make load report
    // the record as not vouched for.
    record.seal = offline_auth_cache::seal(*key, sealedContent(record.userId, record.access, record.createdAt,
                                                                 record.expiresAt, record.salt, record.passwordHash));
    const rt::Map map{
        {QStringLiteral("version"), kVersion},
        {QStringLiteral("userId"), record.userId},
        {QStringLiteral("access"), record.access},
        {QStringLiteral("createdAt"), record.createdAt},
        {QStringLiteral("expiresAt"), record.expiresAt},
        {QStringLiteral("iterations"), kIterations},
        {QStringLiteral("salt"), base64UrlOf(record.salt)},
        {QStringLiteral("passwordHash"), base64UrlOf(record.passwordHash)},
        {QStringLiteral("seal"), base64UrlOf(record.seal)},
    };
    auto writing = _store.write(recordKey(email), rt::json::encodeText(map));
    co_await std::move(writing);
}

QCoro::Task<> OfflineAuthCache::save(rt::Map access, QString email, QString password, QString userId) {
    Stored record;
    record.salt = offline_auth_cache::secureRandomBytes(_random);
    // One reading of the clock serves both dates, so they lie exactly 7,776,000 / 86,400 = 90 days
    // apart: saved on 1 March at 10:00 UTC, the record expires on 30 May at 10:00 UTC.
    const rt::DateTime now = _clock.nowUtc();
    record.userId = userId;
    record.access = std::move(access);
    record.createdAt = rt::iso_date::format(now);
    record.expiresAt = rt::iso_date::format(now.addSeconds(kLifetimeSeconds));
    record.passwordHash = offline_auth_cache::derivePasswordKey(password, record.salt);
    auto writing = _sealAndWrite(std::move(email), std::move(record));
    co_await std::move(writing);
}

QCoro::Task<> OfflineAuthCache::reseal(rt::Map access, QString email) {
    try {
        auto reading = _read(email);
        // _read does not look at the seal, so version 1 records and those whose seal does not
        // match are taken too. Everything but the access and the version is carried over, which
        // keeps the old expiry running.
        std::optional<Stored> record = co_await std::move(reading);
        if (!record) co_return;
        record->access = std::move(access);
        auto writing = _sealAndWrite(std::move(email), std::move(*record));
        co_await std::move(writing);
    } catch (const std::exception& error) {
        // The record stays as it was; the next sign-in writes it again.
        rt::logFailure(QStringLiteral("seal the offline sign-in record again"), error);
    }
}

QCoro::Task<std::optional<OfflineAuthCache::Stored>> OfflineAuthCache::_read(QString email) {
    std::optional<QString> text;
    try {
        // Only a format error counts as an absent record; other exceptions from the store pass on
        // to the caller.
        text = co_await _store.read(recordKey(email));
    } catch (const rt::FormatException&) {
        // A record file that is not even text is as unusable as a damaged one.
        co_return std::nullopt;
    }
    if (!text) co_return std::nullopt;
    co_return _decode(*text);
}

QCoro::Task<std::optional<OfflineLoginRecord>> OfflineAuthCache::load(QString email) {
    auto reading = _read(email);
    const std::optional<Stored> stored = co_await std::move(reading);
    if (!stored) co_return std::nullopt;
    // Reading never makes a key: without one the record is still returned, just not vouched for.
    auto keying = _sealKey(false);
    const std::optional<QByteArray> key = co_await std::move(keying);
    // A missing seal was decoded as empty, so it fails on length against the 32 bytes computed
    // here.
    const bool vouched =
        stored->version == kVersion && key &&
        offline_auth_cache::constantTimeEquals(
            offline_auth_cache::seal(*key, sealedContent(stored->userId, stored->access, stored->createdAt,
                                                         stored->expiresAt, stored->salt, stored->passwordHash)),
            stored->seal);
    co_return OfflineLoginRecord{stored->userId, stored->access, stored->expires, stored->salt, stored->passwordHash,
                                 vouched};
}

// A missing record, an expired one and a wrong password all give the same empty result. A match
// says nothing about the access, so the caller must still look at `vouched`.
QCoro::Task<std::optional<OfflineLoginRecord>> OfflineAuthCache::verify(QString email, QString password) {
    auto loading = load(std::move(email));
    std::optional<OfflineLoginRecord> record = co_await std::move(loading);
    // Checked before the hash, so an expired record does not cost the 120,000 rounds.
    if (!record || record->isExpired(_clock)) co_return std::nullopt;
    const QByteArray hash = offline_auth_cache::derivePasswordKey(password, record->salt);
    if (!offline_auth_cache::constantTimeEquals(hash, record->passwordHash)) co_return std::nullopt;
    co_return record;
}

QCoro::Task<> OfflineAuthCache::remove(QString email) {
    // The store keeps no deletion; an empty record is one no load accepts.
    co_await _store.write(recordKey(email), QString());
}

QCoro::Task<> OfflineAuthCache::close() { co_await _store.close(); }

}  // namespace quorvel_app::offline
