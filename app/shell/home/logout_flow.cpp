/*
 * Takes a logout request through question, local save, sync, count of what is left, cloud sign-out
 * and reset. Each step before the reset can end the flow with the reset not done. logout() drives
 * it: unsentWork() counts after the sync run, unsentText() words that count for a second question,
 * and resetToSignedOut() comes last. The home state is reached by reference, so logout() checks
 * its lifetime token after each wait before it goes on.
 */
#include "app/shell/home/logout_flow.h"
#include "app/firebase/shared_listeners.h"
#include "app/firebase/sync_feature.h"
#include "app/pos/pos_feature.h"

#include "app/shell/home/home_tutorial.h"

#include "app/spa/spa_demo.h"

#include "app/model/count_text.h"
#include "app/pos/receipt_printing.h"
#include "app/pos/sale_sessions.h"
#include "app/shell/home/demo_workspaces.h"
#include "app/shell/home/shell_status.h"
#include "app/shell/home/quorvel_home_page_state.h"
#include "app/ui_kit/dialog_awaiter.h"
#include "platform/runtime/logger.h"

namespace quorvel_app {

namespace {
constexpr std::chrono::milliseconds kLogoutMessageTime{4000};
}

// Builds the sentence from the parts that are left and matches its verbs to them. With sales = 1
// alone it reads "1 sale has not reached the cloud and exists only on this computer. It stays
// saved here and syncs when ..."; with sales = 2 the verbs turn to "have", "exist", "They stay"
// and "sync".
QString LogoutFlow::unsentText(const Unsent& unsent) {
    QStringList parts;
    qint64 only = 0;  // the count when it is the only part
    const auto add = [&](qint64 count, const char* singular, const char* plural) {
        if (count <= 0) return;
        parts.append(count_text::countText(count, QString::fromLatin1(singular), QString::fromLatin1(plural)));
        // A later part overwrites this, which does no harm: the value is used only when there is a
        // single part.
        only = count;
    };
    add(unsent.sales, "sale", "sales");
    add(unsent.inventoryCommands, "stock change", "stock changes");
    add(unsent.childChanges, "record change", "record changes");
    // The cache flag carries no number, so it is named only when no counted part says more. `only`
    // then stays 0 and the plural verbs are chosen, as "workspace changes" needs.
    if (unsent.cachePending && parts.isEmpty()) parts.append(QStringLiteral("workspace changes"));
    if (unsent.unreadable) parts.append(QStringLiteral("changes that could not be checked"));
    // "1 sale has ...", but "1 sale, 2 stock changes have ...".
    const bool one = parts.size() == 1 && only == 1;
    // The five texts go into one arg() call, which fills all places in a single pass, so a percent
    // sign inside a part would not be taken for a place.
    return QStringLiteral("%1 %2 not reached the cloud and %3 only on this computer. %4 saved here and %5 when "
                          "this account signs in again here. Log out anyway?")
        .arg(parts.join(QStringLiteral(", ")), one ? QStringLiteral("has") : QStringLiteral("have"),
             one ? QStringLiteral("exists") : QStringLiteral("exist"),
             one ? QStringLiteral("It stays") : QStringLiteral("They stay"),
             one ? QStringLiteral("syncs") : QStringLiteral("sync"));
}

// The default question captures the home state and not this flow, so the home state has to outlive
// any question still open.
LogoutFlow::LogoutFlow(QuorvelHomePageState& home, Ask ask) : _home(home), _ask(std::move(ask)) {
    if (!_ask) {
        _ask = [&home](QString title, QString text, QString confirmLabel) {
            return ui_kit::confirm(home.dialogParent(), {.title = title, .text = text, .confirmLabel = confirmLabel});
        };
    }
}

// Each store is read in its own try block, so one that fails does not hide what the others hold. A
// failure sets `unreadable`, which any() counts as work left: logout then stops or asks instead of
// taking an unknown for nothing.
QCoro::Task<LogoutFlow::Unsent> LogoutFlow::unsentWork(QString userId) {
    Unsent unsent;
    try {
        // Known beside the cache once this session has read or written it: a
        // large file is not read again just for its flag.
        auto pending = _home.workspaceCache().pendingSync(userId);
        unsent.cachePending = co_await std::move(pending);
    } catch (const std::exception& error) {
        rt::logFailure(QStringLiteral("read the workspace cache before logout"), error);
        unsent.unreadable = true;
    }
    // The queues' own counts, once each has been read (a queue already held
    // is not read again).
    try {
        auto reading = _home.businessChildOutbox().entries();
        co_await std::move(reading);
        unsent.childChanges = _home.businessChildOutbox().counts().waiting;
    } catch (const std::exception& error) {
        rt::logFailure(QStringLiteral("read the record changes before logout"), error);
        unsent.unreadable = true;
    }
    try {
        // Sales are read before stock commands in the same block; if the sales fail, the commands
        // stay at 0 and `unreadable` speaks for both.
        auto readingSales = _home.saleOutbox().hold();
        co_await std::move(readingSales);
        unsent.sales = _home.saleOutbox().counts().waiting;
        auto readingCommands = _home.inventoryCommandOutbox().hold();
        co_await std::move(readingCommands);
        unsent.inventoryCommands = _home.inventoryCommandOutbox().counts().waiting;
    } catch (const std::exception& error) {
        rt::logFailure(QStringLiteral("read the queues before logout"), error);
        unsent.unreadable = true;
    }
    co_return unsent;
}

QCoro::Task<> LogoutFlow::logout() {
    // A second request while the first still waits for an answer or the sync ends here, so there
    // is one flow and one question at a time.
    if (_running) co_return;
    _running = true;
    const rt::LifetimeToken alive = _lifetime.token();
    // Frees the flow for the next request on every way out, early returns included. The token
    // guards the write, as the flow may be gone when the coroutine ends.
    struct Done {
        LogoutFlow* flow;
        rt::LifetimeToken alive;
        ~Done() {
            if (alive) flow->_running = false;
        }
    } done{this, alive};

    const bool confirmed = co_await _ask(kTitle, kText, QStringLiteral("Log out"));
    if (!alive || !confirmed) co_return;

    if (const std::optional<QString> userId = _home.session().signedInUserId()) {
        // The flag is still set when a local save is running or the last one failed, so the
        // workspace is saved again before anything is synced or counted.
        if (_home.syncStatus().counters().hasPendingLocalPersist) {
            const bool saved = co_await _home.persistence().persistBusinessesAndWait();
            if (!alive) co_return;
            if (!saved) {
                _home.notifier().showMessage(kSaveFailed, {.duration = kLogoutMessageTime});
                co_return;
            }
        }
        // Read before the sync run, so the choice below rests on whether the cloud was usable when
        // the run began.
        const bool cloud = _home.canUseCloudPersistence();
        co_await _home.syncCycle().runAndWait();
        if (!alive) co_return;
        const Unsent unsent = co_await unsentWork(*userId);
        if (!alive) co_return;
        if (unsent.any()) {
            // With a cloud the work could have left, so logout is refused without offering to go
            // on.
            if (cloud) {
                _home.notifier().showMessage(kSyncUnfinished, {.duration = kLogoutMessageTime});
                co_return;
            }
            // Without a cloud nothing can leave now: the work stays on this
            // computer, and the user decides knowing what it is.
            const bool anyway = co_await _ask(kUnsentTitle, unsentText(unsent), QStringLiteral("Log out"));
            if (!alive || !anyway) co_return;
        }
    }

    // No retry cycle may start between the sign-out and the reset.
    _home.syncCycle().setLoggingOut(true);
    // Lifts the flag on every way out: after a failed sign-out retries may run again, and after a
    // successful one this happens only once the reset is done.
    struct ClearFlag {
        QuorvelHomePageState& home;
        rt::LifetimeToken alive;
        ~ClearFlag() {
            if (alive) home.syncCycle().setLoggingOut(false);
        }
    } clearFlag{_home, alive};
    if (_home.environment().hasCloudApp()) {
        try {
            auto signingOut = _home.signOutOfCloud();
            co_await std::move(signingOut);
        } catch (const std::exception& error) {
            rt::logFailure(QStringLiteral("sign out"), error);
            if (alive) _home.notifier().showMessage(QString::fromUtf8(error.what()), {.duration = kLogoutMessageTime});
            // A failed sign-out ends before the reset, so the workspaces and the session are left
            // in place.
            co_return;
        }
        if (!alive) co_return;
    }
    resetToSignedOut();
}

void LogoutFlow::resetToSignedOut() {
    // Nothing listens for the user who leaves, not even on the built-in
    // workspaces put in below: the cloud would refuse it.
    _home.sync().stopListeners();
    // The queues are only told that there is no user; nothing here asks them to drop entries,
    // which the second question promised to keep.
    _home.saleOutbox().setUserId(std::nullopt);
    _home.inventoryCommandOutbox().setUserId(std::nullopt);
    _home.businessChildOutbox().setUserId(std::nullopt);

    // Nothing of the previous user stays reachable.
    _home.pos().hideTransactionWindow();
    _home.pos().receiptPrinting().clearLastReceipt();
    _home.navigation().dropParkedPurchaseOrder();
    _home.pos().saleSessions().clearAllSaleSessions();

    SyncStatus& status = _home.syncStatus();
    status.setCloudSyncIssue(std::nullopt, false);
    // Default counters also clear the pending-save flag, which would otherwise make the next
    // logout save again for work of the user who left.
    status.setCounters({});

    _home.tutorial().clear();
    _home.navigation().setSelectedMenuItem(nullptr);
    _home.workspaces().setBusinesses(createDemoBusinessWorkspaces() << spa::spa_demo::demoSpaWorkspace(_home.clock().now()));
    _home.workspaces().setActiveBusinessId(QStringLiteral("biz-hq"));
    _home.pos().saleSessions().resetCashSaleDraft();
    // An empty cart goes to the transaction window too.
    _home.pos().requestTransactionSnapshot();
    // The session ends last, so whatever reacts to that change finds the demo workspaces already
    // in place.
    _home.session().signOut();
}

}  // namespace quorvel_app
