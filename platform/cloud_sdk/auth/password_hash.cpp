/*
 * Turns passwords into salted texts that describe themselves, checks candidates against them, and
 * makes and hashes random tokens. Hashing and checking share one key derivation, so a check takes
 * the salt and iteration count from the stored text and must arrive at the same key bytes. Tokens
 * get one unsalted SHA-256 instead, so the same token gives the same text each time.
 */
#include "platform/cloud_sdk/auth/password_hash.h"

#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QStringList>

namespace cloud_sdk::auth::password_hash {

namespace {

constexpr int kSaltBytes = 16;
constexpr int kKeyBytes = 32;
// Refuses stored texts that would make a check run for minutes.
constexpr int kMaxIterations = 10'000'000;

QByteArray derive(const QString& password, const QByteArray& salt, int iterations) {
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt, iterations,
                                              kKeyBytes);
}

bool constantTimeEquals(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size()) return false;
    // Gathers the differences of all byte pairs instead of leaving at the first, so the time taken
    // does not tell how many leading bytes matched.
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

}  // namespace

QString hashPassword(const QString& password, rt::RandomSource& random, int iterations) {
    const QByteArray salt = random.bytes(kSaltBytes);
    const QByteArray key = derive(password, salt, iterations);
    return QStringLiteral("pbkdf2-sha256$%1$%2$%3")
        .arg(iterations)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(key.toBase64()));
}

bool verifyPassword(const QString& password, const QString& stored) {
    const QStringList parts = stored.split(QLatin1Char('$'));
    // Base64 has no '$', so a text built by hashPassword splits into exactly four parts.
    if (parts.size() != 4 || parts[0] != QLatin1String("pbkdf2-sha256")) return false;
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    // The count comes from the stored text, so it is bounded before derive() spends time on it: 0
    // and 10,000,001 are both refused.
    if (!ok || iterations < 1 || iterations > kMaxIterations) return false;
    const auto salt = QByteArray::fromBase64Encoding(parts[2].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const auto key = QByteArray::fromBase64Encoding(parts[3].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!salt || !key || key.decoded.size() != kKeyBytes) return false;
    return constantTimeEquals(derive(password, salt.decoded, iterations), key.decoded);
}

}  // namespace cloud_sdk::auth::password_hash

namespace cloud_sdk::auth {

QString tokenHash(const QString& token) {
    return QString::fromLatin1(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString newToken(rt::RandomSource& random, int bytes) {
    return QString::fromLatin1(
        random.bytes(bytes).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

}  // namespace cloud_sdk::auth
