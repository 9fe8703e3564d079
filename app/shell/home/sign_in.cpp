/*
 * Turns the login form's requests into coroutines that talk to the cloud, this computer's offline
 * record and the home state. A login goes to the demo, the offline record or the cloud; a cloud
 * attempt throws whatever stops it, and one place then decides between trying the offline record
 * and showing a refusal. One flag marks a running attempt and blocks a second, and a remembered
 * address marks a session opened from the offline record. Since the object can go away while a
 * coroutine waits, the coroutines take a lifetime token first and test it after waiting, before
 * they touch members again.
 */
#include "app/shell/home/sign_in.h"
#include "app/model/business_countries.h"
#include "app/firebase/sync_feature.h"
#include "app/accounts/admin/accounts_feature.h"

#include "app/accounts/sign_in_texts.h"
#include "app/accounts/staff_repository.h"
#include "app/firebase/cloud_core_sync.h"
#include "app/firebase/shared_listeners.h"
#include "app/firebase/workspace_loader.h"
#include "app/offline/offline_auth_cache.h"
#include "app/offline/workspace_cache.h"
#include "app/shell/home/cloud_services.h"
#include "app/shell/home/logout_flow.h"
#include "app/shell/home/session_restore.h"
#include "app/shell/home/quorvel_home_page_state.h"
#include "app/state/sync_status.h"
#include "platform/runtime/async.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/logger.h"

namespace quorvel_app {

namespace {

// Passed with this class's own short notices; the texts of a refused sign-in are shown without it
// and stay for the notifier's default time.
constexpr std::chrono::milliseconds kShortMessage{4000};
// Applies to each guarded cloud call separately: a sign-in and the membership read after it may
// take up to 20 seconds each, so 40 together.
constexpr std::chrono::seconds kCloudLimit{20};

// Goes into the exceptions thrown here and is compared in createAccount, where it tells an account
// refusal from a failure of another cloud service.
const QString kAuthPlugin = QStringLiteral("firebase_auth");

// How a failed sign-in ends: the cloud could not be reached (sign in from
// this computer), a refusal with its text, or an unexpected failure.
enum class LoginFailure { unreachable, refused, unexpected };

// Only `refused` can carry `unverified`; for `unreachable` the message stays empty, because the
// offline sign-in that follows shows its own.
struct LoginFailureReport {
    LoginFailure kind;
    QString message;  // what the cashier is told, unless unreachable
    bool unverified = false;  // the address waits for its verification
};

// Rethrows the stored exception to sort it by type. A timeout and the code network-request-failed
// both count as unreachable, so a cloud that stays silent for 20 seconds and one that fails at
// once lead to the same offline attempt. Other cloud codes are refusals with their own text.
LoginFailureReport loginFailureOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const rt::TimeoutException&) {
        return {LoginFailure::unreachable, QString()};
    } catch (const rt::CloudException& cloudError) {
        if (cloudError.code() == u"network-request-failed") return {LoginFailure::unreachable, QString()};
        return {LoginFailure::refused, accounts::sign_in_texts::firebaseAuthMessage(cloudError.code(), cloudError.message()),
                cloudError.code() == u"email-not-verified"};
    } catch (const rt::StateError& stateError) {
        // A StateError's text is shown to the cashier as it is, so what is thrown as one during a
        // login must be fit to read.
        return {LoginFailure::unexpected, stateError.message()};
    } catch (...) {
    }
    // Reached for any other exception type: its own text is not shown, and _endFailedLogin logs
    // it.
    return {LoginFailure::unexpected, accounts::sign_in_texts::kLoginWorkspaceFailed};
}

}  // namespace

SignIn::SignIn(QuorvelHomePageState& home, QObject* parent) : QObject(parent), _home(home) {
    // A remembered offline address must not outlive its session: left behind, it would prompt the
    // next user for somebody else's password when the connection returns.
    connect(&_home.session(), &SessionState::accessChanged, this, [this] {
        if (!_home.session().isSignedIn()) _offlineEmail.reset();
    });
    // Asks for the password only when an offline session is open, the cloud is available and no
    // attempt is running. Without the last test, a connection returning in the middle of a login
    // would raise a second prompt over it.
    connect(&_home.syncStatus(), &SyncStatus::connectivityChanged, this, [this](bool offline) {
        if (!offline && _offlineEmail && _home.session().isSignedIn() && _home.cloud().available() &&
            !_isAuthenticating)
            emit onlineSignInNeeded(*_offlineEmail);
    });
}

