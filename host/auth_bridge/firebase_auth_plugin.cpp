/*
 * Bridges authentication requests from the app's channels to the cloud SDK and turns the SDK's
 * results into reply messages. A request first resolves its app name to an Auth object, and user
 * operations then also need a signed-in user; a failed lookup is answered on the spot. SDK futures
 * go through two helpers that build the answer in the completion callback and post it to the
 * runner, which the sign-in stream handlers share, so answers and events leave in one order. The
 * completion callbacks capture the runner and not the plugin, so an operation may finish after the
 * plugin is destroyed. Registration hands out plain pointers to the plugin, and its destructor
 * withdraws them before stopping the runner.
 */
#include "host/auth_bridge/firebase_auth_plugin.h"

#include "host/auth_bridge/auth_conversions.h"
#include "host/auth_bridge/auth_stream_handlers.h"
#include "host/auth_bridge/trace_log.h"

#include <QTextStream>

namespace auth_bridge {

using cloud_sdk::Future;
using cloud_sdk::auth::Auth;
using cloud_sdk::auth::AuthResult;
using cloud_sdk::auth::User;
using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;

namespace {

// Covers both ways authFor can come back empty: no SDK app under that name, or a lookup that gave
// no Auth for it. The error carries the requested name in its text and an empty details value.
ChannelError noApp(const AuthAppMessage& app) {
    return ChannelError{QStringLiteral("no-app"),
                        QStringLiteral("No cloud app named \"%1\" has been started.").arg(app.appName),
                        EncodableValue()};
}

// Takes code and text from the SDK's own error tables, so this locally raised error looks the same
// to the app as one the SDK would report for the same condition.
ChannelError noSignedInUser() {
    const auto code = cloud_sdk::auth::AuthError::NoSignedInUser;
    return ChannelError{authErrorCodeToString(static_cast<int>(code)), cloud_sdk::auth::authErrorMessage(code),
                        EncodableValue()};
}

// Answers from the future's completion: the converted result, or the SDK's
// error, built on the SDK thread that completes it and sent from the platform
// thread through the runner. The runner also carries the sign-in listeners'
// events, so an answer never overtakes the events of a change made before it
// (a reply sent at once could reach the app ahead of the sign-in's events,
// which then overwrote the newer user the reply had set).
// `traced`, when given, names the operation in the trace: its future's
// outcome on the SDK thread, then the answer's delivery.
template <typename T, typename R, typename Convert>
void replyWhenDone(const std::shared_ptr<PlatformTaskRunner>& runner, const Future<T>& future,
                   ResultReply<R> result, Convert convert, QString traced = {}) {
    // The callback owns what it needs: a shared reference to the runner, the reply and the
    // converter. The method that started the operation has usually returned by the time this runs,
    // so a captured reference to one of its locals would dangle.
    future.onCompletion([runner, result = std::move(result), convert = std::move(convert),
                         traced = std::move(traced)](const Future<T>& done) {
        // Zero is the success code; a nonzero value means the result must not be read, which is
        // why the conversion below tests this first.
        const bool failed = done.error() != 0;
        // An empty name is the default and switches tracing off for the operation. With "signIn",
        // a successful call logs "signIn future success" here and later "signIn success reply
        // delivered" from the posted task.
        if (!traced.isEmpty())
            traceLog(traced + (failed ? QStringLiteral(" future error") : QStringLiteral(" future success")));
        // Converts now, while the completed future is at hand, because the result pointer belongs
        // to the future. The posted task then carries a finished value and does not touch the
        // future. The converter may itself return an error, as currentUserDetails does, and that
        // reaches the app like any other failure.
        auto reply = [&]() -> ErrorOr<R> {
            if (failed) return authErrorFromFuture(done);
            // A future without a value has nothing to pass on, so its converter takes no argument.
            // The compile-time branch is needed because dereferencing a void result would not
            // compile.
            if constexpr (std::is_void_v<T>)
                return convert();
            else
                return convert(*done.result());
        }();
        // The reply callback is copied, since captures are const inside this non-mutable callback,
        // while the local answer can be moved. If the runner has been stopped, the task is dropped
        // and the app gets no answer.
        runner->postTask([result, reply = std::move(reply), traced, failed] {
            if (!traced.isEmpty())
                traceLog(traced + (failed ? QStringLiteral(" error reply delivered")
                                          : QStringLiteral(" success reply delivered")));
            // The reply goes out after the trace line, so "reply delivered" in the trace marks the
            // moment just before the callback is called.
            result(reply);
        });
    });
}

// The counterpart of replyWhenDone for operations whose only outcome is done or failed. A value in
// the future, if its type has one, is ignored.
template <typename T>
void doneWhenDone(const std::shared_ptr<PlatformTaskRunner>& runner, const Future<T>& future, DoneReply result) {
    future.onCompletion([runner, result = std::move(result)](const Future<T>& done) {
        // An empty optional means success to a DoneReply. The error is extracted here so that the
        // posted task does not depend on the future.
        std::optional<ChannelError> error;
        if (done.error() != 0) error = authErrorFromFuture(done);
        runner->postTask([result, error = std::move(error)] { result(error); });
    });
}

// The current user's details, read again once an operation has completed.
ErrorOr<InternalUserDetails> currentUserDetails(Auth* auth) {
    // Asks the Auth object again instead of reusing the User from the start of the request,
    // because the user may have signed out while the operation ran. In that case the answer is the
    // no-signed-in-user error, even though the operation itself succeeded.
    const User user = auth->currentUser();
    if (!user.isValid()) return noSignedInUser();
    return userDetailsToMessage(user);
}

// The signed-in user of the app, or nothing after answering why there is none.
template <typename Reply>
std::optional<User> currentUserOf(Auth* auth, const AuthAppMessage& app, Reply& result) {
    // A null Auth is accepted here so that callers can pass the outcome of authFor straight in. It
    // must be tested before the user is read.
    if (!auth) {
        result(noApp(app));
        return std::nullopt;
    }
    // The reply is taken by reference and not moved from, so on success the caller can still hand
    // it to the completion helper. When nothing is returned the reply has already been used, and
    // the caller must return without answering a second time.
    User user = auth->currentUser();
    if (!user.isValid()) {
        result(noSignedInUser());
        return std::nullopt;
    }
    return user;
}

// Qt::endl flushes as well as ending the line, so the text shows up at once even when standard
// output is buffered.
void printPluginLine(const QString& line) {
    QTextStream out(stdout);
    out << line << Qt::endl;
}

}  // namespace

// Name and version are passed to the SDK together, by registerFirebaseAuthPlugin.
const QString FirebaseAuthPlugin::kLibraryName = QStringLiteral("quorvel-auth-bridge");
const QString FirebaseAuthPlugin::kLibraryVersion = QStringLiteral("1.0.36");

FirebaseAuthPlugin::FirebaseAuthPlugin(engine::BinaryMessenger& messenger, AuthLookup lookup)
    : _messenger(&messenger), _lookup(std::move(lookup)) {
    // An empty lookup, as the plain registration entry passes, falls back to the SDK's own Auth.
    // The replacement is made here once, so later calls can use the lookup without testing it;
    // calling an empty std::function would throw.
    if (!_lookup) _lookup = [](cloud_sdk::App* app) { return Auth::getAuth(app); };
    // A static call on the SDK's App class, so the level is not tied to this plugin or to one app.
    cloud_sdk::App::setLogLevel(cloud_sdk::LogLevel::Verbose);
    // Created before any request can arrive, since the channels are connected only after
    // construction. Stream handlers and pending completions hold further references to this same
    // runner.
    _runner = PlatformTaskRunner::create();
}

FirebaseAuthPlugin::~FirebaseAuthPlugin() {
    // Nothing may reach this object once it is gone: not the core bridge's
    // constants, not a request that arrives before the channels close.
    core_bridge::unregisterCloudPlugin(cloud_wire::kAuthPluginConstantsKey, this);
    // Passing a null handler takes back the pointers that registration gave to the two request
    // interfaces. This uses the messenger, which is why it has to outlive the plugin.
    FirebaseAuthHostApi::setUp(*_messenger, nullptr);
    FirebaseAuthUserHostApi::setUp(*_messenger, nullptr);
    // Work still queued for the platform thread is dropped, and so is any
    // that completions post from now on.
    _runner->stop();
}

// Gives null when no app has that name or when the lookup itself yields null. Callers treat the
// two alike and answer "no-app". The lookup is not called for a missing app, so it need not handle
// a null one.
Auth* FirebaseAuthPlugin::authFor(const AuthAppMessage& app) const {
    cloud_sdk::App* sdkApp = cloud_sdk::App::getInstance(app.appName);
    return sdkApp ? _lookup(sdkApp) : nullptr;
}

// ---- streams ----

template <typename Handler>
void FirebaseAuthPlugin::registerStream(const AuthAppMessage& app, const QString& stream,
                                        ResultReply<QString> result) {
    // Resolving the app first means that an unknown name leaves no handler behind on the
    // messenger.
    Auth* auth = authFor(app);
    if (!auth) return result(noApp(app));
    // The channel name is built from the stream and the app name together, so two apps, or two
    // streams of one app, do not share a handler.
    const QString name = cloud_wire::authEventChannelName(stream, app.appName);
    // The messenger keeps the handler; a later registration replaces it.
    engine::EventChannel(*_messenger, name).setStreamHandler(std::make_shared<Handler>(auth, _runner));
    // The name is the answer: the app listens on that channel next. Replying after the handler is
    // installed means the channel is ready by the time the app knows its name.
    result(name);
}

// Both listener methods differ only in handler type and stream name; the template does the work.
// It can stay in this source file because it is instantiated nowhere but here.
void FirebaseAuthPlugin::registerIdTokenListener(const AuthAppMessage& app, ResultReply<QString> result) {
    registerStream<IdTokenStreamHandler>(app, cloud_wire::kIdTokenEvents, std::move(result));
}

void FirebaseAuthPlugin::registerAuthStateListener(const AuthAppMessage& app, ResultReply<QString> result) {
    registerStream<AuthStateStreamHandler>(app, cloud_wire::kAuthStateEvents, std::move(result));
}

// ---- accounts ----

void FirebaseAuthPlugin::useEmulator(const AuthAppMessage& app, const QString& host, std::int64_t port,
                                     DoneReply result) {
    Auth* auth = authFor(app);
    if (!auth) return result(noApp(app));
    // There is no future to wait for, so the success answer follows directly and does not pass
    // through the runner.
    auth->useEmulator(host, static_cast<int>(port));
    result(std::nullopt);
}

void FirebaseAuthPlugin::createUserWithEmailAndPassword(const AuthAppMessage& app, const QString& email,
                                                        const QString& password,
                                                        ResultReply<InternalUserCredential> result) {
    Auth* auth = authFor(app);
    if (!auth) return result(noApp(app));
    // The call is made while the arguments are being evaluated, so the operation is already
    // running when the completion callback is attached. The callback receives an AuthResult and
    // turns it into the credential message.
    replyWhenDone(_runner, auth->createUserWithEmailAndPassword(email, password), std::move(result),
                  [](const AuthResult& signedIn) { return userCredentialToMessage(signedIn); });
}

void FirebaseAuthPlugin::signInAnonymously(const AuthAppMessage& app, ResultReply<InternalUserCredential> result) {
    Auth* auth = authFor(app);
    if (!auth) return result(noApp(app));
    replyWhenDone(_runner, auth->signInAnonymously(), std::move(result),
                  [](const AuthResult& signedIn) { return userCredentialToMessage(signedIn); });
}

void FirebaseAuthPlugin::signInWithCredential(const AuthAppMessage& app, const EncodableMap& input,
                                              ResultReply<InternalUserCredential> result) {
    Auth* auth = authFor(app);
    if (!auth) return result(noApp(app));
    const cloud_sdk::auth::Credential credential = buildAuthCredential(input);
    // This operation's future carries a User and not an AuthResult, so the answer is built from
    // the user alone with a different conversion from the other sign-ins.
    replyWhenDone(_runner, auth->signInWithCredential(credential), std::move(result),
                  [](const User& user) { return userOnlyCredentialToMessage(user); });
}

void FirebaseAuthPlugin::signInWithCustomToken(const AuthAppMessage& app, const QString& token,
                                               ResultReply<InternalUserCredential> result) {
    Auth* auth = authFor(app);
    if (!auth) return result(noApp(app));
    replyWhenDone(_runner, auth->signInWithCustomToken(token), std::move(result),
                  [](const AuthResult& signedIn) { return userCredentialToMessage(signedIn); });
}

void FirebaseAuthPlugin::signInWithEmailAndPassword(const AuthAppMessage& app, const QString& email,
                                                    const QString& password,
                                                    ResultReply<InternalUserCredential> result) {
    // Logged before the app is looked up, so the trace shows the request even when it ends in
    // "no-app". In that case no future or reply lines follow it.
    traceLog(QStringLiteral("signIn method entered"));
    Auth* auth = authFor(app);
    if (!auth) return result(noApp(app));
    replyWhenDone(_runner, auth->signInWithEmailAndPassword(email, password), std::move(result),
                  [](const AuthResult& signedIn) { return userCredentialToMessage(signedIn); },
                  QStringLiteral("signIn"));
}

void FirebaseAuthPlugin::signInWithProvider(const AuthAppMessage& app, const InternalSignInProvider& signInProvider,
                                            ResultReply<InternalUserCredential> result) {
    Auth* auth = authFor(app);
    if (!auth) return result(noApp(app));
    // The SDK keeps a pointer to the provider while the sign-in runs.
    auto provider = std::make_shared<cloud_sdk::auth::FederatedOAuthProvider>(buildFederatedProvider(signInProvider));
    // The converter captures the shared provider without using it. That copy lives in the
    // completion callback and keeps the object behind the raw pointer alive until the operation is
    // over; a plain local would be destroyed as soon as this method returned.
    replyWhenDone(_runner, auth->signInWithProvider(provider.get()), std::move(result),
                  [provider](const AuthResult& signedIn) { return userCredentialToMessage(signedIn); });
}

void FirebaseAuthPlugin::signOut(const AuthAppMessage& app, DoneReply result) {
    Auth* auth = authFor(app);
    if (!auth) return result(noApp(app));
    // Signing out is a plain call with no future, so success is answered straight away. It is not
    // checked whether anybody was signed in.
    auth->signOut();
    result(std::nullopt);
}

void FirebaseAuthPlugin::fetchSignInMethodsForEmail(const AuthAppMessage& app, const QString& email,
                                                    ResultReply<EncodableList> result) {
    Auth* auth = authFor(app);
    if (!auth) return result(noApp(app));
    replyWhenDone(_runner, auth->fetchProvidersForEmail(email), std::move(result),
                  [](const std::vector<QString>& providers) {
                      // Wraps the strings one by one as channel values, keeping the SDK's order.
                      // No providers gives an empty list, which is a success and not an error.
                      EncodableList list;
                      for (const QString& provider : providers) list.emplace_back(provider);
                      return list;
                  });
}

void FirebaseAuthPlugin::sendPasswordResetEmail(const AuthAppMessage& app, const QString& email,
                                                const InternalActionCodeSettings*, DoneReply result) {
    Auth* auth = authFor(app);
    if (!auth) return result(noApp(app));
    // Action-code settings are not applied: the link is the service's own.
    doneWhenDone(_runner, auth->sendPasswordResetEmail(email), std::move(result));
}

void FirebaseAuthPlugin::setLanguageCode(const AuthAppMessage& app, const QString* languageCode,
                                         ResultReply<QString> result) {
    Auth* auth = authFor(app);
    if (!auth) return result(noApp(app));
    // A null pointer means "follow the app's language", which is different from a given code. With
    // "fr" the SDK is set to "fr" and the answer is "fr".
    if (languageCode) {
        auth->setLanguageCode(*languageCode);
        return result(*languageCode);
    }
    auth->useAppLanguage();
    // The code is read back from the SDK because the caller named none; the answer is what the SDK
    // now reports.
    result(auth->languageCode());
}

// ---- not available on this platform ----

void FirebaseAuthPlugin::applyActionCode(const AuthAppMessage&, const QString&, DoneReply result) {
    // Like the other methods in this section, it answers at once and does not look at the app, so
    // an unknown app name gets this error too and not "no-app". Answering matters: the app's call
    // stays pending until the reply is used.
    result(notAvailableError(QStringLiteral("ApplyActionCode is not available on this platform yet.")));
}

void FirebaseAuthPlugin::checkActionCode(const AuthAppMessage&, const QString&,
                                         ResultReply<InternalActionCodeInfo> result) {
    result(notAvailableError(QStringLiteral("CheckActionCode is not available on this platform yet.")));
}

void FirebaseAuthPlugin::confirmPasswordReset(const AuthAppMessage&, const QString&, const QString&,
                                              DoneReply result) {
    result(notAvailableError(QStringLiteral("ConfirmPasswordReset is not available on this platform yet.")));
}

void FirebaseAuthPlugin::signInWithEmailLink(const AuthAppMessage&, const QString&, const QString&,
                                             ResultReply<InternalUserCredential> result) {
    result(notAvailableError(QStringLiteral("SignInWithEmailLink is not available on this platform yet.")));
}

void FirebaseAuthPlugin::sendSignInLinkToEmail(const AuthAppMessage&, const QString&,
                                               const InternalActionCodeSettings&, DoneReply result) {
    result(notAvailableError(QStringLiteral("SendSignInLinkToEmail is not available on this platform yet.")));
}

void FirebaseAuthPlugin::setSettings(const AuthAppMessage&, const InternalFirebaseAuthSettings&, DoneReply result) {
    result(notAvailableError(QStringLiteral("SetSettings is not available on this platform yet.")));
}

void FirebaseAuthPlugin::verifyPasswordResetCode(const AuthAppMessage&, const QString&, ResultReply<QString> result) {
    result(notAvailableError(QStringLiteral("VerifyPasswordResetCode is not available on this platform yet.")));
}

void FirebaseAuthPlugin::verifyPhoneNumber(const AuthAppMessage&, const InternalVerifyPhoneNumberRequest&,
                                           ResultReply<QString> result) {
    result(notAvailableError(QStringLiteral("VerifyPhoneNumber is not available on this platform yet.")));
}

void FirebaseAuthPlugin::revokeTokenWithAuthorizationCode(const AuthAppMessage&, const QString&, DoneReply result) {
    result(notAvailableError(
        QStringLiteral("RevokeTokenWithAuthorizationCode is not available on this platform yet.")));
}

void FirebaseAuthPlugin::revokeAccessToken(const AuthAppMessage&, const QString&, DoneReply result) {
    result(notAvailableError(QStringLiteral("RevokeAccessToken is not available on this platform.")));
}

void FirebaseAuthPlugin::initializeRecaptchaConfig(const AuthAppMessage&, DoneReply result) {
    result(notAvailableError(QStringLiteral("InitializeRecaptchaConfig is not available on this platform yet.")));
}

// ---- the signed-in user ----
// Each finds the app's current user first. With nobody signed in the SDK
// would start nothing and the request would never be answered, so it is
// answered "no-signed-in-user" at once.

void FirebaseAuthPlugin::deleteUser(const AuthAppMessage& app, DoneReply result) {
    Auth* auth = authFor(app);
    // Null from authFor is not tested here because currentUserOf does it and answers. The same
    // three-line opening starts the user operations below; the order matters, since an absent app
    // must be reported before an absent user.
    std::optional<User> user = currentUserOf(auth, app, result);
    if (!user) return;
    doneWhenDone(_runner, user->deleteUser(), std::move(result));
}

void FirebaseAuthPlugin::getIdToken(const AuthAppMessage& app, bool forceRefresh,
                                    ResultReply<InternalIdTokenResult> result) {
    Auth* auth = authFor(app);
    std::optional<User> user = currentUserOf(auth, app, result);
    if (!user) return;
    // Only the token text is filled in; the other fields of the answer keep their default values.
    replyWhenDone(_runner, user->getToken(forceRefresh), std::move(result), [](const QString& token) {
        InternalIdTokenResult answer;
        answer.token = token;
        return answer;
    });
}

void FirebaseAuthPlugin::linkWithCredential(const AuthAppMessage& app, const EncodableMap& input,
                                            ResultReply<InternalUserCredential> result) {
    Auth* auth = authFor(app);
    std::optional<User> user = currentUserOf(auth, app, result);
    if (!user) return;
    const cloud_sdk::auth::Credential credential = buildAuthCredential(input);
    replyWhenDone(_runner, user->linkWithCredential(credential), std::move(result),
                  [](const AuthResult& linked) { return userCredentialToMessage(linked); });
}

void FirebaseAuthPlugin::linkWithProvider(const AuthAppMessage& app, const InternalSignInProvider& signInProvider,
                                          ResultReply<InternalUserCredential> result) {
    Auth* auth = authFor(app);
    std::optional<User> user = currentUserOf(auth, app, result);
    if (!user) return;
    // As in signInWithProvider, the provider is shared with the completion callback because the
    // SDK holds only a raw pointer to it while linking.
    auto provider = std::make_shared<cloud_sdk::auth::FederatedOAuthProvider>(buildFederatedProvider(signInProvider));
    replyWhenDone(_runner, user->linkWithProvider(provider.get()), std::move(result),
                  [provider](const AuthResult& linked) { return userCredentialToMessage(linked); });
}

void FirebaseAuthPlugin::reauthenticateWithCredential(const AuthAppMessage& app, const EncodableMap& input,
                                                      ResultReply<InternalUserCredential> result) {
    Auth* auth = authFor(app);
    std::optional<User> user = currentUserOf(auth, app, result);
    if (!user) return;
    const cloud_sdk::auth::Credential credential = buildAuthCredential(input);
    // The re-authentication has no result of its own: the answer is the user.
    replyWhenDone(_runner, user->reauthenticate(credential), std::move(result),
                  [auth]() -> ErrorOr<InternalUserCredential> {
                      // Runs once the SDK has finished, so somebody may have signed out since the
                      // request began; the answer is then an error in spite of the successful
                      // re-authentication. The Auth pointer is captured plainly and must stay
                      // valid until then.
                      const User current = auth->currentUser();
                      if (!current.isValid()) return noSignedInUser();
                      return userOnlyCredentialToMessage(current);
                  });
}

void FirebaseAuthPlugin::reauthenticateWithProvider(const AuthAppMessage& app,
                                                    const InternalSignInProvider& signInProvider,
                                                    ResultReply<InternalUserCredential> result) {
    Auth* auth = authFor(app);
    std::optional<User> user = currentUserOf(auth, app, result);
    if (!user) return;
    // Unlike the credential form above, this operation yields an AuthResult, so the answer is
    // converted from it directly. The provider is kept alive by the converter's copy.
    auto provider = std::make_shared<cloud_sdk::auth::FederatedOAuthProvider>(buildFederatedProvider(signInProvider));
    replyWhenDone(_runner, user->reauthenticateWithProvider(provider.get()), std::move(result),
                  [provider](const AuthResult& signedIn) { return userCredentialToMessage(signedIn); });
}

void FirebaseAuthPlugin::reload(const AuthAppMessage& app, ResultReply<InternalUserDetails> result) {
    Auth* auth = authFor(app);
    std::optional<User> user = currentUserOf(auth, app, result);
    if (!user) return;
    // Reloading returns no value, so the refreshed details are read from the current user
    // afterwards. Reading them before completion would answer with the old data.
    replyWhenDone(_runner, user->reload(), std::move(result), [auth] { return currentUserDetails(auth); });
}

void FirebaseAuthPlugin::sendEmailVerification(const AuthAppMessage& app, const InternalActionCodeSettings*,
                                               DoneReply result) {
    Auth* auth = authFor(app);
    std::optional<User> user = currentUserOf(auth, app, result);
    if (!user) return;
    doneWhenDone(_runner, user->sendEmailVerification(), std::move(result));
}

void FirebaseAuthPlugin::unlink(const AuthAppMessage& app, const QString& providerId,
                                ResultReply<InternalUserCredential> result) {
    Auth* auth = authFor(app);
    std::optional<User> user = currentUserOf(auth, app, result);
    if (!user) return;
    // The answer comes from the operation's own result, not from a second look at the current
    // user.
    replyWhenDone(_runner, user->unlink(providerId), std::move(result),
                  [](const AuthResult& unlinked) { return userCredentialToMessage(unlinked); });
}

void FirebaseAuthPlugin::updateEmail(const AuthAppMessage& app, const QString& newEmail,
                                     ResultReply<InternalUserDetails> result) {
    Auth* auth = authFor(app);
    std::optional<User> user = currentUserOf(auth, app, result);
    if (!user) return;
    // The address changes only once the link sent to it is followed.
    replyWhenDone(_runner, user->sendEmailVerificationBeforeUpdatingEmail(newEmail), std::move(result),
                  [auth] { return currentUserDetails(auth); });
}

void FirebaseAuthPlugin::updatePassword(const AuthAppMessage& app, const QString& newPassword,
                                        ResultReply<InternalUserDetails> result) {
    Auth* auth = authFor(app);
    std::optional<User> user = currentUserOf(auth, app, result);
    if (!user) return;
    // A password change has no result to convert; the answer is the user's details as they stand
    // after the change.
    replyWhenDone(_runner, user->updatePassword(newPassword), std::move(result),
                  [auth] { return currentUserDetails(auth); });
}

void FirebaseAuthPlugin::updatePhoneNumber(const AuthAppMessage& app, const EncodableMap& input,
                                           ResultReply<InternalUserDetails> result) {
    Auth* auth = authFor(app);
    std::optional<User> user = currentUserOf(auth, app, result);
    if (!user) return;
    // Uses a different builder from the other credential requests, because the SDK's phone number
    // update takes a PhoneAuthCredential and not the general Credential.
    const cloud_sdk::auth::PhoneAuthCredential credential = buildProviderCredential(input);
    replyWhenDone(_runner, user->updatePhoneNumberCredential(credential), std::move(result),
                  [](const User& updated) { return userDetailsToMessage(updated); });
}

void FirebaseAuthPlugin::updateProfile(const AuthAppMessage& app, const InternalUserProfile& profile,
                                       ResultReply<InternalUserDetails> result) {
    Auth* auth = authFor(app);
    std::optional<User> user = currentUserOf(auth, app, result);
    if (!user) return;
    // Only flagged fields that carry a text change; there is no form for
    // clearing a field.
    cloud_sdk::auth::UserProfile change;
    // Both the flag and the text are required. A flagged name without a text leaves the change's
    // name unset, and a text without the flag is ignored. If neither field qualifies, the update
    // is still sent, with nothing set in it.
    if (profile.displayNameChanged && profile.displayName) change.displayName = *profile.displayName;
    if (profile.photoUrlChanged && profile.photoUrl) change.photoUrl = *profile.photoUrl;
    replyWhenDone(_runner, user->updateUserProfile(change), std::move(result),
                  [auth] { return currentUserDetails(auth); });
}

void FirebaseAuthPlugin::verifyBeforeUpdateEmail(const AuthAppMessage& app, const QString& newEmail,
                                                 const InternalActionCodeSettings* actionCodeSettings,
                                                 DoneReply result) {
    Auth* auth = authFor(app);
    std::optional<User> user = currentUserOf(auth, app, result);
    if (!user) return;
    // The settings are reported as unused and the request goes on; their presence is not an error
    // to the app. The line goes to standard output, not to the trace log.
    if (actionCodeSettings)
        printPluginLine(QStringLiteral("verifyBeforeUpdateEmail: the cloud SDK takes no action code settings for this "
                                 "operation; the mail is sent without them."));
    // Starts the same SDK operation as updateEmail, but the reply says only whether the mail
    // request succeeded, whereas updateEmail answers with the user's details.
    doneWhenDone(_runner, user->sendEmailVerificationBeforeUpdatingEmail(newEmail), std::move(result));
}

// ---- constants ----

std::function<void(cloud_sdk::App*)> FirebaseAuthPlugin::appPreparation() {
    // The returned function holds its own copy of the lookup and not the plugin, so it can still
    // be called after the plugin has gone.
    return [lookup = _lookup](cloud_sdk::App* app) {
        // The current user is known once the saved sign-in is restored.
        if (Auth* auth = lookup(app)) auth->currentUser();
    };
}

EncodableMap FirebaseAuthPlugin::pluginConstantsForApp(cloud_sdk::App* app) {
    EncodableMap constants;
    // Here the SDK app arrives directly and not by name, so authFor is bypassed and the null test
    // is repeated. Without an Auth the map is empty, which is not treated as an error.
    Auth* auth = app ? _lookup(app) : nullptr;
    if (!auth) return constants;
    // The constant is left out when nobody is signed in, so its absence, and not a null value,
    // tells the app there is no user. The language code below follows the same rule.
    const User user = auth->currentUser();
    if (user.isValid())
        constants.insert(EncodableValue(cloud_wire::kAppCurrentUserConstant),
                         EncodableValue(userDetailsToMessage(user).toPlainList()));
    const QString language = auth->languageCode();
    if (!language.isEmpty())
        constants.insert(EncodableValue(cloud_wire::kAppLanguageCodeConstant), EncodableValue(language));
    return constants;
}

// ---- registration ----

FirebaseAuthPlugin& registerFirebaseAuthPlugin(engine::PluginRegistrar& registrar, AuthLookup lookup) {
    auto plugin = std::make_unique<FirebaseAuthPlugin>(registrar.messenger(), std::move(lookup));
    // Taken before ownership moves to the registrar. Moving the unique_ptr does not move the
    // object, so this reference and the pointers given out below stay valid for as long as the
    // registrar keeps the plugin.
    FirebaseAuthPlugin& bridge = *plugin;
    FirebaseAuthHostApi::setUp(registrar.messenger(), &bridge);
    FirebaseAuthUserHostApi::setUp(registrar.messenger(), &bridge);
    // The core bridge gets a plain pointer, under the key that the destructor uses to withdraw it;
    // the two must match.
    core_bridge::registerCloudPlugin(cloud_wire::kAuthPluginConstantsKey, &bridge);
    registrar.addPlugin(std::move(plugin));
    cloud_sdk::App::registerLibrary(FirebaseAuthPlugin::kLibraryName, FirebaseAuthPlugin::kLibraryVersion);
    return bridge;
}

void firebaseAuthPluginCApiRegisterWithRegistrar(engine::PluginRegistrar& registrar) {
    // The empty lookup makes the constructor choose the SDK's own Auth::getAuth. The returned
    // reference is not needed, since the registrar owns the plugin.
    registerFirebaseAuthPlugin(registrar, {});
}

}  // namespace auth_bridge
