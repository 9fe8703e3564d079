#include "app/offline/offline_auth_cache.h"

#include "platform/runtime/base64.h"
#include "platform/runtime/iso_date.h"
#include "platform/runtime/json.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QPasswordDigestor>

namespace offline_auth_cache {

QByteArray _derivePasswordKey(const QString& password, const QByteArray& salt) {
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt,
                                              OfflineAuthCache::kIterations, OfflineAuthCache::kKeyLength);
}

PasswordKeys _derivePasswordKeys(const QString& password, const QByteArray& salt) {
    // PBKDF2's blocks are independent: the first is exactly _derivePasswordKey.
    const QByteArray both = QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt,
                                                               OfflineAuthCache::kIterations,
                                                               2 * OfflineAuthCache::kKeyLength);
    return {both.left(OfflineAuthCache::kKeyLength), both.mid(OfflineAuthCache::kKeyLength)};
}

QByteArray _seal(const QByteArray& sealKey, const QByteArray& content) {
    return QMessageAuthenticationCode::hash(content, sealKey, QCryptographicHash::Sha256);
}

QByteArray _secureRandomBytes(rt::RandomSource& random) { return random.bytes(OfflineAuthCache::kSaltLength); }

bool _constantTimeEquals(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]);
    return difference == 0;
}

}  // namespace offline_auth_cache

namespace {

// A JSON number equal to `expected`, whichever kind the text gave it.
bool numberEquals(const rt::Value& value, qint64 expected) {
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

// What the seal covers: the four values as stored, in one JSON list.
QByteArray sealedContent(const QString& userId, const rt::Map& access, const QString& createdAt, const QString& expiresAt) {
    return rt::json::encodeText(rt::List{userId, access, createdAt, expiresAt}).toUtf8();
}

std::optional<OfflineLoginRecord> decodeRecord(const QString& text) {
    rt::Value root;
    try {
        root = rt::json::decodeText(text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const rt::Map* map = root.ifMap();
    if (!map) return std::nullopt;
    if (!numberEquals(map->value(QStringLiteral("version")), OfflineAuthCache::kVersion)) return std::nullopt;
    // A record derived with another round count cannot be checked the same way.
    if (!numberEquals(map->value(QStringLiteral("iterations")), OfflineAuthCache::kIterations)) return std::nullopt;
    const auto createdAt = isoText(map->value(QStringLiteral("createdAt")));
    const auto expiresAt = isoText(map->value(QStringLiteral("expiresAt")));
    if (!createdAt || !expiresAt) return std::nullopt;
    const rt::Map* access = map->value(QStringLiteral("access")).ifMap();
    const QString* userId = map->value(QStringLiteral("userId")).ifText();
    if (!access || !userId) return std::nullopt;
    const auto salt = base64UrlText(map->value(QStringLiteral("salt")));
    const auto hash = base64UrlText(map->value(QStringLiteral("passwordHash")));
    if (!salt || !hash) return std::nullopt;
    const auto mac = base64UrlText(map->value(QStringLiteral("mac")));
    return OfflineLoginRecord{*userId,
                              *access,
                              expiresAt->toUtc(),
                              *salt,
                              *hash,
                              mac.value_or(QByteArray()),
                              sealedContent(*userId, *access, map->value(QStringLiteral("createdAt")).asText(),
                                            map->value(QStringLiteral("expiresAt")).asText())};
}

}  // namespace

bool OfflineLoginRecord::isExpired(const rt::Clock& clock) const { return clock.nowUtc() >= expiresAt; }

OfflineAuthCache::OfflineAuthCache(FileWorkspaceStore store, const rt::Clock& clock, rt::RandomSource& random)
    : _store(std::move(store)), _clock(clock), _random(random) {}

QString OfflineAuthCache::_key(const QString& email) {
    return QStringLiteral("offline_auth:") + email.trimmed().toLower();
}

QCoro::Task<> OfflineAuthCache::save(rt::Map access, QString email, QString password, QString userId) {
    const QByteArray salt = offline_auth_cache::_secureRandomBytes(_random);
    const rt::DateTime now = _clock.nowUtc();
    const auto keys = offline_auth_cache::_derivePasswordKeys(password, salt);
    const QString createdAt = rt::iso_date::format(now);
    const QString expiresAt = rt::iso_date::format(now.addSeconds(kLifetimeSeconds));
    const QByteArray mac = offline_auth_cache::_seal(keys.sealKey, sealedContent(userId, access, createdAt, expiresAt));
    const rt::Map record{
        {QStringLiteral("version"), kVersion},
        {QStringLiteral("userId"), userId},
        {QStringLiteral("access"), std::move(access)},
        {QStringLiteral("createdAt"), createdAt},
        {QStringLiteral("expiresAt"), expiresAt},
        {QStringLiteral("iterations"), kIterations},
        {QStringLiteral("salt"), QString::fromLatin1(rt::base64::encodeUrl(salt, /*padded=*/true))},
        {QStringLiteral("passwordHash"), QString::fromLatin1(rt::base64::encodeUrl(keys.passwordKey, /*padded=*/true))},
        {QStringLiteral("mac"), QString::fromLatin1(rt::base64::encodeUrl(mac, /*padded=*/true))},
    };
    co_await _store.write(_key(email), rt::json::encodeText(record));
}

QCoro::Task<std::optional<OfflineLoginRecord>> OfflineAuthCache::load(QString email) {
    std::optional<QString> text;
    try {
        text = co_await _store.read(_key(email));
    } catch (const rt::FormatException&) {
        // A record file that is not even text is as unusable as a damaged one.
        co_return std::nullopt;
    }
    if (!text) co_return std::nullopt;
    co_return decodeRecord(*text);
}

QCoro::Task<std::optional<OfflineLoginRecord>> OfflineAuthCache::verify(QString email, QString password) {
    std::optional<OfflineLoginRecord> record = co_await load(email);
    if (!record || record->isExpired(_clock)) co_return std::nullopt;
    const auto keys = offline_auth_cache::_derivePasswordKeys(password, record->salt);
    if (!offline_auth_cache::_constantTimeEquals(keys.passwordKey, record->passwordHash)) co_return std::nullopt;
    const QByteArray seal = offline_auth_cache::_seal(keys.sealKey, record->sealedContent);
    if (!offline_auth_cache::_constantTimeEquals(seal, record->mac)) co_return std::nullopt;
    co_return record;
}

QCoro::Task<> OfflineAuthCache::remove(QString email) {
    // The store keeps no deletion; an empty record is one no load accepts.
    co_await _store.write(_key(email), QString());
}

QCoro::Task<> OfflineAuthCache::close() { co_await _store.close(); }
