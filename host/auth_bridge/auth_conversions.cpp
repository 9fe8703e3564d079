/*
 * Translates between the maps and messages exchanged with the app and the types of the cloud SDK's
 * auth module. Inbound, the builders read the app's maps through a small checked reader and
 * produce credentials or a federated provider; bad input leaves them as a thrown CallFailure.
 * Outbound, SDK users and sign-in results are copied field by field into messages, with profile
 * data converted recursively. Error numbers become text codes through a fixed table. The functions
 * keep no state between calls, so they depend on no call order.
 */
#include "host/auth_bridge/auth_conversions.h"

#include <QTextStream>

#include <array>
#include <cstdio>

namespace auth_bridge {

using cloud_sdk::auth::Credential;
using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;
using host_api::CallFailure;

namespace {

// The text a failure carries when a token read as optional turns out to be needed; it differs from
// the one thrown for a missing required field.
const QString kBadOptionalAccess = QStringLiteral("Bad optional access");

// Qt::endl flushes as well as ending the line, so the text is out before the stream is destroyed.
void printLine(const QString& line) {
    QTextStream out(stdout);
    out << line << Qt::endl;
}

// The builders' view of the app's credential map.
class CredentialInput {
public:
    // Keeps a reference and copies nothing, so the map must outlive this reader. The builders meet
    // that by creating it as a local over their own parameter.
    explicit CredentialInput(const EncodableMap& map) : _map(map) {}