// Goes through loginCashier, so its checks apply here too. On success _loginOnline clears the
// offline address. A refusal leaves the session open, because _endFailedLogin signs out only when
// nobody is signed in.
QCoro::Task<> SignIn::signInOnlineAgain(QString password) {
    if (!_offlineEmail) co_return;
    const QString email = *_offlineEmail;
    auto login = loginCashier(email, password);
    co_await std::move(login);
}

// Emits on a real change only, so listeners can treat each signal as the start or the end of an
// attempt.
void SignIn::setAuthenticating(bool authenticating) {
    if (_isAuthenticating == authenticating) return;
    _isAuthenticating = authenticating;
    emit authenticatingChanged(authenticating);
}

// The session is signed in before the menu is asked for its entries. A user without any accessible
// entry keeps the current selection instead of reading the first item of an empty list.
void SignIn::completeSignIn(const accounts::StaffAccess& access) {
    _home.session().signIn(access);
    NavigationState& navigation = _home.navigation();
    const QList<const AppMenuItem*> entries = navigation.accessibleMenuItems();
    if (!entries.isEmpty()) navigation.setSelectedMenuItem(entries.first());
}

// The parameters are taken by value because the coroutine outlives the caller's expression: its
// frame keeps its own copies while it waits. The same holds for the other coroutines here.
QCoro::Task<> SignIn::loginCashier(QString email, QString password) {
    const QString trimmed = email.trimmed();
    // Ends silently: the form has already shown its own errors, and a second press during a
    // running attempt is simply dropped.
    if (accounts::sign_in_texts::loginEmailError(trimmed) || accounts::sign_in_texts::loginPasswordError(password) || _isAuthenticating)
        co_return;
    if (_home.demoModeAvailable()) {
        auto localSignIn = _loginLocally(trimmed);
        co_await std::move(localSignIn);
        co_return;
    }
    // Taken before the first wait. Once the object is gone, even lowering the flag would write to
    // freed memory, so each later step asks the token first.
    const rt::LifetimeToken alive = _lifetime.token();
    setAuthenticating(true);
    // A configured program whose cloud did not start, or a device without a
    // network, signs in from this computer's record; never into the demo.
    if (!_home.cloud().available() || _home.syncStatus().isOffline()) {
        // With the device known to be offline, the record is tried at once instead of after the 20
        // seconds a cloud attempt could take.
        auto cachedSignIn = loginWithCachedPassword(trimmed, password);
        co_await std::move(cachedSignIn);
        if (alive) setAuthenticating(false);
        co_return;
    }
    // Carries the failure out of the handler, since C++ allows no co_await inside a catch block
    // and _endFailedLogin has to wait.
    std::exception_ptr error;
    try {
        auto cloudSignIn = _loginOnline(trimmed, password);
        co_await std::move(cloudSignIn);
    } catch (...) {
        error = std::current_exception();
    }
    if (!alive) co_return;
    if (error) {
        // The flag stays up during the fallback, so the offline attempt belongs to the same login
        // and no other can start beside it.
        auto ending = _endFailedLogin(error, trimmed, password);
        co_await std::move(ending);
    }
    if (alive) setAuthenticating(false);
}

QCoro::Task<> SignIn::_loginLocally(QString email) {
    // Local demo mode: no account is contacted and nothing is saved.
    _home.signInLocally(accounts::sign_in_texts::displayNameFromIdentity(email));
    const rt::LifetimeToken signedIn = _lifetime.token();
    // The prefix keeps demo progress apart from that of cloud users, which is stored under their
    // uid: "ann@shop" loads "local:ann@shop".
    auto loading = _home.loadTutorialProgress(QStringLiteral("local:") + email, false);
    co_await std::move(loading);
    if (!signedIn) co_return;
    _home.scheduleAutomaticTutorial();
}

