/*
 * Rebuilds an AuthUser from the host's plain list of two parts: the user info, read by position,
 * and the provider accounts, read by key. The two parts are held to different standards. A wrongly
 * typed info field throws rt::FormatException through malformed(), while a wrongly typed value
 * inside a provider map falls back to empty or false. Nothing is returned half read: either the
 * whole user comes back, or nobody for null, or an exception leaves.
 */
#include "platform/cloud_client/auth_user.h"

#include "platform/runtime/errors.h"

namespace cloud_client {

namespace {

// Field positions of the user info list.
enum InfoField {
    // The order is the wire format: kUid is 0 and kLastSignInTimestamp is 11, which makes
    // kInfoFieldCount 12. kRefreshToken is not read, but it must stay, since it keeps the
    // timestamps at 10 and 11.
    kUid,
    kEmail,
    kDisplayName,
    kPhotoUrl,
    kPhoneNumber,
    kIsAnonymous,
    kIsEmailVerified,
    kProviderId,
    kTenantId,
    kRefreshToken,
    kCreationTimestamp,
    kLastSignInTimestamp,
    kInfoFieldCount,
};

[[noreturn]] void malformed(const QString& what) {
    throw rt::FormatException(QStringLiteral("Malformed user details: %1").arg(what));
}

// Null gives a null QString, so an absent text and an empty one both test as isEmpty(). The caller
// must have checked the list's size, as the field is indexed directly.
QString optionalText(const rt::List& list, int field) {
    const rt::Value& value = list[field];
    if (value.isNull()) return QString();
    if (!value.isText()) malformed(QStringLiteral("field %1 is not a text").arg(field));
    return value.asText();
}

// Unlike the texts and timestamps, a flag may not be null: there is no third state to store it in.
bool requiredFlag(const rt::List& list, int field) {
    if (!list[field].isBool()) malformed(QStringLiteral("field %1 is not a boolean").arg(field));
    return list[field].asBool();
}

std::optional<std::int64_t> optionalInt(const rt::List& list, int field) {
    const rt::Value& value = list[field];
    if (value.isNull()) return std::nullopt;
    if (!value.isInt()) malformed(QStringLiteral("field %1 is not an integer").arg(field));
    return value.asInt();
}

// Lenient where optionalText() is strict: a provider's "email" of 5 reads as an empty text and the
// entry is kept.
QString mapText(const rt::Map& map, const QString& key) {
    const rt::Value& value = map.value(key);
    return value.isText() ? value.asText() : QString();
}

bool mapFlag(const rt::Map& map, const QString& key) {
    const rt::Value& value = map.value(key);
    return value.isBool() && value.asBool();
}

}  // namespace

std::optional<AuthUser> AuthUser::fromDetailsList(const rt::Value& value) {
    if (value.isNull()) return std::nullopt;
    const rt::List* details = value.ifList();
    if (!details || details->size() < 2) malformed(QStringLiteral("not a list of user info and provider data"));
    const rt::List* info = (*details)[0].ifList();
    // Keeps each InfoField index below in range. A longer list passes and its extra fields are
    // ignored.
    if (!info || info->size() < kInfoFieldCount) malformed(QStringLiteral("the user info is not a list of 12 fields"));
    const rt::List* providers = (*details)[1].ifList();
    if (!providers) malformed(QStringLiteral("the provider data is not a list"));

    AuthUser user;
    // The type is tested before the text is taken. The uid is the one text that must be present
    // and not empty.
    if (!(*info)[kUid].isText() || (*info)[kUid].asText().isEmpty()) malformed(QStringLiteral("no uid"));
    user.uid = (*info)[kUid].asText();
    user.email = optionalText(*info, kEmail);
    user.displayName = optionalText(*info, kDisplayName);
    user.photoUrl = optionalText(*info, kPhotoUrl);
    user.phoneNumber = optionalText(*info, kPhoneNumber);
    user.isAnonymous = requiredFlag(*info, kIsAnonymous);
    user.isEmailVerified = requiredFlag(*info, kIsEmailVerified);
    user.providerId = optionalText(*info, kProviderId);
    user.tenantId = optionalText(*info, kTenantId);
    // The refresh token is never kept on the app's side.
    user.creationTimestamp = optionalInt(*info, kCreationTimestamp);
    user.lastSignInTimestamp = optionalInt(*info, kLastSignInTimestamp);
    // Providers keep the host's order, which matters to AuthUser's ==, as it compares the vectors
    // element by element. One entry that is not a map rejects the whole user.
    for (const rt::Value& entry : *providers) {
        const rt::Map* map = entry.ifMap();
        if (!map) malformed(QStringLiteral("a provider entry is not a map"));
        AuthProviderInfo provider;
        provider.displayName = mapText(*map, QStringLiteral("displayName"));
        provider.email = mapText(*map, QStringLiteral("email"));
        provider.isEmailVerified = mapFlag(*map, QStringLiteral("isEmailVerified"));
        provider.phoneNumber = mapText(*map, QStringLiteral("phoneNumber"));
        provider.photoUrl = mapText(*map, QStringLiteral("photoUrl"));
        provider.uid = mapText(*map, QStringLiteral("uid"));
        provider.providerId = mapText(*map, QStringLiteral("providerId"));
        provider.isAnonymous = mapFlag(*map, QStringLiteral("isAnonymous"));
        user.providerData.push_back(std::move(provider));
    }
    return user;
}

}  // namespace cloud_client
