/*
 * Gathers the state of the offline queues and the cloud connection and signals when it changes.
 * followQueues() connects to the sale, inventory and child-change queues; their signals run small
 * functions that copy the current counts into one Counters value. The setters compare first and
 * emit only on a real difference, so they may be called again with the same values.
 */
#include "app/state/sync_status.h"

#include "app/offline/business_child_outbox.h"
#include "app/offline/inventory_command_outbox.h"
#include "app/offline/sale_outbox.h"

namespace quorvel_app {

using offline::OutboxCounts;
using offline::OutboxCountsSignal;

SyncStatus::SyncStatus(QObject* parent) : QObject(parent) {}

// True for waiting and for refused entries alike. Damage counts and childChangesKeptForReview do
// not make it true by themselves.
bool SyncStatus::queuesHoldUnconfirmedWork() const {
    return _counters.pendingSales > 0 || _counters.salesNeedingReview > 0 || _counters.pendingInventoryCommands > 0 ||
           _counters.inventoryCommandsNeedingReview > 0 || _counters.pendingChildChanges > 0 ||
           _counters.rejectedChildChanges > 0;
}

// The connected functions hold the queues by reference, so the queues must outlive these
// connections.
void SyncStatus::followQueues(const offline::SaleOutbox& sales, const offline::InventoryCommandOutbox& commands,
                              const offline::BusinessChildOutbox& children) {
    // What the notices add to the buttons depends on the queues' counts too:
    // worked out again whenever either changes.
    const auto withNotices = [&sales, &commands, &children](Counters next) {
        using offline::queue_damage::uncountedEntries;
        // Sales and child changes share one damage figure, so this sum needs both queues,
        // whichever of them has just changed.
        next.saleQueueDamageUncounted = uncountedEntries(sales.damageNotices(), sales.counts().unconfirmedIds) +
                                        uncountedEntries(children.damageNotices(), children.counts().keptIds);
        next.inventoryQueueDamageUncounted =
            uncountedEntries(commands.damageNotices(), commands.counts().refusedIds);
        return next;
    };
    const auto takeSales = [this, &sales, withNotices] {
        const OutboxCounts& counts = sales.counts();
        // Starts from the present counters, so the figures of the other queues are kept.
        Counters next = _counters;
        next.pendingSales = counts.waiting;
        next.salesNeedingReview = counts.refused;
        setCounters(withNotices(next));
        setSaleIds(counts.unconfirmedIds, counts.refusedIds, counts.keptIds);
    };
    const auto takeCommands = [this, &commands, withNotices] {
        const OutboxCounts& counts = commands.counts();
        // Compared before _inventoryQueue is overwritten. If one command leaves the queue as
        // another enters, waiting stays at 1 and the counters are equal, yet the tags differ;
        // countersChanged is then emitted by hand. The else keeps it to one signal per update.
        const bool codesChanged = counts.waitingTags != _inventoryQueue.waitingTags;
        _inventoryQueue = counts;
        Counters next = _counters;
        next.pendingInventoryCommands = counts.waiting;
        next.inventoryCommandsNeedingReview = counts.refused;
        next = withNotices(next);
        if (next != _counters)
            setCounters(next);
        else if (codesChanged)
            emit countersChanged();
    };
    const auto takeChildren = [this, &children, withNotices] {
        const OutboxCounts& counts = children.counts();
        Counters next = _counters;
        next.pendingChildChanges = counts.waiting;
        next.rejectedChildChanges = counts.refused;
        next.childChangesKeptForReview = int(counts.keptIds.size());
        setCounters(withNotices(next));
    };
    const auto takeNotices = [this, withNotices] { setCounters(withNotices(_counters)); };
    connect(&sales.countsSignal(), &OutboxCountsSignal::changed, this, takeSales);
    connect(&commands.countsSignal(), &OutboxCountsSignal::changed, this, takeCommands);
    connect(&children.countsSignal(), &OutboxCountsSignal::changed, this, takeChildren);
    for (const offline::QueueLossSignal* loss : {&sales.lossSignal(), &commands.lossSignal(), &children.lossSignal()})
        connect(loss, &offline::QueueLossSignal::noticesChanged, this, takeNotices);
    // The signals report only later changes, so the present state is taken over once by hand.
    takeSales();
    takeCommands();
    takeChildren();
    takeNotices();
}

void SyncStatus::setCounters(const Counters& counters) {
    if (_counters == counters) return;
    _counters = counters;
    emit countersChanged();
}

void SyncStatus::setOffline(bool offline) {
    if (_offline == offline) return;
    _offline = offline;
    emit connectivityChanged(offline);
}

void SyncStatus::setCloudSyncIssue(std::optional<QString> issue, bool hasPendingChanges) {
    if (_cloudSyncIssue == issue && _issueHasPendingChanges == hasPendingChanges) return;
    _cloudSyncIssue = std::move(issue);
    _issueHasPendingChanges = hasPendingChanges;
    emit cloudSyncIssueChanged();
}

void SyncStatus::reportCloudSyncIssue(const QString& issue, bool hasPendingChanges) {
    // An issue with pending changes is not replaced by one without them. setCloudSyncIssue() skips
    // this rule and can also clear the issue.
    if (!hasPendingChanges && _cloudSyncIssue && _issueHasPendingChanges) return;
    setCloudSyncIssue(issue, hasPendingChanges);
}

void SyncStatus::setSyncing(bool syncing) {
    if (_syncing == syncing) return;
    _syncing = syncing;
    emit syncingChanged(syncing);
}

// The pointer leads into the hash, so it must not be kept across a call to setDailySummary(). Null
// means no summary is stored for that business.
const rt::Map* SyncStatus::dailySummary(const QString& businessId) const {
    const auto found = _dailySummaryByBusiness.constFind(businessId);
    return found == _dailySummaryByBusiness.cend() ? nullptr : &*found;
}

// All three sets are stored before the one signal, so listeners do not see a mix of old and new.
void SyncStatus::setSaleIds(QSet<QString> unconfirmed, QSet<QString> needsReview, QSet<QString> kept) {
    if (_unconfirmedSaleIds == unconfirmed && _needsReviewSaleIds == needsReview && _keptSaleIds == kept) return;
    _unconfirmedSaleIds = std::move(unconfirmed);
    _needsReviewSaleIds = std::move(needsReview);
    _keptSaleIds = std::move(kept);
    emit saleSyncSetsChanged();
}

void SyncStatus::setSharedSaleIdentities(QSet<QString> identities) {
    if (_sharedSaleIdentities == identities) return;
    _sharedSaleIdentities = std::move(identities);
    emit saleSyncSetsChanged();
}

void SyncStatus::setDailySummary(const QString& businessId, std::optional<rt::Map> summary) {
    const rt::Map* present = dailySummary(businessId);
    // Nothing to do if the same summary is already stored, or if none is given and none is stored.
    // No summary for a stored business removes its entry.
    if (summary ? (present && *present == *summary) : !present) return;
    if (summary)
        _dailySummaryByBusiness.insert(businessId, std::move(*summary));
    else
        _dailySummaryByBusiness.remove(businessId);
    emit dailySummaryChanged(businessId);
}

}  // namespace quorvel_app
