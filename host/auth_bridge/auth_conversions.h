#pragma once

// Translations between the app's authentication messages and the cloud SDK:
// credential and provider builders, users and sign-in results as message
// records, SDK values as channel values, and error numbers as the app's text
// codes. Stateless; callable from the platform thread and SDK threads.

#include "host/auth_bridge/auth_messages.h"
#include "platform/cloud_sdk/auth/auth.h"
#include "platform/cloud_sdk/future.h"

namespace auth_bridge {

// The provider ids that the app sends as sign-in methods.
inline const QString kFacebookProviderId = QStringLiteral("facebook.com");
inline const QString kGoogleProviderId = QStringLiteral("google.com");
inline const QString kTwitterProviderId = QStringLiteral("twitter.com");
inline const QString kGitHubProviderId = QStringLiteral("github.com");

// An SDK credential from the app's credential map ("signInMethod", "email",
// "secret", "idToken", "accessToken", "rawNonce", "providerId"). An
// unsupported method gives the empty credential (which the SDK refuses), after
// a line on standard output. A required entry that is missing or not a text
// throws host_api::CallFailure("bad variant access"); an optional one that the
// method needs, CallFailure("Bad optional access").
cloud_sdk::auth::Credential buildAuthCredential(const engine::EncodableMap& input);
// The phone credential of the map ("signInMethod" "phone", "verificationId",
// "smsCode"); any other method throws host_api::CallFailure.
cloud_sdk::auth::PhoneAuthCredential buildProviderCredential(const engine::EncodableMap& input);
// Text scopes and text-to-text parameters only; other items are skipped.
cloud_sdk::auth::FederatedOAuthProvider buildFederatedProvider(const InternalSignInProvider& provider);

// Texts the SDK lacks are empty texts; the tenant id and refresh token stay absent.
InternalUserInfo userInfoToMessage(const cloud_sdk::auth::User& user);
// One map per linked provider account, in the SDK's order.
engine::EncodableList providerDataToMessages(const cloud_sdk::auth::User& user);
InternalUserDetails userDetailsToMessage(const cloud_sdk::auth::User& user);
// A sign-in result: the user with provider data and the additional
// information (never marked new); no credential.
InternalUserCredential userCredentialToMessage(const cloud_sdk::auth::AuthResult& result);
// Just the user, without provider data or additional information.
InternalUserCredential userOnlyCredentialToMessage(const cloud_sdk::auth::User& user);

// An SDK value as a channel value: lists are not carried (null), bytes
// become a byte list, date-times have no channel form (null).
engine::EncodableValue variantToValue(const rt::Value& value);
engine::EncodableMap variantMapToValue(const rt::Map& map);

// "wrong-password", "network-request-failed", ...; "unknown-error" for a
// number without a code.
QString authErrorCodeToString(int errorNumber);

// The error of a failed SDK operation: its code, the SDK's message, no details.
template <typename T>
ChannelError authErrorFromFuture(const cloud_sdk::Future<T>& future) {
    return ChannelError{authErrorCodeToString(future.error()), future.errorMessage(), engine::EncodableValue()};
}

// The error of an operation that this platform does not offer.
ChannelError notAvailableError(const QString& message);

}  // namespace auth_bridge
