#pragma once

#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace cloud_sdk::auth {

namespace detail {
class AuthCore;
}

// Proof of identity for signing in, linking or re-authenticating. Only the
// e-mail and password kind is served by this stand-in; the kinds of other
// providers are refused with operation-not-allowed, and an empty credential
// with invalid-credential. Holds secrets: never log one.
class Credential {
public:
    enum class Kind { Empty, EmailPassword, Facebook, Google, Twitter, GitHub, OAuth, Phone };

    Credential() = default;  // the empty credential
    bool isValid() const { return _kind != Kind::Empty; }
    Kind kind() const { return _kind; }
    // "password", "facebook.com", ...; empty for the empty credential.
    QString provider() const;

private:
    friend class EmailAuthProvider;
    friend class FacebookAuthProvider;
    friend class GoogleAuthProvider;
    friend class TwitterAuthProvider;
    friend class GitHubAuthProvider;
    friend class OAuthProvider;
    friend class PhoneAuthCredential;
    friend class detail::AuthCore;

    Kind _kind = Kind::Empty;
    QString _providerId;
    QString _email;
    QString _secret;  // password, or the Twitter token secret
    std::optional<QString> _idToken;
    std::optional<QString> _accessToken;
    std::optional<QString> _rawNonce;
};

class EmailAuthProvider {
public:
    static const QString kProviderId;  // "password"
    static Credential getCredential(const QString& email, const QString& password);
};

class FacebookAuthProvider {
public:
    static const QString kProviderId;  // "facebook.com"
    static Credential getCredential(const QString& accessToken);
};

class GoogleAuthProvider {
public:
    static const QString kProviderId;  // "google.com"
    static Credential getCredential(const std::optional<QString>& idToken, const std::optional<QString>& accessToken);
};

class TwitterAuthProvider {
public:
    static const QString kProviderId;  // "twitter.com"
    static Credential getCredential(const QString& token, const QString& secret);
};

class GitHubAuthProvider {
public:
    static const QString kProviderId;  // "github.com"
    static Credential getCredential(const QString& token);
};

class OAuthProvider {
public:
    static Credential getCredential(const QString& providerId, const QString& idToken,
                                    const std::optional<QString>& accessToken);
    static Credential getCredential(const QString& providerId, const QString& idToken, const QString& rawNonce,
                                    const std::optional<QString>& accessToken);
};

// A phone credential; this stand-in has no phone verification and refuses it.
class PhoneAuthCredential : public Credential {
public:
    PhoneAuthCredential();
};

class PhoneAuthProvider {
public:
    static const QString kProviderId;  // "phone"
};

// A provider for interactive federated sign-in. This stand-in cannot carry it
// out; the operations that take one fail with operation-not-allowed.
struct FederatedOAuthProviderData {
    QString providerId;
    std::vector<QString> scopes;
    std::map<QString, QString> customParameters;
};

class FederatedOAuthProvider {
public:
    FederatedOAuthProvider() = default;
    explicit FederatedOAuthProvider(FederatedOAuthProviderData data) : _data(std::move(data)) {}
    void setProviderData(FederatedOAuthProviderData data) { _data = std::move(data); }
    const FederatedOAuthProviderData& providerData() const { return _data; }

private:
    FederatedOAuthProviderData _data;
};

}  // namespace cloud_sdk::auth