// Runs in a fixed order: verified user, membership, workspaces, offline record, tutorial progress,
// and only then the signed-in session. A failure in the first three throws and leaves
// completeSignIn undone. The helpers return an empty value only when this object has gone, so that
// case ends without a message.
QCoro::Task<> SignIn::_loginOnline(QString email, QString password) {
    const rt::LifetimeToken alive = _lifetime.token();
    auto userSignIn = _verifiedCloudUser(email, password);
    const std::optional<cloud_client::AuthUser> user = co_await std::move(userSignIn);
    if (!alive || !user) co_return;
    const QString displayName = accounts::sign_in_texts::displayNameOf(user->displayName, email);
    auto membershipRead = _activeMembership(*user, email, displayName);
    const std::optional<accounts::StaffAccess> access = co_await std::move(membershipRead);
    if (!alive || !access) co_return;
    const QString businessName = accounts::sign_in_texts::defaultBusinessName(access->isOwner, displayName);
    auto workspaceLoad = _home.sync().loader().loadWorkspaceForUser(*access, businessName);
    const bool loaded = co_await std::move(workspaceLoad);
    if (!alive) co_return;
    // The loader reports failure by returning false; thrown as a StateError, it reaches the
    // cashier with this text through loginFailureOf.
    if (!loaded) throw rt::StateError(accounts::sign_in_texts::kWorkspaceNotLoaded);
    // A record that cannot be saved is logged and the login goes on: the cloud has already
    // accepted the user, and only a later offline sign-in depends on it.
    try {
        // The password captured when Login was pressed, not the field's text now.
        auto offlineRecordSave = _home.offlineAuthCache().save(access->toOfflineMap(), email, password, user->uid);
        co_await std::move(offlineRecordSave);
    } catch (const std::exception& error) {
        rt::logFailure(QStringLiteral("enable offline login"), error);
    }
    if (!alive) co_return;
    auto tutorialLoad = _home.loadTutorialProgress(user->uid, !_home.syncStatus().isOffline());
    co_await std::move(tutorialLoad);
    if (!alive) co_return;
    // Cleared only here, after the cloud steps have succeeded, so a failed attempt to go online
    // leaves an offline session marked as offline.
    _offlineEmail.reset();
    completeSignIn(*access);
    _home.scheduleAutomaticTutorial();
}

QCoro::Task<std::optional<cloud_client::AuthUser>> SignIn::_verifiedCloudUser(QString email, QString password) {
    const rt::LifetimeToken alive = _lifetime.token();
    cloud_client::AuthClient& auth = *_home.cloud().auth();
    // A timeout surfaces as rt::TimeoutException, which loginFailureOf treats as unreachable and
    // so leads to the offline record.
    auto cloudSignIn = rt::withTimeout(auth.signInWithEmailAndPassword(email, password), kCloudLimit, _home.clock(),
                                       QStringLiteral("the sign-in"));
    const cloud_client::UserCredential credential = co_await std::move(cloudSignIn);
    if (!alive) co_return std::nullopt;
    if (!credential.user) throw rt::CloudException(QStringLiteral("user-not-found"), QString(), kAuthPlugin);
    if (credential.user->isEmailVerified) co_return credential.user;
    // Not verified yet: a new verification mail, and no session stays open.
    bool sent = true;
    // A mail that cannot be sent does not stop the refusal; `sent` only chooses the text the user
    // reads.
    try {
        auto verificationSend = auth.sendEmailVerification();
        co_await std::move(verificationSend);
    } catch (const rt::CloudException&) {
        sent = false;
    }
    // Comes after the mail, because sendEmailVerification takes no address and works on the user
    // signed in.
    auto signingOut = auth.signOut();
    co_await std::move(signingOut);
    // This code makes loginFailureOf set `unverified`, which in turn makes _endFailedLogin emit
    // verificationPending and the form offer the link again.
    throw rt::CloudException(QStringLiteral("email-not-verified"), accounts::sign_in_texts::verificationNeeded(sent),
                             kAuthPlugin);
}

QCoro::Task<std::optional<accounts::StaffAccess>> SignIn::_activeMembership(cloud_client::AuthUser user, QString email,
                                                                   QString displayName) {
    const rt::LifetimeToken alive = _lifetime.token();
    accounts::FirestoreStaffRepository* staff = _home.cloud().staffRepository();
    if (!staff) throw rt::StateError(accounts::sign_in_texts::kWorkspaceNotLoaded);
    auto membershipRead = rt::withTimeout(staff->loadMembership(user.uid), kCloudLimit, _home.clock(),
                                          QStringLiteral("the membership read"));
    const std::optional<rt::Map> member = co_await std::move(membershipRead);
    if (!alive) co_return std::nullopt;
    // `member` may be empty when there is no membership; accessFromMembership settles what that
    // means, and only `active` is tested here.
    const accounts::StaffAccess access = accounts::sign_in_texts::accessFromMembership(member, user.uid, email, displayName);
    if (access.active) co_return access;
    auto signingOut = _home.cloud().auth()->signOut();
    co_await std::move(signingOut);
    // A disabled account keeps nothing on this computer to sign in with.
    auto offlineRecordRemoval = _home.offlineAuthCache().remove(email);
    // Must be awaited before the throw: a record left in place would still let
    // loginWithCachedPassword open the workspace without the cloud.
    co_await std::move(offlineRecordRemoval);
    throw rt::CloudException(QStringLiteral("user-disabled"), accounts::sign_in_texts::kStaffDisabled, kAuthPlugin);
}

