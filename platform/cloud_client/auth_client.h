#pragma once

// The app's client of the cloud authentication service, for one cloud app.
//
//   AuthClient auth(delegate);                              // the default app; one per app instance
//   std::optional<AuthUser> saved = co_await rt::withTimeout(auth.firstAuthState(), 20s, clock);
//   UserCredential signedIn = co_await auth.signInWithEmailAndPassword(email, password);
//   Subscription changes = auth.authStateChanges([](const std::optional<AuthUser>& user) { ... });
//   AuthClient staff(delegate, "staff-" + micros);          // a named secondary app
//
// Every awaited operation resumes on the thread that started it, and sign-in
// changes arrive on the thread that created the client (the app's thread).
// Failures are rt::CloudException with the service's text code and the plugin
// "firebase_auth"; the signed-in user's operations throw "no-current-user"
// when nobody is signed in.

#include "platform/cloud_client/app_client.h"
#include "platform/cloud_client/auth_delegate.h"
#include "platform/cloud_client/auth_user.h"
#include "platform/cloud_client/firestore.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace cloud_client {

namespace detail {
struct AuthState;
}

class AuthClient {
public:
    // Starts listening to the app's sign-in state and ID token at once.
    // `initialUser`: the signed-in user the host reported at start-up, if any.
    explicit AuthClient(std::shared_ptr<AuthDelegate> delegate, QString appName = kDefaultAppName,
                        std::optional<AuthUser> initialUser = std::nullopt);
    ~AuthClient();
    AuthClient(const AuthClient&) = delete;
    AuthClient& operator=(const AuthClient&) = delete;

    const QString& appName() const;
    // The signed-in user as last reported (by a sign-in, a change event, ...).
    const std::optional<AuthUser>& currentUser() const;

    // Every sign-in state reported from now on, on this thread.
    Subscription authStateChanges(std::function<void(const std::optional<AuthUser>&)> onChange);
    // Every ID token change (sign-in, sign-out, refresh) from now on, on this thread.
    Subscription idTokenChanges(std::function<void(const std::optional<AuthUser>&)> onChange);
    // The first sign-in state the service reports to this client; the current
    // one at once when it has come already.
    QCoro::Task<std::optional<AuthUser>> firstAuthState();

    QCoro::Task<UserCredential> signInWithEmailAndPassword(QString email, QString password);
    QCoro::Task<UserCredential> createUserWithEmailAndPassword(QString email, QString password);
    QCoro::Task<> signOut();
    QCoro::Task<> sendPasswordResetEmail(QString email);

    // The signed-in user's operations.
    QCoro::Task<> sendEmailVerification();
    QCoro::Task<AuthUser> updateDisplayName(QString displayName);
    QCoro::Task<AuthUser> updateProfile(UserProfileChange change);
    QCoro::Task<> deleteUser();

private:
    std::shared_ptr<detail::AuthState> _state;
};

}  // namespace cloud_client
