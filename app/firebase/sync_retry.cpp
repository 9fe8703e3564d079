/*
 * Runs the retry cycle: it sends the waiting record changes, sales and inventory commands, fetches
 * the records behind refused commands, tries to settle a paused core sync, and then clears or
 * reports the sync issue. retryPendingWorkspaceSync drives these steps in that order, and a step
 * that throws ends the cycle and leads to a report. The same object answers whether work still
 * waits for the cloud, from the counters, the queues and the cached flag. A lifetime token, tested
 * after waits, tells a step that the object went meanwhile.
 */
#include "app/firebase/sync_retry.h"

#include "app/firebase/cloud_core_sync.h"

#include "app/firebase/cloud_sync_messages.h"
#include "app/firebase/firestore_business_repository.h"
#include "app/offline/business_child_outbox.h"
#include "app/offline/workspace_cache.h"
#include "app/state/session_state.h"
#include "app/state/sync_status.h"
#include "app/state/workspaces_state.h"
#include "platform/runtime/async.h"
#include "platform/runtime/logger.h"

namespace quorvel_app::firebase {

using offline::LocalInventoryCommand;

namespace {

using firestore_business_repository::normalizedBusinessChildId;

// Replaces the record of `list` whose child id is `childId` when the
// document differs from it; false when none has it or it is the same.
template <typename T>
bool replaceByChildId(QList<T>& list, const QString& field, const QString& childId, const rt::Map& document) {
    for (T& record : list) {
        // Only the first record with this id is considered. Both sides must use the normalized
        // form of the id, or nothing matches.
        if (normalizedBusinessChildId(field, record.toMap(), 0) != childId) continue;
        T next = T::fromMap(document);
        // An equal record reports no change, so the caller's editIfChanged is not told of an edit
        // that alters nothing.
        if (record_changes::sameRecord(record, next)) return false;
        record = std::move(next);
        return true;
    }
    return false;
}

}  // namespace

SyncRetry::SyncRetry(SyncContext context, ChildChangeSync& children, CloudCoreSync* coreSync)
    : _c(std::move(context)), _children(children), _coreSync(coreSync) {}

// One of three signs is enough: the counter of local saves, a save running now, or core work still
// owed. A callback that was not given counts as nothing pending.
bool SyncRetry::corePending() const {
    return _c.status.counters().hasPendingLocalPersist || (_c.isPersisting && _c.isPersisting()) ||
           (_c.coreSyncOwed && _c.coreSyncOwed());
}

// Each queue has its own try block, so a failed read of the sales still lets the inventory and
// record changes be read. The results are dropped; hasDurablePendingCloudChanges asks the status
// for the outcome afterwards.
QCoro::Task<> SyncRetry::readQueues() {
    const rt::LifetimeToken alive = _lifetime.token();
    try {
        auto reading = _c.saleOutbox.hold();
        co_await std::move(reading);
    } catch (const std::exception& error) {
        rt::logFailure(QStringLiteral("read the waiting sales"), error);
    }
    if (!alive) co_return;
    try {
        auto reading = _c.inventoryOutbox.hold();
        co_await std::move(reading);
    } catch (const std::exception& error) {
        rt::logFailure(QStringLiteral("read the waiting inventory changes"), error);
    }
    if (!alive) co_return;
    try {
        auto reading = _c.childOutbox.entries();
        co_await std::move(reading);
    } catch (const std::exception& error) {
        rt::logFailure(QStringLiteral("read the waiting record changes"), error);
    }
}

QCoro::Task<QList<LocalInventoryCommand>> SyncRetry::refusedInventoryCommands() {
    auto reading = _c.inventoryOutbox.entries();
    QList<LocalInventoryCommand> commands = co_await std::move(reading);
    // Keeps only commands that need review; those in another status are dropped from this copy of
    // the list, not from the queue.
    commands.removeIf([](const LocalInventoryCommand& command) {
        return command.status != InventoryCommandStatus::needsReview;
    });
    co_return commands;
}

QCoro::Task<> SyncRetry::reconcileRejectedInventoryCommand(LocalInventoryCommand command) {
    const rt::LifetimeToken alive = _lifetime.token();
    // Copied first, because the command is moved into the next call.
    const QString commandId = command.commandId;
    auto taking = takeRelatedRecord(std::move(command));
    const bool taken = co_await std::move(taking);
    // The id is noted only when the record was dealt with. After a failed read it stays out of the
    // set, so the next cycle tries again.
    if (alive && taken) _reconciledInventoryCommandIds.insert(commandId);
}

// True means that nothing is left to do for this command, false that a later cycle should try
// again. A command without a related record gives true; no repository, a timeout or a failed read
// gives false.
QCoro::Task<bool> SyncRetry::takeRelatedRecord(LocalInventoryCommand command) {
    const rt::LifetimeToken alive = _lifetime.token();
    const QString* field = command.payload.value(QStringLiteral("relatedField")).ifText();
    const QString* documentId = command.payload.value(QStringLiteral("relatedDocumentId")).ifText();
    if (!field || !documentId) co_return true;
    const QString relatedField = *field;
    const QString relatedId = *documentId;
    // The business the command belongs to, whatever is active meanwhile.
    const QString businessId = command.businessId;
    // No ?: with a class temporary in a coroutine: this compiler destroys it twice.
    std::shared_ptr<FirestoreBusinessRepository> repository;
    if (_c.repository) repository = _c.repository();
    if (!repository) co_return false;
    try {
        auto relatedRead = rt::withTimeout(
            repository->loadBusinessChild(businessId, relatedId, relatedField), kCloudLimit, _c.clock,
            QStringLiteral("read the stock change's record"));
        const std::optional<rt::Map> document = co_await std::move(relatedRead);
        // The key has the form business/field/document: business b1 and purchase order p7 give
        // b1/purchaseOrders/p7. If that key is still unconfirmed in the child queue, the local
        // record stays and the command counts as done. The same holds when the cloud has no such
        // document.
        if (!alive) co_return false;
        // A change of the record made here and still on its way is newer.
        const QString key = businessId + u'/' + relatedField + u'/' + relatedId;
        if (!document || _c.childOutbox.counts().unconfirmedIds.contains(key)) co_return true;
        const RecordKinds kinds = recordKindOfField(relatedField);
        // Edits by the command's business id, so switching to another business during the read
        // does not put the record in the wrong workspace.
        _c.workspaces.editIfChanged(businessId, kinds, [&](BusinessWorkspace& business) {
            if (relatedField == QLatin1String("purchaseOrders"))
                return replaceByChildId(business.purchaseOrders, relatedField, relatedId, *document);
            if (relatedField == QLatin1String("stockTransfers"))
                return replaceByChildId(business.stockTransfers(), relatedField, relatedId, *document);
            // Other fields have no replacement here: the workspace stays unchanged, and the
            // command still counts as done.
            return false;
        });
        co_return true;
    } catch (const std::exception& error) {
        rt::logFailure(QStringLiteral("take the stock change's record from the cloud"), error);
        co_return false;
    }
}

QCoro::Task<> SyncRetry::refreshTodaySummary() {
    const rt::LifetimeToken alive = _lifetime.token();
    // No ?: with a class temporary in a coroutine: this compiler destroys it twice.
    std::shared_ptr<FirestoreBusinessRepository> repository;
    if (_c.repository) repository = _c.repository();
    const BusinessWorkspace* business = _c.workspaces.activeBusiness();
    if (!repository || !business || !_c.canUseCloud()) co_return;
    // Copied before the wait, as the active business may change or its workspace be replaced
    // meanwhile. The summary is then stored under the business it was read for.
    const QString businessId = business->id;
    try {
        auto summaryRead = rt::withTimeout(
            repository->loadDailySummary(businessId, _c.clock.nowUtc(), business->timeZone), kCloudLimit, _c.clock,
            QStringLiteral("load the daily summary"));
        std::optional<rt::Map> summary = co_await std::move(summaryRead);
        if (!alive) co_return;
        _c.status.setDailySummary(businessId, std::move(summary));
    } catch (const std::exception& error) {
        rt::logFailure(QStringLiteral("load daily summary"), error);
    }
}

// Asks the cheapest sources first: counters in memory, then the queues, then the cached flag of
// the user. Without a signed-in user, only core work counts.
QCoro::Task<bool> SyncRetry::hasDurablePendingCloudChanges() {
    if (corePending()) co_return true;
    const std::optional<QString> userId = _c.session.signedInUserId();
    if (!userId) co_return false;
    const rt::LifetimeToken alive = _lifetime.token();
    auto reading = readQueues();
    co_await std::move(reading);
    // An object that is gone answers true, so a caller never takes an interrupted check for proof
    // that nothing waits.
    if (!alive || _c.status.queuesHoldUnconfirmedWork()) co_return true;
    try {
        auto pendingFlagRead = _c.cache.pendingSync(*userId);
        co_return co_await std::move(pendingFlagRead);
    } catch (const std::exception& error) {
        rt::logFailure(QStringLiteral("inspect durable cloud work"), error);
        co_return false;
    }
}

QCoro::Task<> SyncRetry::retryPendingWorkspaceSync() {
    const rt::LifetimeToken alive = _lifetime.token();
    const std::optional<QString> userId = _c.session.signedInUserId();
    // A running load or save ends the attempt at once, without touching the issue shown; another
    // call has to start the next cycle.
    if (!userId || !_c.canUseCloud() || (_c.isLoadingWorkspace && _c.isLoadingWorkspace()) ||
        (_c.isPersisting && _c.isPersisting()))
        co_return;
    try {
        // Offline every cloud call would only wait out its limit; the
        // connection's return starts a cycle.
        if (!_c.status.isOffline()) {
            auto sending = _sendQueues();
            co_await std::move(sending);
            if (!alive) co_return;
        }
        auto reconciling = reconcileRefusedCommands();
        co_await std::move(reconciling);
        if (!alive) co_return;
        // An unsettled pause ends the cycle here. Going on to _settleSyncIssue could clear the
        // message that was just set.
        if (_coreSync && _coreSync->isPaused()) {
            auto revisionResolve = _coreSync->resolveMatchingCloudRevision();
            const bool settled = co_await std::move(revisionResolve);
            if (!alive) co_return;
            if (!settled) {
                _c.status.setCloudSyncIssue(kCloudDiffers, true);
                co_return;
            }
        }
        auto settling = _settleSyncIssue(*userId);
        co_await std::move(settling);
    } catch (const std::exception& error) {
        rt::logFailure(QStringLiteral("inspect pending offline data"), error);
        // The exception is captured inside the handler, since std::current_exception returns null
        // once the handler has been left.
        _reportSyncFailure(std::current_exception());
    }
}

// The queues go one after another: record changes, then sales, then inventory commands. An
// exception from one skips those after it and reaches the handler in retryPendingWorkspaceSync.
QCoro::Task<> SyncRetry::_sendQueues() {
    const rt::LifetimeToken alive = _lifetime.token();
    auto childrenSync = _children.syncPendingBusinessChildren();
    co_await std::move(childrenSync);
    if (!alive) co_return;
    // No ?: with class temporaries in a coroutine: this compiler destroys them twice.
    std::optional<cloud_client::Firestore> db;
    if (_c.firestore) db = _c.firestore();
    // The database is handed over in each sending cycle, so the queues use the present one.
    // Without one they keep what they had, and synchronize is still called.
    if (db) {
        _c.saleOutbox.setFirestore(*db);
        _c.inventoryOutbox.setFirestore(*db);
    }
    // What they confirm or refuse reaches the workspace through their counts.
    auto salesSync = _c.saleOutbox.synchronize();
    co_await std::move(salesSync);
    if (!alive) co_return;
    auto inventorySync = _c.inventoryOutbox.synchronize();
    co_await std::move(inventorySync);
}

QCoro::Task<> SyncRetry::reconcileRefusedCommands() {
    const rt::LifetimeToken alive = _lifetime.token();
    auto refusedCommandsRead = refusedInventoryCommands();
    const QList<LocalInventoryCommand> refused = co_await std::move(refusedCommandsRead);
    if (!alive) co_return;
    for (const LocalInventoryCommand& command : refused) {
        // A refused command stays in the queue's list over many cycles; this test keeps its record
        // from being fetched every time.
        if (_reconciledInventoryCommandIds.contains(command.commandId)) continue;
        auto commandReconcile = reconcileRejectedInventoryCommand(command);
        co_await std::move(commandReconcile);
        if (!alive) co_return;
    }
}

// Clears the shown issue only after the cloud has answered and a fresh check finds nothing
// waiting. The user id is taken by value, so it outlives the waits.
QCoro::Task<> SyncRetry::_settleSyncIssue(QString userId) {
    const rt::LifetimeToken alive = _lifetime.token();
    auto pendingFlagRead = _c.cache.pendingSync(userId);
    const bool cachedPending = co_await std::move(pendingFlagRead);
    if (!alive) co_return;
    // A save still owed is queued again and the issue is left as it is; this cycle makes no claim
    // about the cloud.
    if (_c.status.counters().hasPendingLocalPersist || cachedPending) {
        if (_c.queueBusinessPersist) _c.queueBusinessPersist();
        co_return;
    }
    // Work still waiting after the sends: the read below tells a cloud that
    // cannot be reached, which then shows, from one that has not answered yet.
    if (!_c.status.cloudSyncIssue() && !_c.status.queuesHoldUnconfirmedWork()) co_return;
    auto failuresRead = _c.childOutbox.permanentFailures();
    const QList<offline::PendingBusinessChildMutation> refused = co_await std::move(failuresRead);
    // A permanently refused record change keeps the issue in place, because reaching the cloud
    // would not settle it.
    if (!alive || !refused.isEmpty()) co_return;
    // One document read tells whether the cloud answers again.
    std::optional<cloud_client::Firestore> db;
    if (_c.firestore) db = _c.firestore();
    const BusinessWorkspace* active = _c.workspaces.activeBusiness();
    if (!db || !active || _c.status.isOffline()) co_return;
    const cloud_client::DocumentReference probe = db->collection(QStringLiteral("businesses")).document(active->id);
    // Source::Server keeps the local cache from answering in the cloud's place. The document
    // itself is not used; what counts is that the read returns. A timeout or error throws and is
    // reported by retryPendingWorkspaceSync.
    auto read = rt::withTimeout(probe.get(cloud_client::Source::Server), kCloudLimit, _c.clock,
                                QStringLiteral("reach the cloud"));
    co_await std::move(read);
    if (!alive) co_return;
    // Checked after the read, since new work may have been queued while it ran.
    auto pendingChangesCheck = hasDurablePendingCloudChanges();
    const bool stillPending = co_await std::move(pendingChangesCheck);
    if (!alive) co_return;
    if (!stillPending) _c.status.setCloudSyncIssue(std::nullopt, false);
}

void SyncRetry::_reportSyncFailure(std::exception_ptr failure) {
    // Read now, not after the wait, so the message fits the connection as it was when the sync
    // failed.
    const bool offline = _c.status.isOffline();
    // The answer needs waits; the failure is taken first.
    rt::startDetached(
        [](SyncRetry* self, rt::LifetimeToken alive, std::exception_ptr failure, bool offline) -> QCoro::Task<> {
            auto pendingChangesCheck = self->hasDurablePendingCloudChanges();
            const bool pending = co_await std::move(pendingChangesCheck);
            if (!alive) co_return;
            // A failure is shown only while something still waits to be sent; with nothing
            // pending, the issue is cleared instead.
            if (pending)
                self->_c.status.setCloudSyncIssue(
                    cloud_sync_messages::cloudSyncUserMessage(failure, offline, cloud_sync_messages::kWorkingOffline),
                    true);
            else
                self->_c.status.setCloudSyncIssue(std::nullopt, false);
        }(this, _lifetime.token(), failure, offline),
        QStringLiteral("report the sync failure"));
}

}  // namespace quorvel_app::firebase
