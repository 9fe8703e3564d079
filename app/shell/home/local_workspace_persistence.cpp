#include "app/shell/home/local_workspace_persistence.h"

#include "app/firebase/child_change_sync.h"
#include "app/model/business_content_hash.h"
#include "app/offline/business_child_outbox.h"
#include "app/offline/workspace_cache.h"
#include "app/state/session_state.h"
#include "app/state/sync_status.h"
#include "app/state/workspace_cache_save.h"
#include "app/state/workspaces_state.h"
#include "app/model/notifier.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/logger.h"

namespace quorvel_app {

namespace {
constexpr std::chrono::milliseconds kFailureMessage{4000};

// A save that resumes after its owner has gone reports nothing and touches
// nothing: it ends its callers with this error. The cache file holds what was
// written; what was not stays for the next start.
void throwIfClosed(const rt::LifetimeToken& alive) {
    if (!alive) throw rt::StateError(QStringLiteral("The workspaces have closed."));
}
}  // namespace

LocalWorkspacePersistence::LocalWorkspacePersistence(Dependencies dependencies) : _d(std::move(dependencies)) {}

QCoro::Task<bool> LocalWorkspacePersistence::persistBusinessesLocally() {
    if (_d.isLoadingWorkspace && _d.isLoadingWorkspace()) co_return false;
    // Signed out, the built-in demo workspaces live in memory only: there is
    // no user whose cache they could go to, and the change itself stays.
    const std::optional<QString> userId = _d.session.signedInUserId();
    if (!userId) co_return true;
    const rt::LifetimeToken alive = _lifetime.token();
    ++_localSaveSerial;
    ++_savesInFlight;
    SyncStatus& status = _d.syncStatus;
    SyncStatus::Counters counters = status.counters();
    counters.hasPendingLocalPersist = true;
    status.setCounters(counters);
    bool saved = false;
    try {
        // What is saved is taken now, so the save holds every change made
        // before this call; it is encoded and written off this thread, and
        // requests made while a save runs collapse into the one after it.
        // Mostly that is the records that changed, appended beside the file;
        // the whole file when the list of workspaces was replaced, a list
        // changed in a way its edit did not name record by record, or the
        // changes beside the file have grown enough to fold them in.
        auto save = saveWorkspacesToCache(_d.cache, _d.workspaces, *userId, true);
        co_await std::move(save);
        saved = true;
    } catch (const std::exception& error) {
        if (alive) rt::logFailure(QStringLiteral("save the local workspace cache"), error);
    }
    throwIfClosed(alive);
    --_savesInFlight;
    counters = status.counters();
    // A save requested meanwhile holds later changes: they are still owed
    // until it ends too.
    if (saved && _savesInFlight == 0) {
        counters.hasPendingLocalPersist = false;
        status.setCounters(counters);
    } else if (!saved) {
        status.setCloudSyncIssue(kLocalBackupFailed, true);
    }
    co_return saved;
}

QCoro::Task<bool> LocalWorkspacePersistence::persistBusinessesAndWait() {
    const rt::LifetimeToken alive = _lifetime.token();
    auto saving = persistBusinessesLocally();
    const bool saved = co_await std::move(saving);
    throwIfClosed(alive);
    if (saved) emit savedForCloud();
    co_return saved;
}

QCoro::Task<bool> LocalWorkspacePersistence::persistBusinessesOrNotify() {
    const rt::LifetimeToken alive = _lifetime.token();
    auto saving = persistBusinessesAndWait();
    const bool saved = co_await std::move(saving);
    throwIfClosed(alive);
    if (!saved) _d.notifier.showMessage(kSaveFailed, {.duration = kFailureMessage});
    co_return saved;
}

QCoro::Task<bool> LocalWorkspacePersistence::persistDurably(firebase::ChildChangeSync& children, QString businessId,
                                                           QString field, rt::List records, bool deletion) {
    const rt::LifetimeToken alive = _lifetime.token();
    firebase::ChildChangeSync::SaveOutcome outcome;
    std::function<QCoro::Task<bool>()> saveLocally = [this] { return persistBusinessesLocally(); };
    try {
        auto saving = children.persistDurableBusinessChildMutations(businessId, field, std::move(records), deletion,
                                                                    std::move(saveLocally));
        outcome = co_await std::move(saving);
    } catch (const std::exception& error) {
        if (alive) rt::logFailure(QStringLiteral("save %1 change on this device").arg(field), error);
    }
    throwIfClosed(alive);
    if (!outcome.saved)
        _d.notifier.showMessage(outcome.failureMessage.value_or(kChildSaveFailed), {.duration = kFailureMessage});
    co_return outcome.saved;
}

QCoro::Task<bool> LocalWorkspacePersistence::persistBusinessChildOrNotify(QString businessId, QString field,
                                                                          rt::Map record, bool deleteRecord) {
    if (!_d.session.signedInUserId()) co_return true;  // demo workspaces: in memory only
    if (firebase::ChildChangeSync* children = childChanges()) {
        auto saving = persistDurably(*children, std::move(businessId), std::move(field), rt::List{std::move(record)},
                                     deleteRecord);
        co_return co_await std::move(saving);
    }
    const rt::LifetimeToken alive = _lifetime.token();
    bool saved = false;
    try {
        auto saving = persistBusinessesLocally();
        saved = co_await std::move(saving);
        throwIfClosed(alive);
        if (saved) {
            offline::PendingBusinessChildMutation mutation;
            mutation.businessId = businessId;
            mutation.field = field;
            mutation.childId = firestore_business_repository::normalizedBusinessChildId(field, record, 0);
            mutation.value = std::move(record);
            mutation.isDelete = deleteRecord;
            mutation.createdAt = _d.clock.nowUtc();
            auto queueing = _d.childOutbox.enqueue(std::move(mutation));
            co_await std::move(queueing);
            throwIfClosed(alive);
            emit savedForCloud();
        }
    } catch (const std::exception& error) {
        throwIfClosed(alive);
        rt::logFailure(QStringLiteral("save %1 change on this device").arg(field), error);
        saved = false;
    }
    if (!saved) _d.notifier.showMessage(kChildSaveFailed, {.duration = kFailureMessage});
    co_return saved;
}

QCoro::Task<bool> LocalWorkspacePersistence::persistBusinessChildrenOrNotify(QString businessId, QString field,
                                                                             rt::List records, bool deletion) {
    if (!_d.session.signedInUserId()) co_return true;  // demo workspaces: in memory only
    if (firebase::ChildChangeSync* children = childChanges()) {
        auto saving = persistDurably(*children, std::move(businessId), std::move(field), std::move(records), deletion);
        co_return co_await std::move(saving);
    }
    const rt::LifetimeToken alive = _lifetime.token();
    bool saved = false;
    try {
        auto saving = persistBusinessesLocally();
        saved = co_await std::move(saving);
        throwIfClosed(alive);
        for (qsizetype i = 0; saved && i < records.size(); ++i) {
            offline::PendingBusinessChildMutation mutation;
            mutation.businessId = businessId;
            mutation.field = field;
            mutation.value = records.at(i).asMap();
            mutation.childId = firestore_business_repository::normalizedBusinessChildId(field, mutation.value, 0);
            mutation.isDelete = deletion;
            mutation.createdAt = _d.clock.nowUtc();
            auto queueing = _d.childOutbox.enqueue(std::move(mutation));
            co_await std::move(queueing);
            throwIfClosed(alive);
        }
        if (saved) emit savedForCloud();
    } catch (const std::exception& error) {
        throwIfClosed(alive);
        rt::logFailure(QStringLiteral("save %1 changes on this device").arg(field), error);
        saved = false;
    }
    if (!saved) _d.notifier.showMessage(kChildSaveFailed, {.duration = kFailureMessage});
    co_return saved;
}

}  // namespace quorvel_app
