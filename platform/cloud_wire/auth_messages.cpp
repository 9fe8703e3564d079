/*
 * Converts the authentication records to and from positional lists of wire values. Each toList
 * fixes the order of the fields, and the matching fromList reads the same positions through
 * AuthFields, which checks count and kind and throws CodecError on a mismatch. A nested record
 * travels as a custom value, so the codec must have decoded the inner record before the outer
 * fromList runs. A new or moved field has to change in both functions of its record.
 */
#include "platform/cloud_wire/auth_messages.h"

#include "platform/engine/standard_codec.h"

namespace cloud_wire {

using engine::CodecError;
using engine::CustomEncodableValue;
using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;

namespace {

// ---- writing ----

EncodableValue opt(const std::optional<QString>& v) { return v ? EncodableValue(*v) : EncodableValue(); }
// Tests presence and not the flag itself, so a present false is written as false and only an
// absent one as null.
EncodableValue opt(const std::optional<bool>& v) { return v ? EncodableValue(*v) : EncodableValue(); }
// std::int64_t is long on some platforms; the cast selects the same 64-bit constructor on all of
// them.
EncodableValue opt(const std::optional<std::int64_t>& v) {
    return v ? EncodableValue(static_cast<long long>(*v)) : EncodableValue();
}
// A present but empty list stays an empty list and is not turned into null.
EncodableValue opt(const std::optional<EncodableList>& v) { return v ? EncodableValue(*v) : EncodableValue(); }
EncodableValue opt(const std::optional<EncodableMap>& v) { return v ? EncodableValue(*v) : EncodableValue(); }
EncodableValue int64(std::int64_t v) { return EncodableValue(static_cast<long long>(v)); }
// Wraps the record instead of flattening it, so that the codec sees its type and can put the type
// byte before its fields.
template <typename R>
EncodableValue custom(const R& record) {
    return EncodableValue(CustomEncodableValue(record));
}
// More specialised than the overload above, so it is chosen for an optional. Without it the
// optional itself would be wrapped, and the codec, which looks for the bare record type, would not
// recognise it.
template <typename R>
EncodableValue custom(const std::optional<R>& record) {
    return record ? custom(*record) : EncodableValue();
}

// ---- reading ----

// The fields of one record, read by position with the kinds the wire allows.
class AuthFields {
public:
    // The accessors index the list without a bounds check of their own, so count must be above the
    // highest position read afterwards. Surplus fields are ignored: a list of 4 is accepted for a
    // record of 3.
    AuthFields(const EncodableList& list, std::size_t count, const char* record) : _list(list), _record(record) {
        if (list.size() < count) fail("has too few fields");
    }

    QString text(std::size_t i) const { return required<QString>(i, "a text"); }
    bool flag(std::size_t i) const { return required<bool>(i, "a boolean"); }
    double real(std::size_t i) const { return required<double>(i, "a double"); }
    std::int64_t int64(std::size_t i) const { return required<std::int64_t>(i, "a 64-bit integer"); }

    // The opt accessors let only null pass as absent; a value of the wrong kind still throws.
    std::optional<QString> optText(std::size_t i) const { return optional<QString>(i, "a text"); }
    std::optional<bool> optFlag(std::size_t i) const { return optional<bool>(i, "a boolean"); }
    std::optional<std::int64_t> optInt64(std::size_t i) const { return optional<std::int64_t>(i, "a 64-bit integer"); }
    std::optional<EncodableList> optList(std::size_t i) const { return optional<EncodableList>(i, "a list"); }
    std::optional<EncodableMap> optMap(std::size_t i) const { return optional<EncodableMap>(i, "a map"); }
    EncodableList list(std::size_t i) const { return required<EncodableList>(i, "a list"); }