QCoro::Task<> SignIn::_endFailedLogin(std::exception_ptr error, QString email, QString password) {
    const LoginFailureReport failure = loginFailureOf(error);
    // Refusals and an unreachable cloud are ordinary outcomes and stay out of the log.
    if (failure.kind == LoginFailure::unexpected)
        rt::logFailure(QStringLiteral("complete the login (unexpected login error)"), error);
    // A load that set the access but did not finish leaves nobody signed in.
    if (!_home.session().isSignedIn()) _home.session().signOut();
    if (failure.kind == LoginFailure::unreachable) {
        // The result is not needed: loginWithCachedPassword tells the user how it ended, and it
        // does not test the running flag, which is still up.
        auto cachedSignIn = loginWithCachedPassword(email, password);
        co_await std::move(cachedSignIn);
    } else {
        _home.notifier().showMessage(failure.message);
        if (failure.unverified) emit verificationPending(email, failure.message);
    }
}

// Checks everything first and changes the home state afterwards. A wrong password, an inactive
// access or an empty cache returns false before queues, repository or session are touched, so a
// session already open stays as it was.
QCoro::Task<bool> SignIn::loginWithCachedPassword(QString email, QString password) {
    const rt::LifetimeToken alive = _lifetime.token();
    auto offlineCheck = _home.offlineAuthCache().verify(email, password);
    const std::optional<offline::OfflineLoginRecord> record = co_await std::move(offlineCheck);
    if (!alive) co_return false;
    std::optional<accounts::StaffAccess> access;
    if (record) access = offlineRecordAccess(*record);
    // One message covers a failed verification, a record that gives no access and an inactive
    // member, so the text does not tell which of them it was.
    if (!access || !access->active) {
        _home.notifier().showMessage(kOfflineUnavailable, {.duration = kShortMessage});
        co_return false;
    }
    if (!record->vouched) {
        // Sealed again at its least access: a record of an earlier build, or
        // one edited since, keeps opening and gains nothing.
        auto resealing = _home.offlineAuthCache().reseal(access->toOfflineMap(), email);
        co_await std::move(resealing);
        if (!alive) co_return false;
    }
    auto cacheRead = _home.workspaceCache().loadWorkspaces(record->userId, _home.sync().loader().fallbackAccent());
    std::optional<offline::CachedWorkspaces> snapshot = co_await std::move(cacheRead);
    if (!alive) co_return false;
    // The password was right, but without at least one cached business there is nothing to open.
    if (!snapshot || snapshot->businesses.isEmpty()) {
        _home.notifier().showMessage(kNoCachedWorkspace, {.duration = kShortMessage});
        co_return false;
    }
    _home.bindQueuesTo(record->userId);
    _home.sync().coreSync().setPaused(false);
    _home.sync().resetBookkeeping();
    // The repository is made for the owner's id, while the queues and the cache go by the user's
    // own; for a staff member the two can differ.
    _home.makeBusinessRepository(access->ownerId);
    _home.session().setAccess(*access);
    firebase::WorkspaceLoader& loader = _home.sync().loader();
    // Moves out the businesses only; the snapshot's pendingSync is still read further down.
    loader.applyCachedWorkspaces(record->userId, std::move(snapshot->businesses));
    auto tutorialLoad = _home.loadTutorialProgress(record->userId, false);
    co_await std::move(tutorialLoad);
    if (!alive) co_return false;
    completeSignIn(*access);
    // Set after the session is signed in: the accessChanged handler clears the address whenever
    // nobody is, so setting it earlier could lose it.
    _offlineEmail = email;
    _home.syncStatus().setCloudSyncIssue(kWorkingOffline, snapshot->pendingSync);
    _home.retryPendingWorkspaceSync();
    _home.scheduleAutomaticTutorial();
    _home.notifier().showMessage(kSignedInOffline, {.duration = kShortMessage});
    co_return true;
}

