/*
 * Builds the channel names for authentication requests and events. An operation's enum value is
 * the index into a name table, and the name found there is joined to the prefix of its interface.
 * Both ends must arrive at exactly the same text, or a message finds no listener.
 */
#include "platform/cloud_wire/auth_channels.h"

#include <array>

namespace cloud_wire {

namespace {

// Must keep the order of AuthOperation. A surplus entry does not compile, but a swapped pair does
// and would send requests to the wrong channel; a missing entry leaves a null pointer at the end.
constexpr std::array<const char*, kAuthOperationCount> kAuthOperationNames = {
    "registerIdTokenListener",
    "registerAuthStateListener",
    "useEmulator",
    "applyActionCode",
    "checkActionCode",
    "confirmPasswordReset",
    "createUserWithEmailAndPassword",
    "signInAnonymously",
    "signInWithCredential",
    "signInWithCustomToken",
    "signInWithEmailAndPassword",
    "signInWithEmailLink",
    "signInWithProvider",
    "signOut",
    "fetchSignInMethodsForEmail",
    "sendPasswordResetEmail",
    "sendSignInLinkToEmail",
    "setLanguageCode",
    "setSettings",
    "verifyPasswordResetCode",
    "verifyPhoneNumber",
    "revokeTokenWithAuthorizationCode",
    "revokeAccessToken",
    "initializeRecaptchaConfig",
};

constexpr std::array<const char*, kAuthUserOperationCount> kAuthUserOperationNames = {
    "delete",
    "getIdToken",
    "linkWithCredential",
    "linkWithProvider",
    "reauthenticateWithCredential",
    "reauthenticateWithProvider",
    "reload",
    "sendEmailVerification",
    "unlink",
    "updateEmail",
    "updatePassword",
    "updatePhoneNumber",
    "updateProfile",
    "verifyBeforeUpdateEmail",
};

QString channelName(const QString& prefix, const char* operation, const QString& suffix) {
    QString name = prefix + QLatin1Char('.') + QLatin1String(operation);
    // An empty suffix adds no dot: signOut gives prefix + ".signOut", and with the suffix "x"
    // prefix + ".signOut.x".
    if (!suffix.isEmpty()) name += QLatin1Char('.') + suffix;
    return name;
}

}  // namespace

const char* operationName(AuthOperation operation) { return kAuthOperationNames.at(static_cast<std::size_t>(operation)); }

const char* operationName(AuthUserOperation operation) {
    return kAuthUserOperationNames.at(static_cast<std::size_t>(operation));
}

QString authChannelName(AuthOperation operation, const QString& suffix) {
    return channelName(kAuthHostApiPrefix, operationName(operation), suffix);
}

QString authChannelName(AuthUserOperation operation, const QString& suffix) {
    return channelName(kAuthUserHostApiPrefix, operationName(operation), suffix);
}

QString authEventChannelName(const QString& stream, const QString& appName) {
    // No separator is added, since the stream constants bring their own slashes: kAuthStateEvents
    // and the app "main" give prefix + "/auth-state/main".
    return kAuthEventChannelPrefix + stream + appName;
}

}  // namespace cloud_wire
