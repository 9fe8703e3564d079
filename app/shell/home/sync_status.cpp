/*
 * Holds sync state in plain members and announces changes to it by Qt signals. Setters such as
 * setCounters() return early when the value is unchanged, so repeated reports do not wake
 * listeners. The note methods add to the stored sets and pass their counts through setCounters().
 * Values are stored before the signal goes out, so a directly connected slot reads the new state.
 */
#include "app/shell/home/sync_status.h"

namespace stallwick_app {

SyncStatus::SyncStatus(QObject* parent) : QObject(parent) {}

// Looks at the counters alone; the sets of sale ids and product codes do not count as unsent work
// by themselves.
bool SyncStatus::hasUnsentWork() const {
    return _counters.pendingSales > 0 || _counters.pendingInventoryCommands > 0 ||
           _counters.pendingChildChanges > 0 || _counters.hasPendingLocalPersist;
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
    // An issue with pending changes is not displaced by one without: after ("A", true), a report
    // of ("B", false) is dropped, while ("B", true) replaces it. setCloudSyncIssue() skips this
    // rule and can clear the issue with nullopt.
    if (!hasPendingChanges && _cloudSyncIssue && _issueHasPendingChanges) return;
    setCloudSyncIssue(issue, hasPendingChanges);
}

void SyncStatus::setSyncing(bool syncing) {
    if (_syncing == syncing) return;
    _syncing = syncing;
    emit syncingChanged(syncing);
}

void SyncStatus::notePendingInventoryCommand(const QSet<QString>& productCodes) {
    // Merged before the counter rises, so listeners of countersChanged already find the new codes.
    _pendingInventoryProductCodes.unite(productCodes);
    Counters next = _counters;
    ++next.pendingInventoryCommands;
    setCounters(next);
}

void SyncStatus::setPendingInventoryProductCodes(QSet<QString> codes) {
    _pendingInventoryProductCodes = std::move(codes);
    emit countersChanged();
}

// The pointer leads into the stored map, so use it before the next setDailySummary() and do not
// keep it.
const rt::Map* SyncStatus::dailySummary(const QString& businessId) const {
    const auto found = _dailySummaryByBusiness.constFind(businessId);
    return found == _dailySummaryByBusiness.cend() ? nullptr : &*found;
}

void SyncStatus::setSaleIds(QSet<QString> unconfirmed, QSet<QString> needsReview) {
    if (_unconfirmedSaleIds == unconfirmed && _needsReviewSaleIds == needsReview) return;
    _unconfirmedSaleIds = std::move(unconfirmed);
    _needsReviewSaleIds = std::move(needsReview);
    emit saleSyncSetsChanged();
}

void SyncStatus::noteUnconfirmedSales(const QSet<QString>& saleIds, int count) {
    _unconfirmedSaleIds.unite(saleIds);
    Counters next = _counters;
    // The count is added as given, not derived from the ids, so ids already in the set do not
    // lower it.
    next.pendingSales += count;
    setCounters(next);
    emit saleSyncSetsChanged();
}

void SyncStatus::setSharedSaleIdentities(QSet<QString> identities) {
    if (_sharedSaleIdentities == identities) return;
    _sharedSaleIdentities = std::move(identities);
    emit saleSyncSetsChanged();
}

void SyncStatus::setDailySummary(const QString& businessId, std::optional<rt::Map> summary) {
    const rt::Map* present = dailySummary(businessId);
    // A missing summary means removal, which changes nothing when no entry is present.
    if (summary ? (present && *present == *summary) : !present) return;
    if (summary)
        _dailySummaryByBusiness.insert(businessId, std::move(*summary));
    else
        _dailySummaryByBusiness.remove(businessId);
    emit dailySummaryChanged(businessId);
}

}  // namespace stallwick_app
