/*
 * Turns the service's error numbers into the two texts that callers see: a short text code and a
 * sentence for people. The codes come from a table that is scanned for the number, and the
 * sentences from a switch. The two meet in the fallback sentence, which has no wording of its own
 * for the number and puts the text code in its place. Both lookups are pure, share nothing but
 * constant data and answer for unlisted numbers too, so a caller needs no check beforehand.
 */
#include "platform/cloud_sdk/auth/auth_errors.h"


namespace cloud_sdk::auth {

namespace {

// One row of the lookup table. The table is constexpr, so a row holds plain literals and no
// QString; the text is converted when a row is found.
struct NamedError {
    AuthError code;
    // Read as Latin-1 by authErrorName, so it must stay within that character set. The literal
    // lives as long as the program, and nobody frees it.
    const char* name;
};

// Numbers missing here have no text code of their own and read "unknown-error".
constexpr NamedError kNames[] = {
    {AuthError::InvalidCustomToken, "invalid-custom-token"},
    {AuthError::CustomTokenMismatch, "custom-token-mismatch"},
    {AuthError::InvalidCredential, "invalid-credential"},
    {AuthError::UserDisabled, "user-disabled"},
    {AuthError::AccountExistsWithDifferentCredentials, "account-exists-with-different-credentials"},
    {AuthError::OperationNotAllowed, "operation-not-allowed"},
    {AuthError::EmailAlreadyInUse, "email-already-in-use"},
    {AuthError::RequiresRecentLogin, "requires-recent-login"},
    {AuthError::CredentialAlreadyInUse, "credential-already-in-use"},
    {AuthError::InvalidEmail, "invalid-email"},
    {AuthError::WrongPassword, "wrong-password"},
    {AuthError::TooManyRequests, "too-many-requests"},
    {AuthError::UserNotFound, "user-not-found"},
    {AuthError::ProviderAlreadyLinked, "provider-already-linked"},
    {AuthError::NoSuchProvider, "no-such-provider"},
    {AuthError::InvalidUserToken, "invalid-user-token"},
    {AuthError::UserTokenExpired, "user-token-expired"},
    {AuthError::NetworkRequestFailed, "network-request-failed"},
    {AuthError::InvalidApiKey, "invalid-api-key"},
    {AuthError::AppNotAuthorized, "app-not-authorized"},
    {AuthError::UserMismatch, "user-mismatch"},
    {AuthError::WeakPassword, "weak-password"},
    {AuthError::NoSignedInUser, "no-signed-in-user"},
    {AuthError::ExpiredActionCode, "expired-action-code"},
    {AuthError::InvalidActionCode, "invalid-action-code"},
    {AuthError::InvalidMessagePayload, "invalid-message-payload"},
    {AuthError::InvalidPhoneNumber, "invalid-phone-number"},
    {AuthError::MissingPhoneNumber, "missing-phone-number"},
    {AuthError::InvalidRecipientEmail, "invalid-recipient-email"},
    {AuthError::InvalidSender, "invalid-sender"},
    {AuthError::InvalidVerificationCode, "invalid-verification-code"},
    {AuthError::InvalidVerificationId, "invalid-verification-id"},
    {AuthError::MissingVerificationCode, "missing-verification-code"},
    {AuthError::MissingVerificationId, "missing-verification-id"},
    {AuthError::MissingEmail, "missing-email"},
    {AuthError::QuotaExceeded, "quota-exceeded"},
    {AuthError::SessionExpired, "session-expired"},
    {AuthError::InvalidAppCredential, "invalid-app-credential"},
    {AuthError::MissingAppCredential, "missing-app-credential"},
    {AuthError::InvalidContinueUri, "invalid-continue-uri"},
    {AuthError::MissingContinueUri, "missing-continue-uri"},
    {AuthError::UnauthorizedDomain, "unauthorized-domain"},
    {AuthError::Cancelled, "cancelled"},
    {AuthError::TenantIdMismatch, "tenant-id-mismatch"},
    {AuthError::UnsupportedTenantOperation, "unsupported-tenant-operation"},
    {AuthError::MissingClientIdentifier, "missing-client-identifier"},
};

}  // namespace

// Takes a plain int, so a number from outside the enum can be asked for as well. The rows are
// compared one after another and the first match wins, which leaves the order of the table without
// meaning as long as each number has one row. For example, 12 gives "wrong-password", while 38
// (MissingPassword) has no row and gives "unknown-error".
QString authErrorName(int code) {
    for (const auto& entry : kNames)
        if (static_cast<int>(entry.code) == code) return QString::fromLatin1(entry.name);
    // AuthError::None and AuthError::Failure end here as well, so this text alone does not tell
    // that an operation failed.
    return QStringLiteral("unknown-error");
}

// AuthFailure uses this sentence when it is raised without a message of its own, so the result
// must not be empty for any number.
QString authErrorMessage(AuthError code) {
    switch (code) {
    // Success has a sentence here although the table above has no text code for it.
    case AuthError::None: return QStringLiteral("OK");
    case AuthError::InvalidCustomToken: return QStringLiteral("The custom token is not valid or has expired.");
    case AuthError::InvalidCredential: return QStringLiteral("The supplied credential is malformed or has expired.");
    case AuthError::UserDisabled: return QStringLiteral("The user account has been disabled by an administrator.");
    case AuthError::OperationNotAllowed:
        return QStringLiteral("This sign-in method is not enabled for this project.");
    case AuthError::EmailAlreadyInUse:
        return QStringLiteral("The email address is already in use by another account.");
    case AuthError::RequiresRecentLogin:
        return QStringLiteral("This operation is sensitive and requires recent authentication. Sign in again "
                              "before retrying this request.");
    case AuthError::InvalidEmail: return QStringLiteral("The email address is badly formatted.");
    case AuthError::WrongPassword:
        return QStringLiteral("The password is invalid or the user does not have a password.");
    case AuthError::TooManyRequests:
        return QStringLiteral("Access to this account has been temporarily disabled due to many failed login "
                              "attempts. Try again later.");
    case AuthError::UserNotFound:
        return QStringLiteral("There is no user record corresponding to this identifier. The user may have "
                              "been deleted.");
    case AuthError::ProviderAlreadyLinked:
        return QStringLiteral("The user already has an account of this provider linked.");
    case AuthError::NoSuchProvider: return QStringLiteral("The user is not linked to an account of this provider.");
    case AuthError::UserTokenExpired:
        return QStringLiteral("The user's credential is no longer valid. The user must sign in again.");
    case AuthError::NetworkRequestFailed:
        return QStringLiteral("A network error (such as timeout, interrupted connection or unreachable host) "
                              "has occurred.");
    case AuthError::UserMismatch:
        return QStringLiteral("The supplied credentials do not correspond to the previously signed in user.");
    // The 6 is only wording: nothing in this function checks a length, so a changed minimum has to
    // be changed here as well.
    case AuthError::WeakPassword: return QStringLiteral("The password must be 6 characters long or more.");
    case AuthError::NoSignedInUser: return QStringLiteral("No user is signed in.");
    case AuthError::ExpiredActionCode: return QStringLiteral("The action code has expired.");
    case AuthError::InvalidActionCode:
        return QStringLiteral("The action code is invalid. It may be malformed, expired, or already used.");
    case AuthError::MissingEmail: return QStringLiteral("An email address must be provided.");
    case AuthError::Cancelled: return QStringLiteral("The operation was cancelled.");
    // Numbers without their own sentence stay distinguishable through their text code.
    // CredentialAlreadyInUse gives "The authentication request failed
    // (credential-already-in-use).", and ApiNotAvailable, which is not in the table either, shows
    // "(unknown-error)". A new enum number therefore works before it gets a case.
    default: return QStringLiteral("The authentication request failed (%1).").arg(authErrorName(code));
    }
}

}  // namespace cloud_sdk::auth
