/*
 * Carries the authentication client's calls to one SDK Auth per app and turns the answers into the
 * client's records. Each operation first finds its Auth through requireAuth, or through sdkAuth
 * for the listens, then awaits the SDK's future in awaitAuth, where an error number becomes a
 * CloudException. Users pass through toClientUser whether they come from a sign-in, a listen or a
 * profile change. The app has to be started before the first operation; a listen on an app not
 * started yet gets an inert handle and does not come alive later.
 */
#include "tests/support/direct_auth_delegate.h"

#include "platform/cloud_sdk/await_future.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/logger.h"

namespace testing_support {

namespace {

using cloud_sdk::auth::Auth;
using cloud_sdk::auth::AuthResult;

// Waits for an SDK future and turns its error number into the client's failure.
template <typename T>
QCoro::Task<T> awaitAuth(cloud_sdk::Future<T> future) {
    {
        // A named awaiter: with a braced temporary here GCC 12 freed the
        // future's state before its result was read.
        cloud_sdk::detail::FutureAwaiter<T> completion{future};
        co_await completion;
    }
    // The future reports failure through its number and does not throw by itself, so the check has
    // to come before the result is read; on failure there may be no result to dereference.
    if (future.error() != 0)
        throw rt::CloudException(cloud_sdk::auth::authErrorName(future.error()), future.errorMessage(),
                                 cloud_client::kAuthPlugin);
    if constexpr (std::is_void_v<T>)
        co_return;
    else
        co_return T(*future.result());
}

cloud_client::UserCredential toCredential(const AuthResult& result) {
    cloud_client::UserCredential credential;
    // An invalid SDK user leaves the credential's user unset, while the additional info is filled
    // in either way.
    if (result.user.isValid()) credential.user = DirectAuthDelegate::toClientUser(result.user);
    cloud_client::AdditionalUserInfo info;
    // The host reports every sign-in as not new, whatever the SDK says.
    info.isNewUser = false;
    info.providerId = result.additionalUserInfo.providerId;
    info.username = result.additionalUserInfo.userName;
    info.profile = result.additionalUserInfo.profile;
    credential.additionalUserInfo = info;
    return credential;
}

// Ties one SDK listener to the life of the handle the app holds. The Auth is given the address of
// the member _listener, so a Stream has to stay where it was built; the register methods create it
// on the heap for that. Listener::Base decides at compile time which of the two SDK lists it
// joins.
template <typename Listener>
class Stream final : public cloud_client::ListenHandle {
public:
    Stream(Auth& auth, cloud_client::AuthUserCallback onUser) : _listener(std::move(onUser)) {
        if constexpr (std::is_same_v<typename Listener::Base, cloud_sdk::auth::AuthStateListener>)
            auth.addAuthStateListener(&_listener);
        else
            auth.addIdTokenListener(&_listener);
    }
    // Detached before the callback it holds is destroyed.
    ~Stream() override { _listener.detach(); }

private:
    Listener _listener;
};

// Passes sign-in changes on to the app's callback. The event carries just the Auth, so report
// reads the current user at that moment; nullopt tells the app that nobody is signed in.
struct StateListener final : cloud_sdk::auth::AuthStateListener {
    using Base = cloud_sdk::auth::AuthStateListener;
    explicit StateListener(cloud_client::AuthUserCallback onUser) : onUser(std::move(onUser)) {}
    void onAuthStateChanged(Auth* auth) override { report(*auth, onUser); }
    static void report(Auth& auth, const cloud_client::AuthUserCallback& onUser) {
        const auto user = auth.currentUser();
        onUser(user.isValid() ? std::optional(DirectAuthDelegate::toClientUser(user)) : std::nullopt);
    }
    cloud_client::AuthUserCallback onUser;
};

// The same report for ID token changes. It shares StateListener::report, so both kinds of listen
// describe a user in the same way.
struct TokenListener final : cloud_sdk::auth::IdTokenListener {
    using Base = cloud_sdk::auth::IdTokenListener;
    explicit TokenListener(cloud_client::AuthUserCallback onUser) : onUser(std::move(onUser)) {}
    void onIdTokenChanged(Auth* auth) override { StateListener::report(*auth, onUser); }
    cloud_client::AuthUserCallback onUser;
};

// A listen on an app that was never started reports nothing.
class NoStream final : public cloud_client::ListenHandle {};

// Gives the operations that need a user one common failure, with the SDK's own code and text.
// Being noreturn, it lets callers use the user right after their validity check.
[[noreturn]] void noSignedInUser() {
    throw rt::CloudException(cloud_sdk::auth::authErrorName(cloud_sdk::auth::AuthError::NoSignedInUser),
                             cloud_sdk::auth::authErrorMessage(cloud_sdk::auth::AuthError::NoSignedInUser),
                             cloud_client::kAuthPlugin);
}

}  // namespace

cloud_sdk::auth::AuthSettings DirectAuthDelegate::testSettings() {
    cloud_sdk::auth::AuthSettings settings;
    settings.passwordIterations = 1000;
    return settings;
}

DirectAuthDelegate::DirectAuthDelegate(DirectScope scope, cloud_sdk::auth::AuthSettings settings)
    : _scope(std::move(scope)), _settings(std::move(settings)) {}

DirectAuthDelegate::~DirectAuthDelegate() = default;

// Finds or creates the Auth of an app. A missing app is not remembered, so a call after the app
// has been started succeeds. The map owns each Auth through a unique_ptr, so the pointers handed
// out stay valid when other apps are added, for as long as this delegate lives.
Auth* DirectAuthDelegate::sdkAuth(const QString& appName) {
    auto it = _auths.find(appName);
    if (it != _auths.end()) return it->second.get();
    cloud_sdk::App* app = _scope.sdkApp(appName);
    if (!app) return nullptr;
    return _auths.emplace(appName, Auth::create(app, _settings)).first->second.get();
}

// For operations that cannot go on without an Auth: where sdkAuth answers nullptr, this throws
// "no-app". In the coroutine methods the exception reaches the app when it awaits the task.
Auth& DirectAuthDelegate::requireAuth(const QString& appName) {
    if (Auth* auth = sdkAuth(appName)) return *auth;
    throw rt::CloudException(QStringLiteral("no-app"),
                             QStringLiteral("No cloud app named \"%1\" has been started.").arg(appName),
                             cloud_client::kAuthPlugin);
}

// Copies the values out of the SDK user, so the record does not follow later changes;
// updateProfile therefore converts again after its update.
cloud_client::AuthUser DirectAuthDelegate::toClientUser(const cloud_sdk::auth::User& user) {
    cloud_client::AuthUser result;
    result.uid = user.uid();
    result.email = user.email();
    result.displayName = user.displayName();
    result.photoUrl = user.photoUrl();
    result.phoneNumber = user.phoneNumber();
    result.isAnonymous = user.isAnonymous();
    result.isEmailVerified = user.isEmailVerified();
    result.providerId = user.providerId();
    result.creationTimestamp = user.metadata().creationTimestamp;
    result.lastSignInTimestamp = user.metadata().lastSignInTimestamp;
    for (const auto& info : user.providerData()) {
        cloud_client::AuthProviderInfo provider;
        provider.displayName = info.displayName;
        provider.email = info.email;
        provider.isEmailVerified = true;  // the host reports provider accounts as verified
        provider.phoneNumber = info.phoneNumber;
        provider.photoUrl = info.photoUrl;
        provider.uid = info.uid;
        provider.providerId = info.providerId;
        provider.isAnonymous = false;
        result.providerData.push_back(std::move(provider));
    }
    return result;
}

std::unique_ptr<cloud_client::ListenHandle> DirectAuthDelegate::registerAuthStateListener(
    QString appName, cloud_client::AuthUserCallback onUser) {
    Auth* auth = sdkAuth(appName);
    if (!auth) {
        rt::logDebug(QStringLiteral("Failed to listen to sign-in changes: no cloud app named %1").arg(appName));
        // The caller still gets a handle it can hold and destroy like a real one, and the callback
        // is never called.
        return std::make_unique<NoStream>();
    }
    return std::make_unique<Stream<StateListener>>(*auth, std::move(onUser));
}

std::unique_ptr<cloud_client::ListenHandle> DirectAuthDelegate::registerIdTokenListener(
    QString appName, cloud_client::AuthUserCallback onUser) {
    Auth* auth = sdkAuth(appName);
    if (!auth) {
        rt::logDebug(QStringLiteral("Failed to listen to ID token changes: no cloud app named %1").arg(appName));
        return std::make_unique<NoStream>();
    }
    return std::make_unique<Stream<TokenListener>>(*auth, std::move(onUser));
}

QCoro::Task<cloud_client::UserCredential> DirectAuthDelegate::createUserWithEmailAndPassword(QString appName,
                                                                                             QString email,
                                                                                             QString password) {
    Auth& auth = requireAuth(appName);
    // Awaits stay in plain statements: GCC 12 mishandles temporaries around co_await.
    const AuthResult result = co_await awaitAuth(auth.createUserWithEmailAndPassword(email, password));
    co_return toCredential(result);
}

QCoro::Task<cloud_client::UserCredential> DirectAuthDelegate::signInWithEmailAndPassword(QString appName,
                                                                                         QString email,
                                                                                         QString password) {
    Auth& auth = requireAuth(appName);
    const AuthResult result = co_await awaitAuth(auth.signInWithEmailAndPassword(email, password));
    co_return toCredential(result);
}

QCoro::Task<> DirectAuthDelegate::signOut(QString appName) {
    // Signing out has no future to wait for: it is done by the time the task completes, and a
    // failure can come just from requireAuth or the call itself.
    requireAuth(appName).signOut();
    co_return;
}

QCoro::Task<> DirectAuthDelegate::sendPasswordResetEmail(QString appName, QString email) {
    Auth& auth = requireAuth(appName);
    co_await awaitAuth(auth.sendPasswordResetEmail(email));
}

QCoro::Task<> DirectAuthDelegate::deleteUser(QString appName) {
    auto user = requireAuth(appName).currentUser();
    // Checked before the SDK is asked, so without a signed-in user the app gets the no-user
    // failure and no deletion is started.
    if (!user.isValid()) noSignedInUser();
    co_await awaitAuth(user.deleteUser());
}

QCoro::Task<> DirectAuthDelegate::sendEmailVerification(QString appName) {
    auto user = requireAuth(appName).currentUser();
    if (!user.isValid()) noSignedInUser();
    co_await awaitAuth(user.sendEmailVerification());
}

QCoro::Task<cloud_client::AuthUser> DirectAuthDelegate::updateProfile(QString appName,
                                                                     cloud_client::UserProfileChange change) {
    Auth& auth = requireAuth(appName);
    auto user = auth.currentUser();
    if (!user.isValid()) noSignedInUser();
    // Only flagged fields with a text change; the host has no form for clearing.
    cloud_sdk::auth::UserProfile profile;
    // Both the flag and a text are needed: displayNameChanged with no displayName leaves
    // profile.displayName unset.
    if (change.displayNameChanged && change.displayName) profile.displayName = change.displayName;
    if (change.photoUrlChanged && change.photoUrl) profile.photoUrl = change.photoUrl;
    co_await awaitAuth(user.updateUserProfile(profile));
    // The user is read anew because the sign-in can change during the wait. If nobody is signed in
    // by then, the call fails although the update itself went through.
    const auto updated = auth.currentUser();
    if (!updated.isValid()) noSignedInUser();
    co_return toClientUser(updated);
}

}  // namespace testing_support
