#pragma once

// The channels of the authentication service between the app and the host.
//
// Requests: one channel per operation, named by its interface's prefix, "."
// and the operation (".<suffix>" after that when a suffix is given), carrying
// the list of the operation's arguments in authMessageCodec; the first
// argument is always the AuthAppMessage. The answer is
//   [result]                      success (null for an operation without result)
//   [code, message, details]      an error; a failed argument check or a caught
//                                 failure has its text as the code and "Error"
//                                 as the message
//   (no data)                     the request could not be decoded
//
// Events: registerAuthStateListener / registerIdTokenListener answer the name
// of an event channel, kAuthEventChannelPrefix + "/auth-state/" or
// "/id-token/" + the app name, on which the app listens with the standard
// event-channel calls (standard method codec). Each event is
// {"user": InternalUserDetails::toPlainList() of the signed-in user, or null}.

#include <QString>

#include <cstddef>

namespace cloud_wire {

inline const QString kAuthHostApiPrefix = QStringLiteral("quorvel.cloud_auth.FirebaseAuthHostApi");
inline const QString kAuthUserHostApiPrefix = QStringLiteral("quorvel.cloud_auth.FirebaseAuthUserHostApi");
inline const QString kAuthEventChannelPrefix = QStringLiteral("quorvel.cloud_auth");
inline const QString kAuthStateEvents = QStringLiteral("/auth-state/");
inline const QString kIdTokenEvents = QStringLiteral("/id-token/");

// The key of the authentication bridge among the core bridge's plugin
// constants, and the constants it gives per app.
inline const QString kAuthPluginConstantsKey = QStringLiteral("quorvel.cloud_auth");
inline const QString kAppCurrentUserConstant = QStringLiteral("APP_CURRENT_USER");
inline const QString kAppLanguageCodeConstant = QStringLiteral("APP_LANGUAGE_CODE");

// The operations of FirebaseAuthHostApi, in interface order, with the
// arguments after the AuthAppMessage (optional ones marked ?):
enum class AuthOperation {
    registerIdTokenListener,           //                                              -> event channel name
    registerAuthStateListener,         //                                              -> event channel name
    useEmulator,                       // host, port (int)
    applyActionCode,                   // code
    checkActionCode,                   // code                                         -> InternalActionCodeInfo
    confirmPasswordReset,              // code, new password
    createUserWithEmailAndPassword,    // email, password                              -> InternalUserCredential
    signInAnonymously,                 //                                              -> InternalUserCredential
    signInWithCredential,              // input (map)                                  -> InternalUserCredential
    signInWithCustomToken,             // token                                        -> InternalUserCredential
    signInWithEmailAndPassword,        // email, password                              -> InternalUserCredential
    signInWithEmailLink,               // email, email link                            -> InternalUserCredential
    signInWithProvider,                // InternalSignInProvider                       -> InternalUserCredential
    signOut,                           //
    fetchSignInMethodsForEmail,        // email                                        -> list of texts
    sendPasswordResetEmail,            // email, InternalActionCodeSettings?
    sendSignInLinkToEmail,             // email, InternalActionCodeSettings
    setLanguageCode,                   // language code? (text)                        -> the code in force
    setSettings,                       // InternalFirebaseAuthSettings
    verifyPasswordResetCode,           // code                                         -> text
    verifyPhoneNumber,                 // InternalVerifyPhoneNumberRequest             -> text
    revokeTokenWithAuthorizationCode,  // authorization code
    revokeAccessToken,                 // access token
    initializeRecaptchaConfig,         //
};
inline constexpr std::size_t kAuthOperationCount = 24;

// The operations of FirebaseAuthUserHostApi on the app's signed-in user:
enum class AuthUserOperation {
    deleteUser,                    // (channel "delete")
    getIdToken,                    // force refresh (bool)                            -> InternalIdTokenResult
    linkWithCredential,            // input (map)                                     -> InternalUserCredential
    linkWithProvider,              // InternalSignInProvider                          -> InternalUserCredential
    reauthenticateWithCredential,  // input (map)                                     -> InternalUserCredential
    reauthenticateWithProvider,    // InternalSignInProvider                          -> InternalUserCredential
    reload,                        //                                                 -> InternalUserDetails
    sendEmailVerification,         // InternalActionCodeSettings?
    unlink,                        // provider id                                     -> InternalUserCredential
    updateEmail,                   // new email                                       -> InternalUserDetails
    updatePassword,                // new password                                    -> InternalUserDetails
    updatePhoneNumber,             // input (map)                                     -> InternalUserDetails
    updateProfile,                 // InternalUserProfile                             -> InternalUserDetails
    verifyBeforeUpdateEmail,       // new email, InternalActionCodeSettings?
};
inline constexpr std::size_t kAuthUserOperationCount = 14;

// "registerIdTokenListener", ...; "delete" for AuthUserOperation::deleteUser.
const char* operationName(AuthOperation operation);
const char* operationName(AuthUserOperation operation);

QString authChannelName(AuthOperation operation, const QString& suffix = {});
QString authChannelName(AuthUserOperation operation, const QString& suffix = {});

// The event channel of one stream (kAuthStateEvents or kIdTokenEvents) of an app.
QString authEventChannelName(const QString& stream, const QString& appName);

}  // namespace cloud_wire
