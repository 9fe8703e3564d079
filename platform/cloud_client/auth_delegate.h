#pragma once

// The operations under the authentication client. The client (auth_client.h)
// turns every call of the app into one call of an AuthDelegate: in the program
// over the host's authentication channels, in tests straight to the cloud SDK
// stand-in. One virtual per host operation the app uses, named after it.
//
// Contract for implementations:
// - Failures are rt::CloudException with the service's text code
//   ("wrong-password", "user-not-found", "email-already-in-use",
//   "network-request-failed", "too-many-requests", ...), its message, and
//   the plugin kAuthPlugin ("firebase_auth").
// - Tasks may complete on any thread; the client moves the continuation back
//   to the caller's thread itself.
// - Stream callbacks may run on any thread; the calls of one stream never
//   overlap and keep the order of the changes. Destroying the returned
//   ListenHandle ends the stream; a callback already running may still finish.
// - The current-user operations act on the user signed in on that app in the
//   service; with nobody signed in they fail with "no-signed-in-user".

#include "platform/cloud_client/auth_user.h"
#include "platform/cloud_client/firestore_delegate.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace cloud_client {

// Called with the signed-in user (nothing: signed out) at the start of a
// stream and after every change.
using AuthUserCallback = std::function<void(const std::optional<AuthUser>& user)>;

class AuthDelegate {
public:
    virtual ~AuthDelegate() = default;

    // ---- streams ----
    virtual std::unique_ptr<ListenHandle> registerAuthStateListener(QString appName, AuthUserCallback onUser) = 0;
    virtual std::unique_ptr<ListenHandle> registerIdTokenListener(QString appName, AuthUserCallback onUser) = 0;

    // ---- accounts ----
    // Both sign the user in on that app.
    virtual QCoro::Task<UserCredential> createUserWithEmailAndPassword(QString appName, QString email,
                                                                      QString password) = 0;
    virtual QCoro::Task<UserCredential> signInWithEmailAndPassword(QString appName, QString email,
                                                                  QString password) = 0;
    virtual QCoro::Task<> signOut(QString appName) = 0;
    virtual QCoro::Task<> sendPasswordResetEmail(QString appName, QString email) = 0;

    // ---- the signed-in user ----
    virtual QCoro::Task<> deleteUser(QString appName) = 0;
    virtual QCoro::Task<> sendEmailVerification(QString appName) = 0;
    // Answers the user as it is after the change.
    virtual QCoro::Task<AuthUser> updateProfile(QString appName, UserProfileChange change) = 0;
};

}  // namespace cloud_client
