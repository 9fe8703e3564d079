#pragma once

// The authentication bridge: the native side of the app's authentication
// client. Requests arrive on the platform thread, one channel per operation;
// replies leave from the SDK thread that completes the operation, except the
// e-mail and password sign-in, whose reply (like every sign-in-state and
// token event) goes through the dispatcher to the platform thread. Operations
// that wait for nothing answer at once.

#include "host/auth_bridge/firebase_auth_host_api.h"
#include "host/auth_bridge/platform_task_runner.h"
#include "host/core_bridge/firebase_core_plugin.h"
#include "platform/cloud_sdk/auth/auth.h"
#include "platform/engine/engine.h"

#include <functional>
#include <memory>

namespace auth_bridge {

// The SDK's authentication object of an app (Auth::getAuth in the program;
// tests give their own). May return nullptr.
using AuthLookup = std::function<cloud_sdk::auth::Auth*(cloud_sdk::App* app)>;

class FirebaseAuthPlugin final : public engine::Plugin,
                                 public FirebaseAuthHostApi,
                                 public FirebaseAuthUserHostApi,
                                 public core_bridge::CloudPluginBase {
public:
    // The library entry the bridge registers with the cloud SDK.
    static const QString kLibraryName;
    static const QString kLibraryVersion;

    // On the platform thread. `messenger` carries the event channels of the
    // sign-in streams; it outlives the plugin.
    explicit FirebaseAuthPlugin(engine::BinaryMessenger& messenger, AuthLookup lookup = {});
    ~FirebaseAuthPlugin() override;

    const std::shared_ptr<PlatformTaskRunner>& runner() const { return _runner; }

    // ---- FirebaseAuthHostApi ----
    void registerIdTokenListener(const AuthAppMessage& app, ResultReply<QString> result) override;
    void registerAuthStateListener(const AuthAppMessage& app, ResultReply<QString> result) override;
    void useEmulator(const AuthAppMessage& app, const QString& host, std::int64_t port, DoneReply result) override;
    void applyActionCode(const AuthAppMessage& app, const QString& code, DoneReply result) override;
    void checkActionCode(const AuthAppMessage& app, const QString& code,
                         ResultReply<InternalActionCodeInfo> result) override;
    void confirmPasswordReset(const AuthAppMessage& app, const QString& code, const QString& newPassword,
                              DoneReply result) override;
    void createUserWithEmailAndPassword(const AuthAppMessage& app, const QString& email, const QString& password,
                                        ResultReply<InternalUserCredential> result) override;
    void signInAnonymously(const AuthAppMessage& app, ResultReply<InternalUserCredential> result) override;
    void signInWithCredential(const AuthAppMessage& app, const engine::EncodableMap& input,
                              ResultReply<InternalUserCredential> result) override;
    void signInWithCustomToken(const AuthAppMessage& app, const QString& token,
                               ResultReply<InternalUserCredential> result) override;
    void signInWithEmailAndPassword(const AuthAppMessage& app, const QString& email, const QString& password,
                                    ResultReply<InternalUserCredential> result) override;
    void signInWithEmailLink(const AuthAppMessage& app, const QString& email, const QString& emailLink,
                             ResultReply<InternalUserCredential> result) override;
    void signInWithProvider(const AuthAppMessage& app, const InternalSignInProvider& signInProvider,
                            ResultReply<InternalUserCredential> result) override;
    void signOut(const AuthAppMessage& app, DoneReply result) override;
    void fetchSignInMethodsForEmail(const AuthAppMessage& app, const QString& email,
                                    ResultReply<engine::EncodableList> result) override;
    void sendPasswordResetEmail(const AuthAppMessage& app, const QString& email,
                                const InternalActionCodeSettings* actionCodeSettings, DoneReply result) override;
    void sendSignInLinkToEmail(const AuthAppMessage& app, const QString& email,
                               const InternalActionCodeSettings& actionCodeSettings, DoneReply result) override;
    void setLanguageCode(const AuthAppMessage& app, const QString* languageCode, ResultReply<QString> result) override;
    void setSettings(const AuthAppMessage& app, const InternalFirebaseAuthSettings& settings,
                     DoneReply result) override;
    void verifyPasswordResetCode(const AuthAppMessage& app, const QString& code, ResultReply<QString> result) override;
    void verifyPhoneNumber(const AuthAppMessage& app, const InternalVerifyPhoneNumberRequest& request,
                           ResultReply<QString> result) override;
    void revokeTokenWithAuthorizationCode(const AuthAppMessage& app, const QString& authorizationCode,
                                          DoneReply result) override;
    void revokeAccessToken(const AuthAppMessage& app, const QString& accessToken, DoneReply result) override;
    void initializeRecaptchaConfig(const AuthAppMessage& app, DoneReply result) override;

    // ---- FirebaseAuthUserHostApi ----
    void deleteUser(const AuthAppMessage& app, DoneReply result) override;
    void getIdToken(const AuthAppMessage& app, bool forceRefresh, ResultReply<InternalIdTokenResult> result) override;
    void linkWithCredential(const AuthAppMessage& app, const engine::EncodableMap& input,
                            ResultReply<InternalUserCredential> result) override;
    void linkWithProvider(const AuthAppMessage& app, const InternalSignInProvider& signInProvider,
                          ResultReply<InternalUserCredential> result) override;
    void reauthenticateWithCredential(const AuthAppMessage& app, const engine::EncodableMap& input,
                                      ResultReply<InternalUserCredential> result) override;
    void reauthenticateWithProvider(const AuthAppMessage& app, const InternalSignInProvider& signInProvider,
                                    ResultReply<InternalUserCredential> result) override;
    void reload(const AuthAppMessage& app, ResultReply<InternalUserDetails> result) override;
    void sendEmailVerification(const AuthAppMessage& app, const InternalActionCodeSettings* actionCodeSettings,
                               DoneReply result) override;
    void unlink(const AuthAppMessage& app, const QString& providerId,
                ResultReply<InternalUserCredential> result) override;
    void updateEmail(const AuthAppMessage& app, const QString& newEmail,
                     ResultReply<InternalUserDetails> result) override;
    void updatePassword(const AuthAppMessage& app, const QString& newPassword,
                        ResultReply<InternalUserDetails> result) override;
    void updatePhoneNumber(const AuthAppMessage& app, const engine::EncodableMap& input,
                           ResultReply<InternalUserDetails> result) override;
    void updateProfile(const AuthAppMessage& app, const InternalUserProfile& profile,
                       ResultReply<InternalUserDetails> result) override;
    void verifyBeforeUpdateEmail(const AuthAppMessage& app, const QString& newEmail,
                                 const InternalActionCodeSettings* actionCodeSettings, DoneReply result) override;

    // ---- CloudPluginBase ----
    // "APP_CURRENT_USER" (the signed-in user's plain details) and
    // "APP_LANGUAGE_CODE" (when set), each only when there is one.
    engine::EncodableMap pluginConstantsForApp(cloud_sdk::App* app) override;
    void onCoreReinitialised() override {}
    // Opens the app's accounts and restores its saved sign-in.
    std::function<void(cloud_sdk::App* app)> appPreparation() override;

private:
    // The authentication object of the request's app, or nullptr.
    cloud_sdk::auth::Auth* authFor(const AuthAppMessage& app) const;
    template <typename Handler>
    void registerStream(const AuthAppMessage& app, const QString& stream, ResultReply<QString> result);

    engine::BinaryMessenger* _messenger;
    AuthLookup _lookup;
    std::shared_ptr<PlatformTaskRunner> _runner;
};

// Registers the authentication bridge with the main window's engine: its 38
// request channels on the registrar's messenger, its entry among the core
// bridge's plugin constants, the plugin object with the registrar.
void firebaseAuthPluginCApiRegisterWithRegistrar(engine::PluginRegistrar& registrar);
// The same with the authentication objects that `lookup` gives (tests).
FirebaseAuthPlugin& registerFirebaseAuthPlugin(engine::PluginRegistrar& registrar, AuthLookup lookup);

}  // namespace auth_bridge