void SignIn::startPasswordResetEmail(const QString& emailText) {
    // The button does not wait for the mail. The address is trimmed here because
    // sendPasswordResetEmail checks it as given.
    rt::startDetached(sendPasswordResetEmail(emailText.trimmed()), QStringLiteral("send the password reset email"));
}

QCoro::Task<> SignIn::sendPasswordResetEmail(QString email) {
    if (!accounts::sign_in_texts::isLoginEmail(email)) {
        _home.notifier().showMessage(accounts::sign_in_texts::kResetNeedsEmail, {.duration = kShortMessage});
        co_return;
    }
    CloudServices& cloud = _home.cloud();
    if (!cloud.available()) {
        _home.notifier().showMessage(accounts::sign_in_texts::kResetOffline, {.duration = kShortMessage});
        co_return;
    }
    if (_isAuthenticating) co_return;
    const rt::LifetimeToken alive = _lifetime.token();
    setAuthenticating(true);
    // Stays empty after a failure that is not a cloud one, which is then logged without a notice.
    std::optional<QString> message;
    try {
        auto resetMailSend = cloud.auth()->sendPasswordResetEmail(email);
        co_await std::move(resetMailSend);
        message = accounts::sign_in_texts::passwordResetSent(email);
    } catch (const rt::CloudException& error) {
        message = accounts::sign_in_texts::firebaseAuthMessage(error.code(), error.message());
    } catch (const std::exception& error) {
        rt::logFailure(QStringLiteral("send the password reset email"), error);
    }
    if (!alive) co_return;
    if (message) _home.notifier().showMessage(*message);
    setAuthenticating(false);
}

QCoro::Task<> SignIn::resendVerificationEmail(QString email, QString password) {
    CloudServices& cloud = _home.cloud();
    // Refused while a session is open, because this coroutine ends by signing out of the cloud and
    // would take that session's sign-in with it.
    if (_isAuthenticating || !cloud.available() || _home.session().isSignedIn()) co_return;
    const rt::LifetimeToken alive = _lifetime.token();
    setAuthenticating(true);
    cloud_client::AuthClient& auth = *cloud.auth();
    QString message;
    try {
        auto cloudSignIn = rt::withTimeout(auth.signInWithEmailAndPassword(email, password), kCloudLimit,
                                           _home.clock(), QStringLiteral("the sign-in"));
        const cloud_client::UserCredential credential = co_await std::move(cloudSignIn);
        if (!alive) co_return;
        // The user may have followed an earlier link meanwhile; then no new mail is sent and the
        // notice says so.
        const bool verified = credential.user && credential.user->isEmailVerified;
        // Holds a failed mail until the sign-out is done. Thrown straight away, it would skip the
        // sign-out and leave an unverified user signed in.
        std::exception_ptr failure;
        if (!verified) {
            try {
                auto verificationSend = auth.sendEmailVerification();
                co_await std::move(verificationSend);
            } catch (...) {
                failure = std::current_exception();
            }
        }
        // The link is all this sign-in was for: no session stays open.
        auto signingOut = auth.signOut();
        co_await std::move(signingOut);
        if (!alive) co_return;
        if (failure) std::rethrow_exception(failure);
        message = verified ? accounts::sign_in_texts::kAlreadyVerified : accounts::sign_in_texts::verificationSent(email);
    } catch (const rt::CloudException& error) {
        message = accounts::sign_in_texts::firebaseAuthMessage(error.code(), error.message());
    } catch (const rt::TimeoutException&) {
        // Borrows the code of a lost network, so a timeout reads the same to the user as a
        // connection that failed at once.
        message = accounts::sign_in_texts::firebaseAuthMessage(QStringLiteral("network-request-failed"), QString());
    } catch (const std::exception& error) {
        rt::logFailure(QStringLiteral("send the verification email again"), error);
        message = accounts::sign_in_texts::verificationNeeded(false);
    }
    if (!alive) co_return;
    _home.notifier().showMessage(message);
    setAuthenticating(false);
}

void SignIn::showCreateAccountDialog() {
    if (!_home.cloud().available()) {
        _home.notifier().showMessage(accounts::sign_in_texts::kCreateNeedsCloud, {.duration = kShortMessage});
        return;
    }
    emit createAccountDialogRequested();
}

