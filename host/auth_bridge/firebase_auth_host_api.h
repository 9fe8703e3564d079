/*
 * Separates the request channels from the code that does the authentication work. An
 * implementation derives from these abstract classes, and the static setUp methods connect its
 * object to a messenger. A request then arrives as a virtual call with its arguments already read
 * from the message, and the answer leaves through the callback passed last. The channels hold a
 * plain pointer to the object, so ownership stays with the caller, who has to remove the handlers
 * before destroying it.
 */
#pragma once

// The two host-API interfaces of the authentication bridge and the set-up of
// their request channels (one per operation, in interface order). Every
// operation takes the request's AuthAppMessage first, then its own arguments
// (texts and records by reference, valid only during the call; optional ones
// as pointers that may be null), then the reply callback, which must be called
// exactly once, from any thread.

#include "host/auth_bridge/auth_messages.h"
#include "platform/engine/binary_messenger.h"

#include <functional>
#include <optional>

namespace auth_bridge {

using DoneReply = std::function<void(std::optional<ChannelError>)>;
// Carries either the value or the error in one object. DoneReply has no value to carry, so there
// an empty optional means success.
template <typename T>
using ResultReply = std::function<void(ErrorOr<T>)>;

// The authentication service of one cloud app.
class FirebaseAuthHostApi {
public:
    // Allows deletion through the interface, but does not remove the channel handlers, which hold
    // a plain pointer to the object. Call setUp with nullptr first.
    virtual ~FirebaseAuthHostApi() = default;

    // The callback answers the registration itself, with one text. Since it may be called only
    // once, later token changes cannot go through it; they travel as events on a stream.
    virtual void registerIdTokenListener(const AuthAppMessage& app, ResultReply<QString> result) = 0;
    virtual void registerAuthStateListener(const AuthAppMessage& app, ResultReply<QString> result) = 0;
    // The port has the width of a channel integer; an implementation that needs a narrower type
    // converts it itself.
    virtual void useEmulator(const AuthAppMessage& app, const QString& host, std::int64_t port, DoneReply result) = 0;
    virtual void applyActionCode(const AuthAppMessage& app, const QString& code, DoneReply result) = 0;
    virtual void checkActionCode(const AuthAppMessage& app, const QString& code,
                                 ResultReply<InternalActionCodeInfo> result) = 0;
    virtual void confirmPasswordReset(const AuthAppMessage& app, const QString& code, const QString& newPassword,
                                      DoneReply result) = 0;
    virtual void createUserWithEmailAndPassword(const AuthAppMessage& app, const QString& email,
                                                const QString& password,
                                                ResultReply<InternalUserCredential> result) = 0;
    virtual void signInAnonymously(const AuthAppMessage& app, ResultReply<InternalUserCredential> result) = 0;
    // The entries of `input` have not been checked when this is called. buildAuthCredential reads
    // them and throws if a required one is missing.
    virtual void signInWithCredential(const AuthAppMessage& app, const engine::EncodableMap& input,
                                      ResultReply<InternalUserCredential> result) = 0;
    virtual void signInWithCustomToken(const AuthAppMessage& app, const QString& token,
                                       ResultReply<InternalUserCredential> result) = 0;
    virtual void signInWithEmailAndPassword(const AuthAppMessage& app, const QString& email, const QString& password,
                                            ResultReply<InternalUserCredential> result) = 0;
    virtual void signInWithEmailLink(const AuthAppMessage& app, const QString& email, const QString& emailLink,
                                     ResultReply<InternalUserCredential> result) = 0;
    // Scopes and parameters in the record may hold items that are not texts;
    // buildFederatedProvider skips those.
    virtual void signInWithProvider(const AuthAppMessage& app, const InternalSignInProvider& signInProvider,
                                    ResultReply<InternalUserCredential> result) = 0;
    virtual void signOut(const AuthAppMessage& app, DoneReply result) = 0;
    virtual void fetchSignInMethodsForEmail(const AuthAppMessage& app, const QString& email,
                                            ResultReply<engine::EncodableList> result) = 0;
    // A null `actionCodeSettings` means that the request had none, so test it before reading. The
    // sign-in link below takes a reference because its settings are required.
    virtual void sendPasswordResetEmail(const AuthAppMessage& app, const QString& email,
                                        const InternalActionCodeSettings* actionCodeSettings, DoneReply result) = 0;
    virtual void sendSignInLinkToEmail(const AuthAppMessage& app, const QString& email,
                                       const InternalActionCodeSettings& actionCodeSettings, DoneReply result) = 0;
    // Null stands for "no code", which is also what a request with something other than a text
    // leads to.
    virtual void setLanguageCode(const AuthAppMessage& app, const QString* languageCode,
                                 ResultReply<QString> result) = 0;
    virtual void setSettings(const AuthAppMessage& app, const InternalFirebaseAuthSettings& settings,
                             DoneReply result) = 0;
    // Answers with a text, while confirmPasswordReset, which also takes a code, reports only
    // success or an error.
    virtual void verifyPasswordResetCode(const AuthAppMessage& app, const QString& code,
                                         ResultReply<QString> result) = 0;
    virtual void verifyPhoneNumber(const AuthAppMessage& app, const InternalVerifyPhoneNumberRequest& request,
                                   ResultReply<QString> result) = 0;
    virtual void revokeTokenWithAuthorizationCode(const AuthAppMessage& app, const QString& authorizationCode,
                                                  DoneReply result) = 0;
    virtual void revokeAccessToken(const AuthAppMessage& app, const QString& accessToken, DoneReply result) = 0;
    virtual void initializeRecaptchaConfig(const AuthAppMessage& app, DoneReply result) = 0;

