#pragma once

// The enumeration (type byte 129) and records (130 to 148) of the
// authentication request channels, shared by the host's authentication bridge
// and the app's authentication channel delegate.
//
// A record crosses as the standard list of its fields in the order below, an
// absent optional field as null, a nested record as a custom value of its own
// type. Inside a channel value a record or the enumeration is an
// engine::CustomEncodableValue holding the struct or the enum.
//
// Integer fields of records are always 64-bit on the wire; a 32-bit integer
// in their place fails the decode. Lists and maps inside records hold plain
// channel values.
//
// Some records carry passwords, tokens or secrets (InternalUserInfo's refresh
// token, InternalIdTokenResult, InternalAuthCredential's access token...):
// never log one.

#include "platform/engine/encodable_value.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace cloud_wire {

// 129: what an action code is for. The wire carries the ordinal; a reader
// keeps whatever integer it finds, in range or not.
enum class ActionCodeInfoOperation : std::int32_t {
    unknown = 0,
    passwordReset = 1,
    verifyEmail = 2,
    recoverEmail = 3,
    emailSignIn = 4,
    verifyAndChangeEmail = 5,
    revertSecondFactorAddition = 6,
};

// fromList throws engine::CodecError for a list shorter than the record, a
// required field that is null or of another kind, an optional field of
// another kind, or a nested custom value of another type; elements beyond the
// fields are ignored.

// 130
struct InternalMultiFactorSession {
    QString id;

    engine::EncodableList toList() const;
    static InternalMultiFactorSession fromList(const engine::EncodableList& fields);
    friend bool operator==(const InternalMultiFactorSession&, const InternalMultiFactorSession&) = default;
};

// 131
struct InternalPhoneMultiFactorAssertion {
    QString verificationId;
    QString verificationCode;

    engine::EncodableList toList() const;
    static InternalPhoneMultiFactorAssertion fromList(const engine::EncodableList& fields);
    friend bool operator==(const InternalPhoneMultiFactorAssertion&, const InternalPhoneMultiFactorAssertion&) = default;
};

// 132: one enrolled second factor.
struct InternalMultiFactorInfo {
    std::optional<QString> displayName;
    double enrollmentTimestamp = 0;
    std::optional<QString> factorId;  // "totp" marks a one-time-password factor
    QString uid;
    std::optional<QString> phoneNumber;

    engine::EncodableList toList() const;
    static InternalMultiFactorInfo fromList(const engine::EncodableList& fields);
    friend bool operator==(const InternalMultiFactorInfo&, const InternalMultiFactorInfo&) = default;
};

// 133: the cloud app a request is for. The two optional texts are carried
// only; the app sends them as null.
struct AuthAppMessage {
    QString appName;
    std::optional<QString> tenantId;
    std::optional<QString> customAuthDomain;

    engine::EncodableList toList() const;
    static AuthAppMessage fromList(const engine::EncodableList& fields);
    friend bool operator==(const AuthAppMessage&, const AuthAppMessage&) = default;
};

// 134
struct InternalActionCodeInfoData {
    std::optional<QString> email;
    std::optional<QString> previousEmail;

    engine::EncodableList toList() const;
    static InternalActionCodeInfoData fromList(const engine::EncodableList& fields);
    friend bool operator==(const InternalActionCodeInfoData&, const InternalActionCodeInfoData&) = default;
};

// 135: the result of checking an action code.
struct InternalActionCodeInfo {
    ActionCodeInfoOperation operation = ActionCodeInfoOperation::unknown;
    InternalActionCodeInfoData data;

    engine::EncodableList toList() const;
    static InternalActionCodeInfo fromList(const engine::EncodableList& fields);
    friend bool operator==(const InternalActionCodeInfo&, const InternalActionCodeInfo&) = default;
};

// 136: extra facts of a sign-in.
struct InternalAdditionalUserInfo {
    bool isNewUser = false;
    std::optional<QString> providerId;
    std::optional<QString> username;
    std::optional<QString> authorizationCode;
    std::optional<engine::EncodableMap> profile;

    engine::EncodableList toList() const;
    static InternalAdditionalUserInfo fromList(const engine::EncodableList& fields);
    friend bool operator==(const InternalAdditionalUserInfo&, const InternalAdditionalUserInfo&) = default;
};

// 137: a credential handed back to the app.
struct InternalAuthCredential {
    QString providerId;
    QString signInMethod;
    std::int64_t token = 0;
    std::optional<QString> accessToken;

    engine::EncodableList toList() const;
    static InternalAuthCredential fromList(const engine::EncodableList& fields);
    friend bool operator==(const InternalAuthCredential&, const InternalAuthCredential&) = default;
};

// 138: the main facts of a signed-in user. Timestamps are milliseconds since
// the epoch.
struct InternalUserInfo {
    QString uid;
    std::optional<QString> email;
    std::optional<QString> displayName;
    std::optional<QString> photoUrl;
    std::optional<QString> phoneNumber;
    bool isAnonymous = false;
    bool isEmailVerified = false;
    std::optional<QString> providerId;
    std::optional<QString> tenantId;
    std::optional<QString> refreshToken;
    std::optional<std::int64_t> creationTimestamp;
    std::optional<std::int64_t> lastSignInTimestamp;

    engine::EncodableList toList() const;
    static InternalUserInfo fromList(const engine::EncodableList& fields);
    friend bool operator==(const InternalUserInfo&, const InternalUserInfo&) = default;
};