// Creates the account, its name and its workspace, then signs out again, since the address must be
// verified first. A failure after the account exists leads to the removal at the end. The returned
// text is what the dialog shows; empty means success, or that this object has gone.
QCoro::Task<std::optional<QString>> SignIn::createAccount(NewAccountForm form) {
    CloudServices& cloud = _home.cloud();
    if (!cloud.available()) co_return accounts::sign_in_texts::kCreateNeedsCloud;
    const rt::LifetimeToken alive = _lifetime.token();
    cloud_client::AuthClient& auth = *cloud.auth();
    std::optional<QString> createdUid;
    std::optional<QString> failureText;
    bool authFailure = false;
    try {
        auto userCreation = auth.createUserWithEmailAndPassword(form.email, form.password);
        const cloud_client::UserCredential credential = co_await std::move(userCreation);
        if (!credential.user) throw rt::StateError(accounts::sign_in_texts::kAccountSetupFailed);
        // Noted as soon as the account exists: from here on, a failure has something to remove.
        createdUid = credential.user->uid;
        auto nameUpdate = auth.updateDisplayName(form.fullName.trimmed());
        co_await std::move(nameUpdate);
        auto verificationSend = auth.sendEmailVerification();
        co_await std::move(verificationSend);
        if (!alive) co_return std::nullopt;

        // The load below takes only the owner and the business name, so the dialog's other answers
        // are put here before it starts.
        firebase::NewBusinessChoices& choices = _home.newBusinessChoices();
        choices.country = form.country;
        // The form has no currency field; it follows from the chosen country.
        choices.currency = business_countries::Choices::shared().defaultCurrencyForCountry(form.country);
        choices.category = form.category;
        choices.salesModel = form.salesModel;
        choices.industry = form.industry;
        choices.serviceType = form.serviceType;

        const accounts::StaffAccess owner = accounts::StaffAccess::owner(*createdUid, form.email, form.fullName.trimmed());
        auto workspaceLoad = _home.sync().loader().loadWorkspaceForUser(owner, form.businessName.trimmed());
        const bool loaded = co_await std::move(workspaceLoad);
        if (!alive) co_return std::nullopt;
        if (!loaded) throw rt::StateError(accounts::sign_in_texts::kAccountWorkspaceNotSaved);
        // No retry cycle may start between the sign-out and the reset, and
        // nothing listens: the cloud refuses a listen once nobody is signed in.
        _home.syncCycle().setLoggingOut(true);
        _home.sync().stopListeners();
        auto signingOut = auth.signOut();
        co_await std::move(signingOut);
        if (!alive) co_return std::nullopt;
        // The e-mail must be verified before the first sign-in: back to the
        // login screen with the address filled in, over the built-in
        // workspaces as after a logout. Nobody is signed in, so the new
        // business does not head the sign-in screen, and nothing of the new
        // user stays bound to the queues.
        _home.logoutFlow().resetToSignedOut();
        _home.syncCycle().setLoggingOut(false);
        emit accountCreated(form.email);
        _home.notifier().showMessage(accounts::sign_in_texts::verificationSent(form.email));
        co_return std::nullopt;
    } catch (const rt::CloudException& error) {
        // An account refusal, such as an address already in use, has a text of its own and is not
        // logged. A failure of another cloud service is logged and shown as a general setup
        // failure.
        authFailure = error.plugin() == kAuthPlugin;
        failureText = accounts::sign_in_texts::kAccountSetupFailed;
        if (authFailure) failureText = accounts::sign_in_texts::firebaseAuthMessage(error.code(), error.message());
        if (!authFailure) rt::logFailure(QStringLiteral("finish account setup"), error);
    } catch (const rt::StateError& error) {
        rt::logFailure(QStringLiteral("finish account setup"), error);
        failureText = error.message();
    } catch (const std::exception& error) {
        rt::logFailure(QStringLiteral("finish account setup"), error);
        failureText = accounts::sign_in_texts::kAccountSetupFailed;
    }
    if (!alive) co_return failureText;
    // A half-made account would block the address: remove it while it is
    // still the signed-in user.
    if (createdUid && auth.currentUser() && auth.currentUser()->uid == *createdUid) {
        // A failed removal is swallowed so that the dialog still shows the first failure, the one
        // that stopped the setup.
        try {
            auto userDeletion = auth.deleteUser();
            co_await std::move(userDeletion);
        } catch (const std::exception&) {
        }
    }
    // The workspace load may have set the new owner's access before it failed; this clears it, but
    // leaves a session that is really signed in.
    if (alive && !_home.session().isSignedIn()) _home.session().signOut();
    co_return failureText;
}

}  // namespace quorvel_app
