#pragma once

#include "app/offline/outbox_counts.h"
#include "platform/runtime/value.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

namespace quorvel_app::offline {
class BusinessChildOutbox;
class InventoryCommandOutbox;
class SaleOutbox;
}  // namespace quorvel_app::offline

namespace quorvel_app {

// The one set of counters of work that has not reached the cloud, and the
// connection state. The top bar, the banners, the notifications and logout
// all read these. The queue counts and the sale id sets follow the outboxes'
// own counts (followQueues); the sync code writes the rest.
class SyncStatus : public QObject {
    Q_OBJECT
public:
    struct Counters {
        int pendingSales = 0;                // queued sales not yet confirmed
        int salesNeedingReview = 0;          // sales the cloud refused
        int pendingInventoryCommands = 0;    // stock changes not yet confirmed
        int inventoryCommandsNeedingReview = 0;  // stock changes the cloud refused
        int pendingChildChanges = 0;         // single records waiting to sync
        int rejectedChildChanges = 0;        // single records the cloud refused for good, or kept for review
        bool hasPendingLocalPersist = false; // a whole-workspace save is owed to the cloud
        int childChangesKeptForReview = 0;   // record changes read back from damage, not sent until checked
        // The damaged entries the queues' damage notices tell of that no count of their
        // button shows (queue_damage::uncountedEntries): lost ones, and kept
        // ones that left the counts. The sale button counts sales waiting or
        // needing review and record changes kept for review; the inventory
        // button, stock changes needing review.
        int saleQueueDamageUncounted = 0;
        int inventoryQueueDamageUncounted = 0;

        friend bool operator==(const Counters&, const Counters&) = default;
    };

    explicit SyncStatus(QObject* parent = nullptr);

    const Counters& counters() const { return _counters; }
    bool isOffline() const { return _offline; }
    // The cloud-sync banner's text; none hides the banner.
    const std::optional<QString>& cloudSyncIssue() const { return _cloudSyncIssue; }
    bool cloudSyncIssueHasPendingChanges() const { return _issueHasPendingChanges; }
    // A retry cycle is running.
    bool isSyncing() const { return _syncing; }
    // The product codes that the business's waiting stock changes name (lower-cased).
    QSet<QString> pendingInventoryProductCodes(const QString& businessId) const {
        return _inventoryQueue.waitingTagsOf(businessId);
    }
    // Whether any queue holds an entry the cloud has not confirmed (refused ones too).
    bool queuesHoldUnconfirmedWork() const;
    // Sale ids of queued sales not yet confirmed, and of those needing review.
    const QSet<QString>& unconfirmedSaleIds() const { return _unconfirmedSaleIds; }
    const QSet<QString>& needsReviewSaleIds() const { return _needsReviewSaleIds; }
    // Of those, the sales read back from a damaged queue record: the cloud
    // has not refused them, it has not seen them.
    const QSet<QString>& keptForReviewSaleIds() const { return _keptSaleIds; }
    // The sharing identities of the sales in the latest live sales snapshot.
    const QSet<QString>& sharedSaleIdentities() const { return _sharedSaleIdentities; }
    // Today's cloud summary of a business; null when none is known.
    const rt::Map* dailySummary(const QString& businessId) const;

    // From now on the queue counters and the sale id sets are the outboxes'
    // counts, updated whenever one of them says its counts changed. The
    // outboxes must outlive this status, or be followed no longer.
    void followQueues(const offline::SaleOutbox& sales, const offline::InventoryCommandOutbox& commands,
                      const offline::BusinessChildOutbox& children);

    void setCounters(const Counters& counters);
    void setOffline(bool offline);
    void setCloudSyncIssue(std::optional<QString> issue, bool hasPendingChanges);
    // The sync code's way to set the issue: a text without pending changes
    // never hides an issue about changes still waiting.
    void reportCloudSyncIssue(const QString& issue, bool hasPendingChanges);
    void clearCloudSyncIssue() { setCloudSyncIssue(std::nullopt, false); }
    void setSyncing(bool syncing);
    void setSharedSaleIdentities(QSet<QString> identities);
    void setDailySummary(const QString& businessId, std::optional<rt::Map> summary);

signals:
    void countersChanged();
    void connectivityChanged(bool offline);
    void cloudSyncIssueChanged();
    void syncingChanged(bool syncing);
    // The sale id sets or the shared sale identities changed.
    void saleSyncSetsChanged();
    void dailySummaryChanged(const QString& businessId);

private:
    void setSaleIds(QSet<QString> unconfirmed, QSet<QString> needsReview, QSet<QString> kept);

    Counters _counters;
    bool _offline = false;
    std::optional<QString> _cloudSyncIssue;
    bool _issueHasPendingChanges = false;
    bool _syncing = false;
    offline::OutboxCounts _inventoryQueue;
    QSet<QString> _unconfirmedSaleIds;
    QSet<QString> _needsReviewSaleIds;
    QSet<QString> _keptSaleIds;
    QSet<QString> _sharedSaleIdentities;
    QHash<QString, rt::Map> _dailySummaryByBusiness;
};

}  // namespace quorvel_app
