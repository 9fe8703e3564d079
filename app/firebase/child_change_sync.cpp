/*
 * Takes changed records through three places in turn: this device's storage, the child outbox and
 * the cloud. persistDurableBusinessChildMutations runs the whole path for one save and then sorts
 * the result: a change of its own refused for good is discarded and reported to the caller, while
 * one that merely failed to go up stays queued and still counts as saved.
 * syncPendingBusinessChildren is the replay alone, over the whole queue. The sync issue in the
 * status is shared by these steps, so their order decides which text is left standing. A lifetime
 * token taken before the awaits tells a resumed coroutine whether this object still exists.
 */
#include "app/firebase/child_change_sync.h"

#include "app/firebase/firestore_business_repository.h"
#include "app/model/business_content_hash.h"
#include "app/offline/workspace_cache.h"
#include "app/state/session_state.h"
#include "app/state/sync_status.h"
#include "app/state/workspace_cache_save.h"
#include "app/state/workspaces_state.h"
#include "platform/runtime/async.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/logger.h"

#include <QCoreApplication>

namespace quorvel_app::firebase {

using offline::PendingBusinessChildMutation;

namespace {

// Saves of this list also fill _productMutationsInFlight, beside the counts kept for records of
// every list.
const QString kProducts = QStringLiteral("products");

// A coroutine of its own, so its frame holds copies of what it uses and not
// the captures of a closure that may be gone when it resumes.
QCoro::Task<> replayOne(std::shared_ptr<FirestoreBusinessRepository> repository, rt::Clock& clock,
                        PendingBusinessChildMutation change) {
    // Named before they are awaited: this compiler destroys temporaries of a
    // co_await expression twice.
    if (change.isDelete) {
        // The limit is set for this one change, not for the whole queue, so a slow record does not
        // use up the time of the next.
        auto removal = rt::withTimeout(repository->deleteBusinessChild(change.businessId, change.field, change.value),
                                       ChildChangeSync::kCloudLimit, clock, QStringLiteral("delete a record"));
        co_await std::move(removal);
    } else {
        auto save = rt::withTimeout(repository->saveBusinessChild(change.businessId, change.field, change.value),
                                    ChildChangeSync::kCloudLimit, clock, QStringLiteral("save a record"));
        co_await std::move(save);
    }
}

// One queued change per record. The business id was taken when the change
// was made: a switch of business meanwhile must not file it under another one.
QList<PendingBusinessChildMutation> childMutations(const QString& businessId, const QString& field,
                                                   const rt::List& records, bool isDelete, const rt::DateTime& now) {
    // Index 0 is passed for every record, whatever its place in the list, and all records of one
    // call share the same creation time.
    QList<PendingBusinessChildMutation> mutations;
    for (const rt::Value& record : records) {
        PendingBusinessChildMutation mutation;
        mutation.businessId = businessId;
        mutation.field = field;
        mutation.value = record.asMap();
        mutation.childId = firestore_business_repository::normalizedBusinessChildId(field, mutation.value, 0);
        mutation.isDelete = isDelete;
        mutation.createdAt = now;
        mutations.append(std::move(mutation));
    }
    return mutations;
}

}  // namespace

ChildChangeSync::ChildChangeSync(SyncContext context) : _c(std::move(context)) {}

// The label is put into sentences, hence the singular lower-case words: a refused expense reads
// "This expense was rejected by the cloud", and a field outside the table reads "This record was
// rejected by the cloud".
QString ChildChangeSync::childFieldLabel(const QString& field) {
    static const QHash<QString, QString> labels = {
        {QStringLiteral("products"), QStringLiteral("product")},
        {QStringLiteral("suppliers"), QStringLiteral("supplier")},
        {QStringLiteral("purchaseOrders"), QStringLiteral("purchase order")},
        {QStringLiteral("stockCounts"), QStringLiteral("stock count")},
        {QStringLiteral("customers"), QStringLiteral("customer")},
        {QStringLiteral("expenses"), QStringLiteral("expense")},
        {QStringLiteral("ownerWithdrawals"), QStringLiteral("owner withdrawal")},
        {QStringLiteral("recentSales"), QStringLiteral("sale return")},
    };
    return labels.value(field, QStringLiteral("record"));
}

// The outbox gets this as its test for a lasting failure. An exception of another type gives
// false, and so does a cloud code outside the three, for instance "unavailable".
bool ChildChangeSync::isPermanentChildSyncFailure(const std::exception& error) {
    const auto* cloud = dynamic_cast<const rt::CloudException*>(&error);
    if (!cloud) return false;
    const QString& code = cloud->code();
    return code == QLatin1String("permission-denied") || code == QLatin1String("invalid-argument") ||
           code == QLatin1String("failed-precondition");
}

// The count is of changes and the labels are of kinds, so the two numbers may differ: three
// refused products and one expense give "4 changes (product, expense)".
QString ChildChangeSync::rejectedChangesText(int count, const QStringList& labels) {
    if (count == 1)
        return QStringLiteral("1 change (%1) could not be saved online: the cloud rejected it. Check this account's "
                              "permissions or contact the business owner.")
            .arg(labels.join(QStringLiteral(", ")));
    return QStringLiteral("%1 changes (%2) could not be saved online: the cloud rejected them. Check this account's "
                          "permissions or contact the business owner.")
        .arg(count)
        .arg(labels.join(QStringLiteral(", ")));
}

// The outcome starts as not saved and becomes saved only on the last step, so each early return
// reports a failure. Without a failureMessage the caller shows its default notice; only a refusal
// by the cloud sets one. The parameters are taken by value because the frame needs them after the
// caller has moved on.
QCoro::Task<ChildChangeSync::SaveOutcome> ChildChangeSync::persistDurableBusinessChildMutations(
    QString businessId, QString field, rt::List records, bool isDelete,
    std::function<QCoro::Task<bool>()> saveLocally) {
    const std::optional<QString> userId = _c.session.signedInUserId();
    if (!userId) co_return SaveOutcome{};
    // The token and the changes are taken before the first await, so the time and the records are
    // those of the moment of the call.
    const rt::LifetimeToken alive = _lifetime.token();
    const QList<PendingBusinessChildMutation> mutations =
        childMutations(businessId, field, records, isDelete, _c.clock.nowUtc());
    // However the save ends, its products are no longer in flight.
    struct InFlight {
        // The destructor runs on every way out of the coroutine, exceptions included. It may run
        // after the owner is gone, so it tests its own copy of the token before it follows self.
        ChildChangeSync* self;
        rt::LifetimeToken alive;
        QStringList childIds;
        QStringList keys;
        ~InFlight() {
            if (!alive) return;
            for (const QString& childId : childIds) self->_productMutationsInFlight.remove(childId);
            for (const QString& key : keys) {
                // Saves of one record can overlap, so the marks are counted: with two running, the
                // first to end leaves 1 and isSaving stays true, and the second brings it to 0 and
                // erases the entry.
                const auto found = self->_recordsInFlight.find(key);
                if (found != self->_recordsInFlight.end() && --*found <= 0) self->_recordsInFlight.erase(found);
            }
        }
    } inFlight{this, alive, {}, {}};
    // Marked before the first suspension, so isSaving answers true as soon as the caller has
    // control again. The marks last until the frame ends, thus through the replay as well.
    for (const PendingBusinessChildMutation& mutation : mutations) {
        ++_recordsInFlight[mutation.key()];
        inFlight.keys.append(mutation.key());
    }
    if (field == kProducts) {
        for (const PendingBusinessChildMutation& mutation : mutations) {
            _productMutationsInFlight.insert(mutation.childId, isDelete);
            inFlight.childIds.append(mutation.childId);
        }
    }

    SaveOutcome outcome;
    // Read before saveLocally runs, so the flag tells what was owed before this change;
    // _markCacheCleanAgain needs that earlier state.
    auto pendingFlagRead = _c.cache.pendingSync(*userId);
    const bool wasPending = co_await std::move(pendingFlagRead);
    if (!alive) co_return outcome;
    // When the device could not store the change, nothing is queued, so the cloud is not sent a
    // record that this device does not hold.
    if (!co_await saveLocally()) co_return outcome;
    if (!alive) co_return outcome;

    // These keys limit the later discarding to this save's own changes; refusals of other records
    // stay in the queue.
    QSet<QString> keys;
    for (const PendingBusinessChildMutation& mutation : mutations) {
        keys.insert(mutation.key());
        auto queueWrite = _c.childOutbox.enqueue(mutation);
        co_await std::move(queueWrite);
        if (!alive) co_return outcome;
    }
    // Comes after the whole loop: only once each change is in the queue may the cache stop being
    // marked as pending for them.
    auto cacheCleaning = _markCacheCleanAgain(*userId, wasPending);
    co_await std::move(cacheCleaning);
    if (!alive) co_return outcome;

    // Offline the replay would only wait out each entry's time limit.
    if (!_c.status.isOffline()) co_await syncPendingBusinessChildren();
    if (!alive) co_return outcome;
    auto discarding = _discardRefused(keys);
    const bool refused = co_await std::move(discarding);
    if (!alive) co_return outcome;
    if (refused) {
        outcome.failureMessage = QStringLiteral(
                                     "This %1 was rejected by the cloud and was not saved. Your account may not have "
                                     "permission for it.")
                                     .arg(childFieldLabel(field));
        // After the caller has put its previous record back.
        if (_c.queueBusinessPersist) {
            // The callback is copied, so the posted call needs neither this object nor its context
            // to reach it; the token then decides whether it still runs.
            auto queue = _c.queueBusinessPersist;
            QMetaObject::invokeMethod(QCoreApplication::instance(), [queue, alive] {
                if (alive) queue();
            }, Qt::QueuedConnection);
        }
    }
    // Runs after the discarding, so this save's own refusal is not counted in the banner, and
    // before the return below, so older refusals are shown whether or not this save was refused.
    auto rejectedShown = surfaceRejectedBusinessChildren();
    co_await std::move(rejectedShown);
    if (refused || !alive) co_return outcome;
    auto reporting = _reportQueueLeft();
    co_await std::move(reporting);
    if (!alive) co_return outcome;
    outcome.saved = true;
    co_return outcome;
}

QCoro::Task<> ChildChangeSync::_markCacheCleanAgain(QString userId, bool wasPending) {
    // The change now travels through the queue, not the core sync. The
    // cache stays marked pending while a core save or sync is owed; only
    // a cache that was clean before goes back to clean.
    const bool coreOwed = _c.status.counters().hasPendingLocalPersist || (_c.isPersisting && _c.isPersisting()) ||
                          (_c.coreSyncOwed && _c.coreSyncOwed());
    // The awaits before this call may have spanned a change of account, and then the cache is left
    // as it is. An unset callback counts as nothing owed.
    if (wasPending || coreOwed || _c.session.signedInUserId() != userId) co_return;
    // Only the clean flag changes, beside the file like any other change.
    auto cacheSave = saveWorkspacesToCache(_c.cache, _c.workspaces, userId, false);
    co_await std::move(cacheSave);
}

QCoro::Task<bool> ChildChangeSync::_discardRefused(QSet<QString> keys) {
    const rt::LifetimeToken alive = _lifetime.token();
    // Refusals are collected first and discarded afterwards, with the lifetime tested in between.
    // The false returned for a lost owner is no verdict: the caller tests its own token before it
    // uses the result.
    QList<PendingBusinessChildMutation> refused;
    for (const PendingBusinessChildMutation& failure : co_await _c.childOutbox.permanentFailures())
        if (keys.contains(failure.key())) refused.append(failure);
    if (!alive) co_return false;
    for (const PendingBusinessChildMutation& failure : refused) co_await _c.childOutbox.discard(failure);
    co_return !refused.isEmpty();
}

QCoro::Task<> ChildChangeSync::_reportQueueLeft() {
    const rt::LifetimeToken alive = _lifetime.token();
    auto queueRead = _c.childOutbox.load();
    const QList<PendingBusinessChildMutation> left = co_await std::move(queueRead);
    if (!alive) co_return;
    if (!left.isEmpty()) {
        // An issue already shown stays, such as the refusal text that
        // surfaceRejectedBusinessChildren has just set; this milder text only fills an empty
        // place.
        if (!_c.status.cloudSyncIssue()) _c.status.setCloudSyncIssue(kSavedOnDevice, true);
    } else {
        _c.status.setCloudSyncIssue(std::nullopt, false);
    }
}

QCoro::Task<> ChildChangeSync::syncPendingBusinessChildren() {
    const rt::LifetimeToken alive = _lifetime.token();
    // No ?: with a class temporary in a coroutine: this compiler destroys it twice.
    std::shared_ptr<FirestoreBusinessRepository> repository;
    // Without a repository the replay is skipped, but refusals already in the queue are still
    // reported below.
    if (_c.repository) repository = _c.repository();
    if (repository) {
        // Named, not temporaries of the co_await expression: the compiler
        // destroys closure temporaries there twice.
        rt::Clock* clock = &_c.clock;
        // The shared pointer is captured by copy, so the repository lives as long as the replay
        // needs it, even when the connection is given another one meanwhile.
        offline::BusinessChildOutbox::Apply apply = [repository, clock](PendingBusinessChildMutation change) {
            return replayOne(repository, *clock, std::move(change));
        };
        offline::BusinessChildOutbox::IsPermanent permanent = [](const std::exception& error) {
            return isPermanentChildSyncFailure(error);
        };
        auto replay = _c.childOutbox.synchronize(std::move(apply), std::move(permanent));
        co_await std::move(replay);
        if (!alive) co_return;
    }
    auto rejectedShown = surfaceRejectedBusinessChildren();
    co_await std::move(rejectedShown);
}

QCoro::Task<> ChildChangeSync::surfaceRejectedBusinessChildren() {
    const rt::LifetimeToken alive = _lifetime.token();
    auto failuresRead = _c.childOutbox.permanentFailures();
    const QList<PendingBusinessChildMutation> refused = co_await std::move(failuresRead);
    // With nothing refused the current issue is left untouched; clearing it is left to
    // _reportQueueLeft.
    if (!alive || refused.isEmpty()) co_return;
    QStringList labels;
    for (const PendingBusinessChildMutation& change : refused) {
        const QString label = childFieldLabel(change.field);
        if (!labels.contains(label)) labels.append(label);
    }
    _c.status.setCloudSyncIssue(rejectedChangesText(int(refused.size()), labels), true);
}

}  // namespace quorvel_app::firebase
