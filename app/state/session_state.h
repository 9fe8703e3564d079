#pragma once

#include "app/accounts/staff_access.h"

#include <QObject>
#include <QString>

#include <optional>

namespace quorvel_app {

// Who works at this window: signed in or not, the signed-in user's access and
// the cashier name receipts carry. Signed out, the built-in demo workspaces
// are open to everyone and the cashier is "Main Counter".
class SessionState : public QObject {
    Q_OBJECT
public:
    static inline const QString kSignedOutCashier = QStringLiteral("Main Counter");

    explicit SessionState(QObject* parent = nullptr);

    bool isSignedIn() const { return _signedIn; }
    // Null while nobody is signed in.
    const accounts::StaffAccess* staffAccess() const { return _access ? &*_access : nullptr; }
    // None while nobody is signed in.
    std::optional<QString> signedInUserId() const;
    // The owner id of the signed-in user's business account; none signed out.
    std::optional<QString> ownerId() const;
    bool isOwner() const { return _access && _access->isOwner; }
    const QString& cashierName() const { return _cashierName; }
    // True while the saved sign-in is being checked at start (the page shows
    // only a progress indicator).
    bool isRestoringSession() const { return _restoring; }

    // Signs in with `access`; the cashier name becomes its name.
    void signIn(accounts::StaffAccess access);
    // The access a workspace load works for, before the sign-in completes:
    // saves go to this user's cache while the page still shows the sign-in.
    void setAccess(accounts::StaffAccess access);
    // The local demo mode: signed in without an access (every menu entry,
    // nothing saved) under the cashier name given.
    void signInLocally(const QString& cashierName);
    // Back to the signed-out state: no access, "Main Counter".
    void signOut();
    void setRestoringSession(bool restoring);
    // How far the opening of the cached workspace has come, 0 to 100; -1
    // while none is being opened. The sign-in screen shows it.
    int workspaceOpening() const { return _opening; }
    void setWorkspaceOpening(int percent);

signals:
    // Signed in or out, or the access changed.
    void accessChanged();
    void restoringSessionChanged(bool restoring);
    void workspaceOpeningChanged(int percent);

private:
    bool _signedIn = false;
    bool _restoring = false;
    int _opening = -1;
    std::optional<accounts::StaffAccess> _access;
    QString _cashierName = kSignedOutCashier;
};

}  // namespace quorvel_app