// 139: a user with the provider accounts linked to it, one standard map per
// account ("displayName", "email", "isEmailVerified", "phoneNumber",
// "photoUrl", "uid", "providerId", "isAnonymous").
struct InternalUserDetails {
    InternalUserInfo userInfo;
    engine::EncodableList providerData;  // never null on the wire, empty when none

    engine::EncodableList toList() const;
    static InternalUserDetails fromList(const engine::EncodableList& fields);
    friend bool operator==(const InternalUserDetails&, const InternalUserDetails&) = default;

    // The plain form the sign-in events and the start-up constants carry:
    // [the user info's field list, the provider maps], with no custom values.
    engine::EncodableList toPlainList() const;
};

// 140: the result of a sign-in or an account creation.
struct InternalUserCredential {
    std::optional<InternalUserDetails> user;
    std::optional<InternalAdditionalUserInfo> additionalUserInfo;
    std::optional<InternalAuthCredential> credential;

    engine::EncodableList toList() const;
    static InternalUserCredential fromList(const engine::EncodableList& fields);
    friend bool operator==(const InternalUserCredential&, const InternalUserCredential&) = default;
};

// 141 (the credential operations take their credential as a map instead).
struct InternalAuthCredentialInput {
    QString providerId;
    QString signInMethod;
    std::optional<QString> token;
    std::optional<QString> accessToken;

    engine::EncodableList toList() const;
    static InternalAuthCredentialInput fromList(const engine::EncodableList& fields);
    friend bool operator==(const InternalAuthCredentialInput&, const InternalAuthCredentialInput&) = default;
};

// 142: how an e-mail action link is built (carried only; the host does not
// apply it).
struct InternalActionCodeSettings {
    QString url;
    std::optional<QString> dynamicLinkDomain;
    bool handleCodeInApp = false;
    std::optional<QString> iOSBundleId;
    std::optional<QString> androidPackageName;
    bool androidInstallApp = false;
    std::optional<QString> androidMinimumVersion;
    std::optional<QString> linkDomain;

    engine::EncodableList toList() const;
    static InternalActionCodeSettings fromList(const engine::EncodableList& fields);
    friend bool operator==(const InternalActionCodeSettings&, const InternalActionCodeSettings&) = default;
};

// 143
struct InternalFirebaseAuthSettings {
    bool appVerificationDisabledForTesting = false;
    std::optional<QString> userAccessGroup;
    std::optional<QString> phoneNumber;
    std::optional<QString> smsCode;
    std::optional<bool> forceRecaptchaFlow;

    engine::EncodableList toList() const;
    static InternalFirebaseAuthSettings fromList(const engine::EncodableList& fields);
    friend bool operator==(const InternalFirebaseAuthSettings&, const InternalFirebaseAuthSettings&) = default;
};

// 144: a federated sign-in provider.
struct InternalSignInProvider {
    QString providerId;
    std::optional<engine::EncodableList> scopes;           // of texts
    std::optional<engine::EncodableMap> customParameters;  // text -> text

    engine::EncodableList toList() const;
    static InternalSignInProvider fromList(const engine::EncodableList& fields);
    friend bool operator==(const InternalSignInProvider&, const InternalSignInProvider&) = default;
};

// 145
struct InternalVerifyPhoneNumberRequest {
    std::optional<QString> phoneNumber;
    std::int64_t timeout = 0;
    std::optional<std::int64_t> forceResendingToken;
    std::optional<QString> autoRetrievedSmsCodeForTesting;
    std::optional<QString> multiFactorInfoId;
    std::optional<QString> multiFactorSessionId;

    engine::EncodableList toList() const;
    static InternalVerifyPhoneNumberRequest fromList(const engine::EncodableList& fields);
    friend bool operator==(const InternalVerifyPhoneNumberRequest&, const InternalVerifyPhoneNumberRequest&) = default;
};

// 146: the answer of getIdToken (the host fills only the token).
struct InternalIdTokenResult {
    std::optional<QString> token;
    std::optional<std::int64_t> expirationTimestamp;
    std::optional<std::int64_t> authTimestamp;
    std::optional<std::int64_t> issuedAtTimestamp;
    std::optional<QString> signInProvider;
    std::optional<engine::EncodableMap> claims;
    std::optional<QString> signInSecondFactor;

    engine::EncodableList toList() const;
    static InternalIdTokenResult fromList(const engine::EncodableList& fields);
    friend bool operator==(const InternalIdTokenResult&, const InternalIdTokenResult&) = default;
};

// 147: a requested profile change. A flag says the field is to change; its
// value may be null all the same.
struct InternalUserProfile {
    std::optional<QString> displayName;
    std::optional<QString> photoUrl;
    bool displayNameChanged = false;
    bool photoUrlChanged = false;

    engine::EncodableList toList() const;
    static InternalUserProfile fromList(const engine::EncodableList& fields);
    friend bool operator==(const InternalUserProfile&, const InternalUserProfile&) = default;
};

// 148: a time-based one-time-password secret.
struct InternalTotpSecret {
    std::optional<std::int64_t> codeIntervalSeconds;
    std::optional<std::int64_t> codeLength;
    std::optional<std::int64_t> enrollmentCompletionDeadline;
    std::optional<QString> hashingAlgorithm;
    QString secretKey;

    engine::EncodableList toList() const;
    static InternalTotpSecret fromList(const engine::EncodableList& fields);
    friend bool operator==(const InternalTotpSecret&, const InternalTotpSecret&) = default;
};

}  // namespace cloud_wire
