#pragma once

// The texts and checks of the sign-in screen and the Create Account dialog:
// e-mail patterns, the name shown for an account without one, and the user
// text of an authentication failure.

#include "app/accounts/staff_access.h"
#include "platform/runtime/value.h"

#include <QString>

#include <optional>

namespace quorvel_app::accounts {

namespace sign_in_texts {

// The login screen's e-mail rule: no blank or "@" around one "@", and a dot after it.
bool isLoginEmail(const QString& trimmedEmail);
// The Create Account dialog's looser rule: something, "@", something, ".", something.
bool isSignUpEmail(const QString& trimmedEmail);

// The validators' texts; none when the field is fine.
std::optional<QString> loginEmailError(const QString& text);
std::optional<QString> loginPasswordError(const QString& text);

// A readable name from an e-mail or identity text: the words of its local
// part, each capitalised, joined by blanks; "Cashier" when there are none.
QString displayNameFromIdentity(const QString& identity);

// The user text of an authentication failure with this code and message.
QString firebaseAuthMessage(const QString& code, const std::optional<QString>& message);
// The same for a caught failure: a cloud failure by its code and message,
// anything else as an unknown code with its message.
QString firebaseAuthMessage(const std::exception_ptr& error);

inline const QString kWelcome =
    QStringLiteral("Welcome back. Sign in to continue to your Quorvel POS workspace.");
inline const QString kResetNeedsEmail = QStringLiteral("Enter a valid email address before requesting a reset.");
inline const QString kResetOffline = QStringLiteral("Password reset is unavailable while cloud services are offline.");
inline const QString kCreateNeedsCloud = QStringLiteral("Firebase must be configured to create an account.");
inline const QString kWorkspaceNotLoaded =
    QStringLiteral("Signed in, but the business workspace could not be loaded or created.");
inline const QString kLoginWorkspaceFailed =
    QStringLiteral("Login succeeded, but the workspace could not be loaded. Please retry.");
inline const QString kStaffDisabled = QStringLiteral("This staff account has been disabled by the owner.");
inline const QString kVerifyNewLink = QStringLiteral("Verify your email using the new link we sent, then sign in again.");
inline const QString kVerifyBeforeSignIn =
    QStringLiteral("Verify your email before signing in. Check your inbox and spam folder.");
// The login form's offer after an unverified sign-in, and its answer when the
// address was verified meanwhile.
inline const QString kResendVerification = QStringLiteral("Send the link again");
inline const QString kAlreadyVerified = QStringLiteral("Your email is verified. Sign in to continue.");
inline const QString kAccountWorkspaceNotSaved =
    QStringLiteral("The account was created, but its business workspace could not be saved.");
inline const QString kAccountSetupFailed = QStringLiteral("Account setup could not be completed. Please retry.");

QString passwordResetSent(const QString& email);

// The account's display name when it has one, else one made from the e-mail.
QString displayNameOf(const QString& accountDisplayName, const QString& email);
// The first workspace's name while a sign-in loads: "<name> Business" for an
// owner, "Assigned Business" for staff.
QString defaultBusinessName(bool isOwner, const QString& displayName);
// The text after an unverified sign-in, by whether a new link went out.
QString verificationNeeded(bool linkSent);
// The access of a signed-in user: the member document's, or the owner's
// when there is none.
StaffAccess accessFromMembership(const std::optional<rt::Map>& member, const QString& userId, const QString& email,
                                 const QString& displayName);
QString verificationSent(const QString& email);

}  // namespace sign_in_texts

}  // namespace quorvel_app::accounts