    template <typename R>
    R record(std::size_t i) const {
        // Two checks in one: the field must hold a custom value, and that value must be exactly an
        // R. Null fails the first and another record type the second. The caller gets a copy, so
        // the result does not depend on the list.
        const CustomEncodableValue* value = _list[i].ifCustom();
        const R* held = value ? value->get<R>() : nullptr;
        if (!held) fail(i, "the expected record");
        return *held;
    }
    template <typename R>
    std::optional<R> optRecord(std::size_t i) const {
        if (_list[i].isNull()) return std::nullopt;
        return record<R>(i);
    }

private:
    template <typename T>
    T required(std::size_t i, const char* kind) const {
        // The kind must match as getIf sees it; nothing is converted here, and a null is rejected
        // like any other wrong kind.
        const T* value = _list[i].getIf<T>();
        if (!value) fail(i, kind);
        return *value;
    }
    template <typename T>
    std::optional<T> optional(std::size_t i, const char* kind) const {
        if (_list[i].isNull()) return std::nullopt;
        return required<T>(i, kind);
    }
    [[noreturn]] void fail(const char* what) const {
        throw CodecError(QStringLiteral("The record %1 %2.").arg(QLatin1String(_record), QLatin1String(what)));
    }
    // Positions count from 0. A null in the second field of InternalMultiFactorInfo gives "Field 1
    // of the record InternalMultiFactorInfo is not a double."
    [[noreturn]] void fail(std::size_t i, const char* kind) const {
        throw CodecError(QStringLiteral("Field %1 of the record %2 is not %3.")
                             .arg(i)
                             .arg(QLatin1String(_record), QLatin1String(kind)));
    }

