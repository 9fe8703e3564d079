/*
 * Turns the sign-in data for a provider into a Credential. The factories start from the empty
 * credential, set its kind and provider id, and put the secrets into private fields they reach as
 * friends. Values are stored unchecked, so isValid() on a result says only that a kind was set.
 */
#include "platform/cloud_sdk/auth/credential.h"

namespace cloud_sdk::auth {

const QString EmailAuthProvider::kProviderId = QStringLiteral("password");
const QString FacebookAuthProvider::kProviderId = QStringLiteral("facebook.com");
const QString GoogleAuthProvider::kProviderId = QStringLiteral("google.com");
const QString TwitterAuthProvider::kProviderId = QStringLiteral("twitter.com");
const QString GitHubAuthProvider::kProviderId = QStringLiteral("github.com");
const QString PhoneAuthProvider::kProviderId = QStringLiteral("phone");

QString Credential::provider() const { return _providerId; }

Credential EmailAuthProvider::getCredential(const QString& email, const QString& password) {
    Credential credential;
    credential._kind = Credential::Kind::EmailPassword;
    credential._providerId = kProviderId;
    credential._email = email;
    credential._secret = password;
    return credential;
}

Credential FacebookAuthProvider::getCredential(const QString& accessToken) {
    Credential credential;
    credential._kind = Credential::Kind::Facebook;
    credential._providerId = kProviderId;
    credential._accessToken = accessToken;
    return credential;
}

Credential GoogleAuthProvider::getCredential(const std::optional<QString>& idToken,
                                             const std::optional<QString>& accessToken) {
    Credential credential;
    credential._kind = Credential::Kind::Google;
    credential._providerId = kProviderId;
    // Either token may be nullopt and is stored that way, so a token that was not given stays
    // distinct from an empty one.
    credential._idToken = idToken;
    credential._accessToken = accessToken;
    return credential;
}

Credential TwitterAuthProvider::getCredential(const QString& token, const QString& secret) {
    Credential credential;
    credential._kind = Credential::Kind::Twitter;
    credential._providerId = kProviderId;
    // The token goes into _idToken here, while Facebook and GitHub put theirs into _accessToken,
    // so code reading the fields must go by the kind.
    credential._idToken = token;
    credential._secret = secret;
    return credential;
}

Credential GitHubAuthProvider::getCredential(const QString& token) {
    Credential credential;
    credential._kind = Credential::Kind::GitHub;
    credential._providerId = kProviderId;
    credential._accessToken = token;
    return credential;
}

Credential OAuthProvider::getCredential(const QString& providerId, const QString& idToken,
                                        const std::optional<QString>& accessToken) {
    Credential credential;
    credential._kind = Credential::Kind::OAuth;
    // The id is the caller's, so the kind stays OAuth even when provider() returns "google.com".
    credential._providerId = providerId;
    credential._idToken = idToken;
    credential._accessToken = accessToken;
    return credential;
}

Credential OAuthProvider::getCredential(const QString& providerId, const QString& idToken, const QString& rawNonce,
                                        const std::optional<QString>& accessToken) {
    // The nonce is the only difference between the overloads; with the other one _rawNonce stays
    // nullopt.
    Credential credential = getCredential(providerId, idToken, accessToken);
    credential._rawNonce = rawNonce;
    return credential;
}

PhoneAuthCredential::PhoneAuthCredential() {
    // Base members can't be named in this constructor's initializer list, so they are assigned
    // here. The class adds no fields, so copying it into a plain Credential loses nothing.
    _kind = Kind::Phone;
    _providerId = PhoneAuthProvider::kProviderId;
}

}  // namespace cloud_sdk::auth
