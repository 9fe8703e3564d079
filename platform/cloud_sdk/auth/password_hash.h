#pragma once

#include "platform/runtime/random_source.h"

#include <QByteArray>
#include <QString>

namespace cloud_sdk::auth::password_hash {

constexpr int kDefaultIterations = 120000;

// "pbkdf2-sha256$<iterations>$<salt, base64>$<key, base64>": PBKDF2-HMAC-SHA-256
// over the UTF-8 password with a random 16-byte salt, 32-byte key.
QString hashPassword(const QString& password, rt::RandomSource& random, int iterations = kDefaultIterations);

// True when `password` produces `stored`; false for a malformed stored text.
// Compares in constant time.
bool verifyPassword(const QString& password, const QString& stored);

}  // namespace cloud_sdk::auth::password_hash

namespace cloud_sdk::auth {

// Lower-case hex SHA-256 of a random token (session ids, action codes, custom
// tokens): only the hash is stored, the token itself stays with its holder.
QString tokenHash(const QString& token);

// A new random token of `bytes` random bytes, base64url without padding.
QString newToken(rt::RandomSource& random, int bytes = 32);

}  // namespace cloud_sdk::auth
