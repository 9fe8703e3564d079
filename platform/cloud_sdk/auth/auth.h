#pragma once

// The authentication service of the cloud SDK stand-in.
//
// Overview
//   Auth::getAuth(app)                 -> the app's Auth, created on first use, lives until the process ends
//   Auth::create(app, settings)        -> a private Auth of its own (tests: a "restarted" program, fake clock)
//   Accounts: createUserWithEmailAndPassword, signInWithEmailAndPassword, signInAnonymously,
//             signInWithCustomToken, signInWithCredential, fetchProvidersForEmail, sendPasswordResetEmail,
//             signOut, currentUser
//   User:     getToken, reload, updateUserProfile, updatePassword, reauthenticate, deleteUser,
//             sendEmailVerification, sendEmailVerificationBeforeUpdatingEmail, linkWithCredential, unlink
//   Listeners: sign-in state (the user changed) and ID token (the token changed), called on the
//             service's callback thread, one at a time, in the order of the changes; a listener is
//             called once with the state at the time it is added.
//   Futures complete on the callback thread too (future.h; errors are AuthError numbers).
//
// Storage: the project's SQLite database in the cloud folder (auth_store.h). The signed-in user of
// each app is remembered in the terminal's own folder, never the shared cloud folder
// (saved_sign_in.h), and restored when the app's Auth starts. E-mails go to "<cloud folder>/outbox/" (outbox.h); `quorvel-cloud apply <code>` carries
// them out.
//
// Test hooks: disableNetwork/enableNetwork (operations fail with network-request-failed),
// setOperationDelay, injectError, waitForIdle; AuthSettings pins the clock, randomness, PBKDF2
// iterations and the throttling of wrong passwords.

#include "platform/cloud_sdk/app.h"
#include "platform/cloud_sdk/auth/auth_errors.h"
#include "platform/cloud_sdk/auth/credential.h"
#include "platform/cloud_sdk/future.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/random_source.h"
#include "platform/runtime/value.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace cloud_sdk::auth {

class Auth;
class User;

namespace detail {
class AuthCore;
struct ListenerBookkeeping;
}  // namespace detail

// One provider account linked to a user.
struct UserInfo {
    QString uid;
    QString email;
    QString displayName;
    QString photoUrl;
    QString phoneNumber;
    QString providerId;
    friend bool operator==(const UserInfo&, const UserInfo&) = default;
};

// Milliseconds since the epoch.
struct UserMetadata {
    std::int64_t creationTimestamp = 0;
    std::int64_t lastSignInTimestamp = 0;
    friend bool operator==(const UserMetadata&, const UserMetadata&) = default;
};

// A profile change: an absent field stays as it is, an empty text clears it.
struct UserProfile {
    std::optional<QString> displayName;
    std::optional<QString> photoUrl;
};

// What a User handle reports about its account.
struct UserData {
    QString uid;
    QString email;
    QString displayName;
    QString photoUrl;
    QString phoneNumber;
    QString providerId = QStringLiteral("firebase");
    bool isAnonymous = false;
    bool isEmailVerified = false;
    UserMetadata metadata;
    std::vector<UserInfo> providerData;
    friend bool operator==(const UserData&, const UserData&) = default;
};

struct AdditionalUserInfo;
struct AuthResult;

// A signed-in user, as the Auth reported it when the handle was made.
// Operations act on the account while it is still the Auth's current user;
// otherwise they fail with no-signed-in-user.
class User {
public:
    User() = default;  // no user
    bool isValid() const { return !_data.uid.isEmpty(); }

    const QString& uid() const { return _data.uid; }
    const QString& email() const { return _data.email; }
    const QString& displayName() const { return _data.displayName; }
    const QString& photoUrl() const { return _data.photoUrl; }
    const QString& phoneNumber() const { return _data.phoneNumber; }
    const QString& providerId() const { return _data.providerId; }
    bool isAnonymous() const { return _data.isAnonymous; }
    bool isEmailVerified() const { return _data.isEmailVerified; }
    const UserMetadata& metadata() const { return _data.metadata; }
    const std::vector<UserInfo>& providerData() const { return _data.providerData; }
    const UserData& data() const { return _data; }

    // Needs a recent sign-in (requires-recent-login otherwise).
    Future<void> deleteUser();
    // The ID token; a new one when it is about to expire or when forced.
    Future<QString> getToken(bool forceRefresh);
    Future<AuthResult> linkWithCredential(const Credential& credential);
    Future<AuthResult> linkWithProvider(FederatedOAuthProvider* provider);
    Future<void> reauthenticate(const Credential& credential);
    Future<AuthResult> reauthenticateAndRetrieveData(const Credential& credential);
    Future<AuthResult> reauthenticateWithProvider(FederatedOAuthProvider* provider);
    // Reads the account again (the e-mail may have been verified meanwhile).
    Future<void> reload();
    Future<void> sendEmailVerification();
    Future<void> sendEmailVerificationBeforeUpdatingEmail(const QString& newEmail);
    Future<AuthResult> unlink(const QString& providerId);
    // Needs a recent sign-in; ends the account's other sessions.
    Future<void> updatePassword(const QString& password);
    Future<User> updatePhoneNumberCredential(const PhoneAuthCredential& credential);
    Future<void> updateUserProfile(const UserProfile& profile);

private:
    friend class detail::AuthCore;
    User(std::shared_ptr<detail::AuthCore> core, UserData data) : _core(std::move(core)), _data(std::move(data)) {}