    // Installs (or, with nullptr, removes) the handlers of the interface's
    // channels on `messenger`.
    static void setUp(engine::BinaryMessenger& messenger, FirebaseAuthHostApi* api, const QString& suffix = {});
};

// The signed-in user of one cloud app.
class FirebaseAuthUserHostApi {
public:
    // As with the other interface, destroying the object leaves its handlers installed, so they
    // must be removed beforehand.
    virtual ~FirebaseAuthUserHostApi() = default;

    // The operation "delete".
    virtual void deleteUser(const AuthAppMessage& app, DoneReply result) = 0;
    virtual void getIdToken(const AuthAppMessage& app, bool forceRefresh,
                            ResultReply<InternalIdTokenResult> result) = 0;
    // `input` has the same form as in signInWithCredential, and its entries are just as unchecked.
    virtual void linkWithCredential(const AuthAppMessage& app, const engine::EncodableMap& input,
                                    ResultReply<InternalUserCredential> result) = 0;
    virtual void linkWithProvider(const AuthAppMessage& app, const InternalSignInProvider& signInProvider,
                                  ResultReply<InternalUserCredential> result) = 0;
    virtual void reauthenticateWithCredential(const AuthAppMessage& app, const engine::EncodableMap& input,
                                              ResultReply<InternalUserCredential> result) = 0;
    virtual void reauthenticateWithProvider(const AuthAppMessage& app, const InternalSignInProvider& signInProvider,
                                            ResultReply<InternalUserCredential> result) = 0;
    virtual void reload(const AuthAppMessage& app, ResultReply<InternalUserDetails> result) = 0;
    // The settings are optional and null when absent, as in verifyBeforeUpdateEmail.
    virtual void sendEmailVerification(const AuthAppMessage& app,
                                       const InternalActionCodeSettings* actionCodeSettings, DoneReply result) = 0;
    // `providerId` is a provider's id as text, such as "google.com", not a record like the one
    // linkWithProvider takes.
    virtual void unlink(const AuthAppMessage& app, const QString& providerId,
                        ResultReply<InternalUserCredential> result) = 0;
    virtual void updateEmail(const AuthAppMessage& app, const QString& newEmail,
                             ResultReply<InternalUserDetails> result) = 0;
    virtual void updatePassword(const AuthAppMessage& app, const QString& newPassword,
                                ResultReply<InternalUserDetails> result) = 0;
    // Takes a credential map, not the number itself; buildProviderCredential turns it into a phone
    // credential and throws for any method but "phone".
    virtual void updatePhoneNumber(const AuthAppMessage& app, const engine::EncodableMap& input,
                                   ResultReply<InternalUserDetails> result) = 0;
    virtual void updateProfile(const AuthAppMessage& app, const InternalUserProfile& profile,
                               ResultReply<InternalUserDetails> result) = 0;
    // Answers without user details, unlike updateEmail, so a success here brings the app no new
    // state of the user.
    virtual void verifyBeforeUpdateEmail(const AuthAppMessage& app, const QString& newEmail,
                                         const InternalActionCodeSettings* actionCodeSettings,
                                         DoneReply result) = 0;

    // Follows the contract of the other interface's setUp. The suffix is part of each channel
    // name, so remove the handlers with the same suffix that installed them.
    static void setUp(engine::BinaryMessenger& messenger, FirebaseAuthUserHostApi* api, const QString& suffix = {});
};

}  // namespace auth_bridge
