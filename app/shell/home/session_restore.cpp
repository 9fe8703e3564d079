/*
 * Brings back a remembered cloud sign-in at start. restoreFirebaseSession waits for the saved auth
 * state, then uses two sources in turn: the offline record, which can put the cached workspace on
 * screen through activateCachedRestoredSession, and the cloud membership, which then confirms,
 * replaces or ends that access. Whether the cached step succeeded decides how later failures are
 * handled. Both coroutines take a lifetime token first and test it after every wait, because _home
 * may be gone by the time they resume.
 */
#include "app/shell/home/session_restore.h"
#include "app/firebase/sync_feature.h"

#include "app/accounts/sign_in_texts.h"
#include "app/accounts/staff_repository.h"
#include "app/firebase/cloud_core_sync.h"
#include "app/firebase/cloud_sync_messages.h"
#include "app/firebase/workspace_loader.h"
#include "app/offline/offline_auth_cache.h"
#include "app/offline/workspace_cache.h"
#include "app/shell/home/cloud_services.h"
#include "app/shell/home/quorvel_home_page_state.h"
#include "platform/runtime/async.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/logger.h"

namespace quorvel_app {

namespace {
// Applies to the saved sign-in and to the membership read separately, so the two waits together
// can last 40 seconds. The workspace load is not under this limit here.
constexpr std::chrono::seconds kCloudLimit{20};
}

std::optional<accounts::StaffAccess> offlineRecordAccess(const offline::OfflineLoginRecord& record) {
    accounts::StaffAccess access;
    try {
        // A map that cannot be read throws; it then counts as no record, and the restore goes on
        // to ask the cloud.
        access = accounts::StaffAccess::fromOfflineMap(record.access);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // The map carries a user id of its own, which must agree with the id stored beside it.
    if (access.userId != record.userId) return std::nullopt;
    return record.vouched ? access : access.leastAccess();
}

// Returns false before anything in _home is changed when there is no cached business to show, so
// the caller can go on as if nothing had been tried. Once the queues are bound, the only false is
// for a page that has gone.
QCoro::Task<bool> SessionRestore::activateCachedRestoredSession(cloud_client::AuthUser user, accounts::StaffAccess access) {
    const rt::LifetimeToken alive = _lifetime.token();
    // Straight into records: the map form of a large shop is never built.
    auto cacheRead = _home.workspaceCache().loadWorkspaces(user.uid, _home.sync().loader().fallbackAccent());
    std::optional<offline::CachedWorkspaces> snapshot = co_await std::move(cacheRead);
    if (!alive || !snapshot || snapshot->businesses.isEmpty()) co_return false;
    _home.bindQueuesTo(user.uid);
    _home.sync().coreSync().setPaused(false);
    _home.makeBusinessRepository(access.ownerId);
    _home.session().setAccess(access);
    firebase::WorkspaceLoader& loader = _home.sync().loader();
    // Read out before the businesses are moved away. The reset below then drops what is left of
    // the snapshot, so it is not held during the tutorial wait.
    const bool pendingSync = snapshot->pendingSync;
    loader.applyCachedWorkspaces(user.uid, std::move(snapshot->businesses));
    snapshot.reset();
    // No cloud read is asked for here, so the cached workspace does not wait for the network. The
    // progress is loaded again after the membership read.
    auto tutorialLoad = _home.loadTutorialProgress(user.uid, false);
    co_await std::move(tutorialLoad);
    if (!alive) co_return false;
    _home.setLoadingWorkspace(false);
    _home.completeSignIn(access);
    _home.session().setRestoringSession(false);
    if (pendingSync) _home.syncStatus().reportCloudSyncIssue(firebase::cloud_sync_messages::kWaitingToSync, true);
    _home.scheduleAutomaticTutorial();
    co_return true;
}

// Every path on which the page still lives ends with setRestoringSession(false), whether it
// restored, failed or found nobody. An exception is kept in failure and logged at the end, not
// passed to the caller.
QCoro::Task<> SessionRestore::restoreFirebaseSession() {
    const rt::LifetimeToken alive = _lifetime.token();
    CloudServices& cloud = _home.cloud();
    cloud_client::AuthClient* auth = cloud.auth();
    std::exception_ptr failure;
    try {
        std::optional<cloud_client::AuthUser> user;
        if (auth) {
            auto savedSignInRead = rt::withTimeout(auth->firstAuthState(), kCloudLimit, _home.clock(),
                                            QStringLiteral("the saved sign-in"));
            user = co_await std::move(savedSignInRead);
        }
        // With no auth client, no saved user or an unverified e-mail, everything up to the final
        // step is skipped.
        if (alive && user && user->isEmailVerified) {
            const QString email = user->email.trimmed();
            const QString displayName = accounts::sign_in_texts::displayNameOf(user->displayName, email);
            std::optional<offline::OfflineLoginRecord> record;
            // Offline records are looked up by e-mail. Without one the cached step is skipped, but
            // the membership is still read.
            if (!email.isEmpty()) {
                auto offlineRecordRead = _home.offlineAuthCache().load(email);
                record = co_await std::move(offlineRecordRead);
            }
            if (!alive) co_return;
            // The record speaks for this user only; its seal is checked here,
            // without the password, against this terminal's key.
            std::optional<accounts::StaffAccess> recorded;
            // An expired record, or one of another user id, leaves recorded empty, so no workspace
            // shows before the cloud has answered.
            if (record && !record->isExpired(_home.clock()) && record->userId == user->uid)
                recorded = offlineRecordAccess(*record);
            bool cached = false;
            if (recorded && recorded->active) {
                // recorded already holds the least access here, so resealing stores that reduced
                // access and not what the record claimed.
                if (!record->vouched) {
                    auto resealing = _home.offlineAuthCache().reseal(recorded->toOfflineMap(), email);
                    co_await std::move(resealing);
                    if (!alive) co_return;
                }
                auto cachedActivation = activateCachedRestoredSession(*user, *recorded);
                cached = co_await std::move(cachedActivation);
            }
            if (!alive) co_return;

            std::optional<accounts::StaffAccess> access;
            std::exception_ptr membershipFailure;
            // Has a try of its own because a failed membership read need not end the restore: with
            // a cached workspace on screen the session continues. A missing staff repository is
            // thrown so that it takes the same path as a timeout.
            try {
                accounts::FirestoreStaffRepository* staff = cloud.staffRepository();
                if (!staff) throw rt::StateError(QStringLiteral("The staff directory is not available."));
                auto membershipRead = rt::withTimeout(
                    staff->loadMembership(user->uid), kCloudLimit, _home.clock(), QStringLiteral("the membership read"));
                const std::optional<rt::Map> member = co_await std::move(membershipRead);
                access = accounts::sign_in_texts::accessFromMembership(member, user->uid, email, displayName);
            } catch (...) {
                membershipFailure = std::current_exception();
            }
            if (!alive) co_return;
            if (membershipFailure) {
                // Without the cloud the session goes on, on the record's
                // access, and nothing the cashier is doing is taken away.
                if (!cached) std::rethrow_exception(membershipFailure);
                rt::logFailure(QStringLiteral("read the membership of the restored sign-in"), membershipFailure);
                _home.syncStatus().reportCloudSyncIssue(firebase::cloud_sync_messages::kWorkingOffline, false);
                _home.session().setRestoringSession(false);
                // Leaves before the cloud load, which needs the membership's access, and so has to
                // end the restoring state itself.
                co_return;
            }
            if (access->active) {
                // The cloud vouches for this access now: the record keeps it.
                auto resealing = _home.offlineAuthCache().reseal(access->toOfflineMap(), email);
                co_await std::move(resealing);
                if (!alive) co_return;
                const QString businessName = accounts::sign_in_texts::defaultBusinessName(access->isOwner, displayName);
                auto workspaceLoad = _home.sync().loader().loadWorkspaceForUser(*access, businessName, cached);
                const bool loaded = co_await std::move(workspaceLoad);
                if (alive && loaded) {
                    auto tutorialLoad = _home.loadTutorialProgress(user->uid, !_home.syncStatus().isOffline());
                    co_await std::move(tutorialLoad);
                    if (alive) _home.completeSignIn(*access);
                } else if (alive && !cached) {
                    // Only when nothing cached is on screen: a failed load otherwise leaves the
                    // cached workspace and its session as they are.
                    _home.session().signOut();
                }
            } else {
                // A disabled account: signed out here and in the cloud, and
                // nothing of it stays to sign in with or to look at.
                auto signingOut = auth->signOut();
                co_await std::move(signingOut);
                if (!alive) co_return;
                auto offlineRecordRemoval = _home.offlineAuthCache().remove(email);
                co_await std::move(offlineRecordRemoval);
                if (!alive) co_return;
                // Without a cached activation nothing of this user was put into _home, so there is
                // nothing to reset.
                if (cached) _home.resetToSignedOut();
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) co_return;
    if (failure) rt::logFailure(QStringLiteral("restore the saved login session"), failure);
    _home.session().setRestoringSession(false);
}

}  // namespace quorvel_app
