#pragma once

#include "app/accounts/staff_access.h"
#include "platform/cloud_client/auth_user.h"
#include "platform/runtime/lifetime.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <exception>
#include <optional>

namespace quorvel_app {

class QuorvelHomePageState;

// What the Create Account dialog collected.
struct NewAccountForm {
    QString fullName;
    QString businessName;
    QString category;
    QString salesModel;
    QString industry;
    QString serviceType;
    QString country;
    QString email;     // trimmed
    QString password;  // as typed
};

// The login form's actions: the cloud sign-in with e-mail and password, the
// sign-in from this computer's offline record when the cloud cannot be
// reached, account creation and password reset. A program without cloud
// options opens the built-in demo workspaces instead (local demo mode).
class SignIn : public QObject {
    Q_OBJECT
public:
    static inline const QString kOfflineUnavailable =
        QStringLiteral("Offline login is unavailable. Check the password, connect to the internet, and sign in again.");
    static inline const QString kNoCachedWorkspace =
        QStringLiteral("No workspace is cached on this computer. Connect to the internet and sign in once.");
    static inline const QString kSignedInOffline = QStringLiteral("Signed in offline using cached shop data.");
    static inline const QString kWorkingOffline = QStringLiteral("Working offline. Changes will sync automatically.");

    explicit SignIn(QuorvelHomePageState& home, QObject* parent = nullptr);

    bool isAuthenticating() const { return _isAuthenticating; }

    // The Login button; the form's validators ran before. Never fails.
    QCoro::Task<> loginCashier(QString email, QString password);
    // Signs in from the offline record; true when signed in.
    QCoro::Task<bool> loginWithCachedPassword(QString email, QString password);
    // "Forgot Password?".
    void startPasswordResetEmail(const QString& emailText);
    QCoro::Task<> sendPasswordResetEmail(QString email);
    // The form's offer after an unverified sign-in: signs in only to send the
    // verification link again, and signs out.
    QCoro::Task<> resendVerificationEmail(QString email, QString password);
    // "Create account": the dialog without a cloud says so instead.
    void showCreateAccountDialog();
    // The dialog's "Create Account": none on success, else the text the dialog shows.
    QCoro::Task<std::optional<QString>> createAccount(NewAccountForm form);

    // The e-mail address of a session signed in from the offline record; none
    // once signed in online or signed out. Such a session has no cloud sign-in,
    // so nothing it does reaches the cloud until the user signs in online.
    const std::optional<QString>& offlineSessionEmail() const { return _offlineEmail; }
    // The password asked for when the connection returned: the same user
    // signs in online; the session stays offline when that fails.
    QCoro::Task<> signInOnlineAgain(QString password);

signals:
    void authenticatingChanged(bool authenticating);
    // A new account is waiting for its e-mail to be verified: the login form
    // takes its address and forgets the password.
    void accountCreated(const QString& email);
    // The cloud can create accounts: the frame opens the dialog.
    void createAccountDialogRequested();
    // The connection returned during an offline session: the frame asks for
    // the password of `email`.
    void onlineSignInNeeded(const QString& email);
    // A sign-in of `email` was refused until its address is verified; the
    // login form says `message` and offers to send the link again.
    void verificationPending(const QString& email, const QString& message);

private:
    void setAuthenticating(bool authenticating);
    // The Login button's paths: local demo mode; the cloud sign-in, which
    // throws what went wrong; and the end of a failed one (the offline
    // record when the cloud is out of reach, else the refusal shown).
    QCoro::Task<> _loginLocally(QString email);
    QCoro::Task<> _loginOnline(QString email, QString password);
    QCoro::Task<> _endFailedLogin(std::exception_ptr error, QString email, QString password);
    // The cloud's signed-in user, whose e-mail is verified (else a new
    // verification mail goes out and the sign-in is refused).
    QCoro::Task<std::optional<cloud_client::AuthUser>> _verifiedCloudUser(QString email, QString password);
    // The user's access as the business's membership gives it; a disabled
    // member is signed out, loses the offline record and is refused.
    QCoro::Task<std::optional<accounts::StaffAccess>> _activeMembership(cloud_client::AuthUser user, QString email,
                                                              QString displayName);
    // After a successful sign-in: signed in with `access`, first entry selected.
    void completeSignIn(const accounts::StaffAccess& access);

    QuorvelHomePageState& _home;
    bool _isAuthenticating = false;
    std::optional<QString> _offlineEmail;
    rt::Lifetime _lifetime;
};

}  // namespace quorvel_app