    // Held by reference, so the object must not outlive the list. Each fromList uses it as a local
    // only.
    const EncodableList& _list;
    const char* _record;
};

}  // namespace

// ---- 130 ----
EncodableList InternalMultiFactorSession::toList() const { return {id}; }
// The braces fill the record by position and are evaluated from left to right, so the first bad
// field is the one reported. The other fromList functions work the same way.
InternalMultiFactorSession InternalMultiFactorSession::fromList(const EncodableList& list) {
    const AuthFields f(list, 1, "InternalMultiFactorSession");
    return {f.text(0)};
}

// ---- 131 ----
EncodableList InternalPhoneMultiFactorAssertion::toList() const { return {verificationId, verificationCode}; }
InternalPhoneMultiFactorAssertion InternalPhoneMultiFactorAssertion::fromList(const EncodableList& list) {
    const AuthFields f(list, 2, "InternalPhoneMultiFactorAssertion");
    return {f.text(0), f.text(1)};
}

// ---- 132 ----
EncodableList InternalMultiFactorInfo::toList() const {
    return {opt(displayName), enrollmentTimestamp, opt(factorId), uid, opt(phoneNumber)};
}
InternalMultiFactorInfo InternalMultiFactorInfo::fromList(const EncodableList& list) {
    const AuthFields f(list, 5, "InternalMultiFactorInfo");
    // [null, 1.5, null, "u", null] is the least this record accepts: only the timestamp and the
    // uid are required.
    return {f.optText(0), f.real(1), f.optText(2), f.text(3), f.optText(4)};
}

// ---- 133 ----
EncodableList AuthAppMessage::toList() const { return {appName, opt(tenantId), opt(customAuthDomain)}; }
AuthAppMessage AuthAppMessage::fromList(const EncodableList& list) {
    const AuthFields f(list, 3, "AuthAppMessage");
    // Both optional texts still need their place in the list: ["main"] alone is too short, while
    // ["main", null, null] is accepted.
    return {f.text(0), f.optText(1), f.optText(2)};
}

// ---- 134 ----
EncodableList InternalActionCodeInfoData::toList() const { return {opt(email), opt(previousEmail)}; }
InternalActionCodeInfoData InternalActionCodeInfoData::fromList(const EncodableList& list) {
    const AuthFields f(list, 2, "InternalActionCodeInfoData");
    return {f.optText(0), f.optText(1)};
}

// ---- 135 ----
EncodableList InternalActionCodeInfo::toList() const { return {custom(operation), custom(data)}; }
InternalActionCodeInfo InternalActionCodeInfo::fromList(const EncodableList& list) {
    const AuthFields f(list, 2, "InternalActionCodeInfo");
    // The codec decodes a null ordinal to a plain null, which is no ActionCodeInfoOperation, so
    // such a message fails here. The data record must be present even when both of its texts are
    // null.
    return {f.record<ActionCodeInfoOperation>(0), f.record<InternalActionCodeInfoData>(1)};
}

// ---- 136 ----
EncodableList InternalAdditionalUserInfo::toList() const {
    return {isNewUser, opt(providerId), opt(username), opt(authorizationCode), opt(profile)};
}
InternalAdditionalUserInfo InternalAdditionalUserInfo::fromList(const EncodableList& list) {
    const AuthFields f(list, 5, "InternalAdditionalUserInfo");
    // The profile map is taken over as it is; its keys and values are not checked.
    return {f.flag(0), f.optText(1), f.optText(2), f.optText(3), f.optMap(4)};
}

// ---- 137 ----
EncodableList InternalAuthCredential::toList() const {
    // The token is a required 64-bit integer here, whereas InternalAuthCredentialInput carries an
    // optional text at the same position. The two layouts are not interchangeable although both
    // have four fields.
    return {providerId, signInMethod, int64(token), opt(accessToken)};
}
InternalAuthCredential InternalAuthCredential::fromList(const EncodableList& list) {
    const AuthFields f(list, 4, "InternalAuthCredential");
    return {f.text(0), f.text(1), f.int64(2), f.optText(3)};
}

// ---- 138 ----
EncodableList InternalUserInfo::toList() const {
    return {uid,
            opt(email),
            opt(displayName),
            opt(photoUrl),
            opt(phoneNumber),
            isAnonymous,
            isEmailVerified,
            opt(providerId),
            opt(tenantId),
            opt(refreshToken),
            opt(creationTimestamp),
            opt(lastSignInTimestamp)};
}
InternalUserInfo InternalUserInfo::fromList(const EncodableList& list) {
    const AuthFields f(list, 12, "InternalUserInfo");
    // Positions 5 and 6 are the required flags among optional texts, and 10 and 11 are 64-bit
    // timestamps. Several neighbours share a kind, so swapping two of them would pass the checks
    // and silently exchange their values.
    return {f.text(0),     f.optText(1),  f.optText(2),  f.optText(3),  f.optText(4),   f.flag(5),
            f.flag(6),     f.optText(7),  f.optText(8),  f.optText(9),  f.optInt64(10), f.optInt64(11)};
}

// ---- 139 ----
EncodableList InternalUserDetails::toList() const { return {custom(userInfo), providerData}; }
InternalUserDetails InternalUserDetails::fromList(const EncodableList& list) {
    const AuthFields f(list, 2, "InternalUserDetails");
    // The provider list may be empty but not null, and its elements are not examined.
    return {f.record<InternalUserInfo>(0), f.list(1)};
}
// Puts the user's fields in as an ordinary nested list where toList wraps them as a custom value.
// The events use the standard codec, which has no type byte for the record. fromList cannot read
// this form, because its first field is no record.
EncodableList InternalUserDetails::toPlainList() const { return {userInfo.toList(), providerData}; }

// ---- 140 ----
EncodableList InternalUserCredential::toList() const {
    return {custom(user), custom(additionalUserInfo), custom(credential)};
}
InternalUserCredential InternalUserCredential::fromList(const EncodableList& list) {
    const AuthFields f(list, 3, "InternalUserCredential");
    // Each part may be null on its own, so three nulls make a valid, empty credential. The nesting
    // is three deep: the user details found here already contain their decoded InternalUserInfo.
    return {f.optRecord<InternalUserDetails>(0), f.optRecord<InternalAdditionalUserInfo>(1),
            f.optRecord<InternalAuthCredential>(2)};
}

// ---- 141 ----
EncodableList InternalAuthCredentialInput::toList() const {
    return {providerId, signInMethod, opt(token), opt(accessToken)};
}
InternalAuthCredentialInput InternalAuthCredentialInput::fromList(const EncodableList& list) {
    const AuthFields f(list, 4, "InternalAuthCredentialInput");
    // The token is read as text, so an integer token written by InternalAuthCredential is rejected
    // here.
    return {f.text(0), f.text(1), f.optText(2), f.optText(3)};
}

// ---- 142 ----
EncodableList InternalActionCodeSettings::toList() const {
    return {url,
            opt(dynamicLinkDomain),
            handleCodeInApp,
            opt(iOSBundleId),
            opt(androidPackageName),
            androidInstallApp,
            opt(androidMinimumVersion),
            opt(linkDomain)};
}
InternalActionCodeSettings InternalActionCodeSettings::fromList(const EncodableList& list) {
    const AuthFields f(list, 8, "InternalActionCodeSettings");
    // The url and the flags at 2 and 5 are required, so a sender without a preference must still
    // write false, not null.
    return {f.text(0), f.optText(1), f.flag(2), f.optText(3), f.optText(4), f.flag(5), f.optText(6), f.optText(7)};
}

// ---- 143 ----
EncodableList InternalFirebaseAuthSettings::toList() const {
    return {appVerificationDisabledForTesting, opt(userAccessGroup), opt(phoneNumber), opt(smsCode),
            opt(forceRecaptchaFlow)};
}
InternalFirebaseAuthSettings InternalFirebaseAuthSettings::fromList(const EncodableList& list) {
    const AuthFields f(list, 5, "InternalFirebaseAuthSettings");
    // The last flag has three states: null is kept apart from false. The first flag has no such
    // state and must be present.
    return {f.flag(0), f.optText(1), f.optText(2), f.optText(3), f.optFlag(4)};
}

// ---- 144 ----
EncodableList InternalSignInProvider::toList() const { return {providerId, opt(scopes), opt(customParameters)}; }
InternalSignInProvider InternalSignInProvider::fromList(const EncodableList& list) {
    const AuthFields f(list, 3, "InternalSignInProvider");
    // Null scopes and an empty list remain different after a round trip. The scopes are not
    // checked to be texts.
    return {f.text(0), f.optList(1), f.optMap(2)};
}

// ---- 145 ----
EncodableList InternalVerifyPhoneNumberRequest::toList() const {
    return {opt(phoneNumber),     int64(timeout),         opt(forceResendingToken), opt(autoRetrievedSmsCodeForTesting),
            opt(multiFactorInfoId), opt(multiFactorSessionId)};
}
InternalVerifyPhoneNumberRequest InternalVerifyPhoneNumberRequest::fromList(const EncodableList& list) {
    const AuthFields f(list, 6, "InternalVerifyPhoneNumberRequest");
    // Only the timeout is required. The resending token next to it is also a 64-bit integer but
    // may be null, so a shift by one position is not always caught.
    return {f.optText(0), f.int64(1), f.optInt64(2), f.optText(3), f.optText(4), f.optText(5)};
}

// ---- 146 ----
EncodableList InternalIdTokenResult::toList() const {
    return {opt(token),          opt(expirationTimestamp), opt(authTimestamp), opt(issuedAtTimestamp),
            opt(signInProvider), opt(claims),              opt(signInSecondFactor)};
}
InternalIdTokenResult InternalIdTokenResult::fromList(const EncodableList& list) {
    const AuthFields f(list, 7, "InternalIdTokenResult");
    // Seven nulls are a valid result, but six values are not: the length check does not treat a
    // missing tail as null.
    return {f.optText(0), f.optInt64(1), f.optInt64(2), f.optInt64(3), f.optText(4), f.optMap(5), f.optText(6)};
}

// ---- 147 ----
EncodableList InternalUserProfile::toList() const {
    // The flags travel beside the texts, so a null name marked as changed stays distinct from a
    // null name that is not.
    return {opt(displayName), opt(photoUrl), displayNameChanged, photoUrlChanged};
}
InternalUserProfile InternalUserProfile::fromList(const EncodableList& list) {
    const AuthFields f(list, 4, "InternalUserProfile");
    return {f.optText(0), f.optText(1), f.flag(2), f.flag(3)};
}

// ---- 148 ----
EncodableList InternalTotpSecret::toList() const {
    return {opt(codeIntervalSeconds), opt(codeLength), opt(enrollmentCompletionDeadline), opt(hashingAlgorithm),
            secretKey};
}
InternalTotpSecret InternalTotpSecret::fromList(const EncodableList& list) {
    const AuthFields f(list, 5, "InternalTotpSecret");
    // The required key comes last, after four optional fields, so those must be written as nulls
    // to keep it at position 4.
    return {f.optInt64(0), f.optInt64(1), f.optInt64(2), f.optText(3), f.text(4)};
}

}  // namespace cloud_wire
