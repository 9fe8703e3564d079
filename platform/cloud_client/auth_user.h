#pragma once

// What the app's authentication client knows of a user.

#include "platform/runtime/value.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace cloud_client {

// The plugin name of authentication failures (rt::CloudException::plugin()).
inline const QString kAuthPlugin = QStringLiteral("firebase_auth");

// One sign-in provider account linked to a user.
struct AuthProviderInfo {
    QString displayName;
    QString email;
    bool isEmailVerified = false;
    QString phoneNumber;
    QString photoUrl;
    QString uid;
    QString providerId;
    bool isAnonymous = false;
    friend bool operator==(const AuthProviderInfo&, const AuthProviderInfo&) = default;
};

// A signed-in user. Texts the service does not have are empty.
struct AuthUser {
    QString uid;
    QString email;
    QString displayName;
    QString photoUrl;
    QString phoneNumber;
    bool isAnonymous = false;
    bool isEmailVerified = false;
    QString providerId;
    QString tenantId;
    std::optional<std::int64_t> creationTimestamp;    // milliseconds since the epoch
    std::optional<std::int64_t> lastSignInTimestamp;  // milliseconds since the epoch
    std::vector<AuthProviderInfo> providerData;
    friend bool operator==(const AuthUser&, const AuthUser&) = default;

    // Reads the host's plain form of a user, [user info fields, provider maps]
    // (the sign-in events and the signed-in user among the app's start-up
    // constants). Null reads as nobody; any other shape throws rt::FormatException.
    static std::optional<AuthUser> fromDetailsList(const rt::Value& value);
};

struct AdditionalUserInfo {
    bool isNewUser = false;
    QString providerId;
    QString username;
    rt::Map profile;
    friend bool operator==(const AdditionalUserInfo&, const AdditionalUserInfo&) = default;
};

// The outcome of a sign-in or an account creation.
struct UserCredential {
    std::optional<AuthUser> user;
    std::optional<AdditionalUserInfo> additionalUserInfo;
};

// A profile change: a field is changed only when its flag is set (to the text,
// or cleared when the text is absent).
struct UserProfileChange {
    std::optional<QString> displayName;
    std::optional<QString> photoUrl;
    bool displayNameChanged = false;
    bool photoUrlChanged = false;
};

}  // namespace cloud_client
