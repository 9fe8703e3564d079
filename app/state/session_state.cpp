/*
 * Holds who is signed in at this window and announces changes. Setters store all their values
 * before they emit, so listeners see a consistent state.
 */
#include "app/state/session_state.h"

namespace quorvel_app {

SessionState::SessionState(QObject* parent) : QObject(parent) {}

std::optional<QString> SessionState::signedInUserId() const {
    if (!_access) return std::nullopt;
    return _access->userId;
}

std::optional<QString> SessionState::ownerId() const {
    if (!_access) return std::nullopt;
    return _access->ownerId;
}

void SessionState::signIn(accounts::StaffAccess access) {
    // Read before `access` is moved from. A name of only spaces counts as empty and gives "Main
    // Counter"; other names are kept untrimmed.
    _cashierName = access.name.trimmed().isEmpty() ? kSignedOutCashier : access.name;
    _access = std::move(access);
    _signedIn = true;
    emit accessChanged();
}

// Leaves the signed-in flag and the cashier name as they are.
void SessionState::setAccess(accounts::StaffAccess access) {
    _access = std::move(access);
    emit accessChanged();
}

void SessionState::signInLocally(const QString& cashierName) {
    _access.reset();
    _cashierName = cashierName.trimmed().isEmpty() ? kSignedOutCashier : cashierName;
    _signedIn = true;
    emit accessChanged();
}

void SessionState::signOut() {
    // Access can be set without a completed sign-in, so both are checked.
    if (!_signedIn && !_access) return;
    _access.reset();
    _signedIn = false;
    _cashierName = kSignedOutCashier;
    emit accessChanged();
}

void SessionState::setRestoringSession(bool restoring) {
    if (_restoring == restoring) return;
    _restoring = restoring;
    emit restoringSessionChanged(restoring);
}

void SessionState::setWorkspaceOpening(int percent) {
    if (_opening == percent) return;
    _opening = percent;
    emit workspaceOpeningChanged(percent);
}

}  // namespace quorvel_app