    std::shared_ptr<detail::AuthCore> _core;
    UserData _data;
};

struct AdditionalUserInfo {
    QString providerId;
    QString userName;
    rt::Map profile;
};

struct AuthResult {
    User user;
    AdditionalUserInfo additionalUserInfo;
    Credential credential;
};

// Told when the signed-in user changes (sign-in, sign-out, another user).
// Inside the callback, auth->currentUser() reports the user of that change.
// A listener removes itself from every Auth when it is destroyed.
class AuthStateListener {
public:
    AuthStateListener();
    virtual ~AuthStateListener();
    AuthStateListener(const AuthStateListener&) = delete;
    AuthStateListener& operator=(const AuthStateListener&) = delete;
    virtual void onAuthStateChanged(Auth* auth) = 0;
    // Removes the listener from every Auth it was added to; afterwards the
    // callback runs no more (unless this is called from it). A listener whose
    // callback uses members of its own class calls it first in its destructor,
    // before those members go.
    void detach();

private:
    friend class detail::AuthCore;
    std::shared_ptr<detail::ListenerBookkeeping> _bookkeeping;
};

// Told when the ID token changes (sign-in, sign-out, refresh).
class IdTokenListener {
public:
    IdTokenListener();
    virtual ~IdTokenListener();
    IdTokenListener(const IdTokenListener&) = delete;
    IdTokenListener& operator=(const IdTokenListener&) = delete;
    virtual void onIdTokenChanged(Auth* auth) = 0;
    // Removes the listener from every Auth it was added to; afterwards the
    // callback runs no more (unless this is called from it). A listener whose
    // callback uses members of its own class calls it first in its destructor,
    // before those members go.
    void detach();

private:
    friend class detail::AuthCore;
    std::shared_ptr<detail::ListenerBookkeeping> _bookkeeping;
};

struct AuthSettings {
    std::shared_ptr<rt::Clock> clock;          // the system clock when null
    std::shared_ptr<rt::RandomSource> random;  // the secure generator when null
    QString cloudDir;                          // resolved from the environment when empty
    QString terminalDir;                       // this terminal's own folder (saved_sign_in.h); likewise
    int passwordIterations = 120000;
    // Wrong passwords: after this many within the window, sign-in answers
    // too-many-requests until the oldest of them falls out of the window.
    int maxFailedSignIns = 5;
    std::chrono::milliseconds failedSignInWindow = std::chrono::minutes(15);
    std::chrono::milliseconds idTokenLifetime = std::chrono::hours(1);
    std::chrono::milliseconds recentLoginWindow = std::chrono::minutes(5);
    std::chrono::milliseconds verifyEmailCodeLifetime = std::chrono::hours(72);
    std::chrono::milliseconds passwordResetCodeLifetime = std::chrono::hours(1);
};

class Auth {
public:
    // The app's Auth, created on first use with default settings; nullptr for a null app.
    static Auth* getAuth(App* app);
    // A private Auth over the same storage, not registered with the app (tests).
    static std::unique_ptr<Auth> create(App* app, AuthSettings settings);

    // Finishes queued operations and callbacks, then stops the service's threads.
    ~Auth();
    Auth(const Auth&) = delete;
    Auth& operator=(const Auth&) = delete;

    App* app() const { return _app; }

    // The signed-in user, or an invalid User. Waits for the saved sign-in to be restored.
    User currentUser() const;

    Future<AuthResult> createUserWithEmailAndPassword(const QString& email, const QString& password);
    Future<AuthResult> signInWithEmailAndPassword(const QString& email, const QString& password);
    Future<AuthResult> signInAnonymously();
    Future<AuthResult> signInWithCustomToken(const QString& token);
    Future<User> signInWithCredential(const Credential& credential);
    Future<AuthResult> signInAndRetrieveDataWithCredential(const Credential& credential);
    Future<AuthResult> signInWithProvider(FederatedOAuthProvider* provider);
    // Signs out at once (no network needed) and forgets the saved sign-in.
    void signOut();
    Future<std::vector<QString>> fetchProvidersForEmail(const QString& email);
    Future<void> sendPasswordResetEmail(const QString& email);

    // Recorded only: the service always runs on this machine.
    void useEmulator(const QString& host, int port);
    void setLanguageCode(const QString& languageCode);
    // Clears the language code (the app's language is the default).
    void useAppLanguage();
    QString languageCode() const;

    void addAuthStateListener(AuthStateListener* listener);
    void removeAuthStateListener(AuthStateListener* listener);
    void addIdTokenListener(IdTokenListener* listener);

    QString cloudDirectory() const;
    QString databasePath() const;

    // ---- test hooks ----
    void disableNetwork();
    void enableNetwork();
    // Every later operation waits this long on the service thread before it runs.
    void setOperationDelay(std::chrono::milliseconds delay);
    // The next operation of that name ("signInWithEmailAndPassword", "deleteUser", ...;
    // empty: any operation) fails with `code`.
    void injectError(const QString& operation, AuthError code, const QString& message = QString());
    // Blocks until no operation or callback is pending. Never call it from a callback.
    bool waitForIdle(std::chrono::milliseconds timeout = std::chrono::seconds(30));

private:
    Auth(App* app, AuthSettings settings);
    friend struct AuthRegistry;
    friend class detail::AuthCore;

    App* _app;
    std::shared_ptr<detail::AuthCore> _core;
};

}  // namespace cloud_sdk::auth