    // A missing key and a value that is not text end in the same CallFailure, so the caller cannot
    // tell them apart. An empty text passes.
    QString required(const char* key) const {
        const EncodableValue* value = _map.find(QString::fromLatin1(key));
        const QString* text = value ? value->ifText() : nullptr;
        if (!text) throw CallFailure(host_api::kBadVariantAccess);
        return *text;
    }
    // Present only when the key exists with a text.
    std::optional<QString> optional(const char* key) const {
        // A value of another type counts as absent here, where required() would throw.
        const EncodableValue* value = _map.find(QString::fromLatin1(key));
        const QString* text = value ? value->ifText() : nullptr;
        if (!text) return std::nullopt;
        return *text;
    }

private:
    const EncodableMap& _map;
};

// Lets a token be read before it is known whether the method needs it: the absence only becomes a
// failure here.
QString need(const std::optional<QString>& value) {
    if (!value) throw CallFailure(kBadOptionalAccess);
    return *value;
}

void notImplemented(const QString& method) {
    printLine(QStringLiteral("Support for an auth provider with identifier '%1' is not implemented.").arg(method));
}

// Builds the entry for one linked provider account. Two of the flags are constants, because they
// are not read from the SDK's record.
EncodableMap providerMap(const cloud_sdk::auth::UserInfo& info) {
    EncodableMap map;
    map.insert(EncodableValue("displayName"), EncodableValue(info.displayName));
    map.insert(EncodableValue("email"), EncodableValue(info.email));
    // Provider accounts are reported as verified, whatever the user's own flag.
    map.insert(EncodableValue("isEmailVerified"), EncodableValue(true));
    map.insert(EncodableValue("phoneNumber"), EncodableValue(info.phoneNumber));
    map.insert(EncodableValue("photoUrl"), EncodableValue(info.photoUrl));
    map.insert(EncodableValue("uid"), EncodableValue(info.uid));
    map.insert(EncodableValue("providerId"), EncodableValue(info.providerId));
    map.insert(EncodableValue("isAnonymous"), EncodableValue(false));
    return map;
}

}  // namespace

// Picks the SDK provider by the "signInMethod" text. Missing fields throw, while an e-mail link or
// an unknown method prints a line and yields a default-constructed Credential, so a normal return
// does not prove that a usable credential was built.
Credential buildAuthCredential(const EncodableMap& map) {
    const CredentialInput input(map);
    const QString method = input.required("signInMethod");
    if (method == QLatin1String("password")) {
        const QString email = input.required("email");
        const QString secret = input.required("secret");
        return cloud_sdk::auth::EmailAuthProvider::getCredential(email, secret);
    }
    if (method == QLatin1String("emailLink")) {
        printLine(QStringLiteral("E-mail link authentication is not supported by the cloud SDK."));
        return Credential();
    }
    // Both tokens are read ahead of the provider checks and may be absent; each branch below
    // decides which of them it insists on.
    const std::optional<QString> idToken = input.optional("idToken");
    const std::optional<QString> accessToken = input.optional("accessToken");
    if (method == kFacebookProviderId) return cloud_sdk::auth::FacebookAuthProvider::getCredential(need(accessToken));
    // Both tokens go on as optionals, so a map with neither does not fail here.
    if (method == kGoogleProviderId) return cloud_sdk::auth::GoogleAuthProvider::getCredential(idToken, accessToken);
    if (method == kTwitterProviderId) {
        // Taken in its own statement because C++ leaves the evaluation order of call arguments
        // open. With both the token and the secret missing, the failure is thus the one for the
        // token.
        const QString token = need(idToken);
        return cloud_sdk::auth::TwitterAuthProvider::getCredential(token, input.required("secret"));
    }
    if (method == kGitHubProviderId) return cloud_sdk::auth::GitHubAuthProvider::getCredential(need(accessToken));
    if (method == QLatin1String("oauth")) {
        const QString providerId = input.required("providerId");
        const std::optional<QString> rawNonce = input.optional("rawNonce");
        // A nonce changes what is required: with it the access token may be absent, without it
        // both tokens must be there.
        if (rawNonce)
            return cloud_sdk::auth::OAuthProvider::getCredential(providerId, need(idToken), *rawNonce, accessToken);
        const QString token = need(idToken);
        return cloud_sdk::auth::OAuthProvider::getCredential(providerId, token, need(accessToken));
    }
    notImplemented(method);
    return Credential();
}

// Accepts only the "phone" method. Unlike buildAuthCredential, it throws for any other method
// instead of returning an empty credential.
cloud_sdk::auth::PhoneAuthCredential buildProviderCredential(const EncodableMap& map) {
    const CredentialInput input(map);
    const QString method = input.required("signInMethod");
    if (method != QLatin1String("phone")) {
        notImplemented(method);
        throw CallFailure(QStringLiteral("Unsupported sign-in method for a phone number change: %1").arg(method));
    }
    // Both are required, though the SDK's phone credential takes neither.
    input.required("verificationId");
    // Called for its check alone: the result is dropped, but a missing code still throws.
    input.required("smsCode");
    return cloud_sdk::auth::PhoneAuthCredential();
}

cloud_sdk::auth::FederatedOAuthProvider buildFederatedProvider(const InternalSignInProvider& provider) {
    cloud_sdk::auth::FederatedOAuthProviderData data;
    data.providerId = provider.providerId;
    // Scopes that are not text are skipped without a failure; the others keep their order.
    if (provider.scopes) {
        for (const EncodableValue& scope : *provider.scopes)
            if (const QString* text = scope.ifText()) data.scopes.push_back(*text);
    }
    if (provider.customParameters) {
        for (const auto& [key, value] : *provider.customParameters) {
            const QString* name = key.ifText();
            const QString* text = value.ifText();
            // A parameter is taken only if key and value are both text, so a numeric value drops
            // the whole pair.
            if (name && text) data.customParameters[*name] = *text;
        }
    }
    return cloud_sdk::auth::FederatedOAuthProvider(std::move(data));
}

InternalUserInfo userInfoToMessage(const cloud_sdk::auth::User& user) {
    InternalUserInfo info;
    info.uid = user.uid();
    info.email = user.email();
    info.displayName = user.displayName();
    info.photoUrl = user.photoUrl();
    info.phoneNumber = user.phoneNumber();
    info.isAnonymous = user.isAnonymous();
    info.isEmailVerified = user.isEmailVerified();
    info.providerId = user.providerId();
    info.creationTimestamp = user.metadata().creationTimestamp;
    info.lastSignInTimestamp = user.metadata().lastSignInTimestamp;
    return info;
}

// Gives one map per linked provider account, in the SDK's order, and an empty list when there are
// none.
EncodableList providerDataToMessages(const cloud_sdk::auth::User& user) {
    EncodableList list;
    for (const auto& info : user.providerData()) list.emplace_back(providerMap(info));
    return list;
}

InternalUserDetails userDetailsToMessage(const cloud_sdk::auth::User& user) {
    return InternalUserDetails{userInfoToMessage(user), providerDataToMessages(user)};
}

InternalUserCredential userCredentialToMessage(const cloud_sdk::auth::AuthResult& result) {
    InternalUserCredential credential;
    credential.user = userDetailsToMessage(result.user);
    InternalAdditionalUserInfo info;
    // Reported as not new, whatever the sign-in did.
    info.isNewUser = false;
    info.providerId = result.additionalUserInfo.providerId;
    info.username = result.additionalUserInfo.userName;
    info.profile = variantMapToValue(result.additionalUserInfo.profile);
    credential.additionalUserInfo = std::move(info);
    return credential;
}

// For results that come with a user but no sign-in details: the provider list is empty and
// additionalUserInfo keeps its default.
InternalUserCredential userOnlyCredentialToMessage(const cloud_sdk::auth::User& user) {
    InternalUserCredential credential;
    credential.user = InternalUserDetails{userInfoToMessage(user), EncodableList()};
    return credential;
}

// Recurses with variantMapToValue for nested maps. Kinds without a case of their own become an
// empty value.
EncodableValue variantToValue(const rt::Value& value) {
    switch (value.kind()) {
    case rt::Value::Kind::Bool:
        return EncodableValue(value.asBool());
    case rt::Value::Kind::Int:
        return EncodableValue(static_cast<long long>(value.asInt()));
    case rt::Value::Kind::Double:
        return EncodableValue(value.asDouble());
    case rt::Value::Kind::Text:
        return EncodableValue(value.asText());
    case rt::Value::Kind::Bytes: {
        const QByteArray& bytes = value.asBytes();
        // QByteArray holds char, which may be signed; the conversion to uint8_t keeps the bits, so
        // a char of -1 arrives as 255.
        return EncodableValue(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    }
    case rt::Value::Kind::Map:
        return EncodableValue(variantMapToValue(value.asMap()));
    case rt::Value::Kind::List:  // the items are not carried
    default:
        return EncodableValue();
    }
}

// Entries are kept even when their value cannot be carried: {"a": 1, "b": [1, 2]} becomes "a" with
// 1 and "b" with an empty value.
EncodableMap variantMapToValue(const rt::Map& map) {
    EncodableMap out;
    for (const auto& [key, item] : map) out.insert(EncodableValue(key), variantToValue(item));
    return out;
}

QString authErrorCodeToString(int errorNumber) {
    struct Entry {
        int number;
        const char* code;
    };
    // The size must match the number of rows. Too small does not compile; too large adds rows with
    // number 0 and a null code, which an error number of 0 would then match.
    static constexpr std::array<Entry, 46> kCodes = {{
        {2, "invalid-custom-token"},
        {3, "custom-token-mismatch"},
        {4, "invalid-credential"},
        {5, "user-disabled"},
        {6, "account-exists-with-different-credentials"},
        {7, "operation-not-allowed"},
        {8, "email-already-in-use"},
        {9, "requires-recent-login"},
        {10, "credential-already-in-use"},
        {11, "invalid-email"},
        {12, "wrong-password"},
        {13, "too-many-requests"},
        {14, "user-not-found"},
        {15, "provider-already-linked"},
        {16, "no-such-provider"},
        {17, "invalid-user-token"},
        {18, "user-token-expired"},
        {19, "network-request-failed"},
        {20, "invalid-api-key"},
        {21, "app-not-authorized"},
        {22, "user-mismatch"},
        {23, "weak-password"},
        {24, "no-signed-in-user"},
        {26, "expired-action-code"},
        {27, "invalid-action-code"},
        {28, "invalid-message-payload"},
        {29, "invalid-phone-number"},
        {30, "missing-phone-number"},
        {31, "invalid-recipient-email"},
        {32, "invalid-sender"},
        {33, "invalid-verification-code"},
        {34, "invalid-verification-id"},
        {35, "missing-verification-code"},
        {36, "missing-verification-id"},
        {37, "missing-email"},
        {39, "quota-exceeded"},
        {41, "session-expired"},
        {45, "invalid-app-credential"},
        {46, "missing-app-credential"},
        {48, "invalid-continue-uri"},
        {49, "missing-continue-uri"},
        {54, "unauthorized-domain"},
        {58, "cancelled"},
        {62, "tenant-id-mismatch"},
        {63, "unsupported-tenant-operation"},
        {68, "missing-client-identifier"},
    }};
    // The numbers have gaps, so the table is searched rather than indexed: 17 gives
    // "invalid-user-token", while 25 has no row and falls through to "unknown-error".
    for (const Entry& entry : kCodes)
        if (entry.number == errorNumber) return QString::fromLatin1(entry.code);
    return QStringLiteral("unknown-error");
}

// The message is the caller's; the code and the false in the details are the same for each such
// error.
ChannelError notAvailableError(const QString& message) {
    return ChannelError{QStringLiteral("unimplemented"), message, EncodableValue(false)};
}

}  // namespace auth_bridge
