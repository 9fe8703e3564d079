#pragma once

// Single-record changes made durable: the workspaces are saved on this device,
// the change is queued, and the queue is replayed to the cloud. A change the
// cloud refuses for good while it is being made is discarded and reported to
// the caller; one refused later stays queued and is reported in the banner.

#include "app/firebase/sync_context.h"
#include "app/offline/business_child_outbox.h"
#include "platform/runtime/lifetime.h"
#include "platform/runtime/value.h"

#include <QCoroTask>
#include <QHash>
#include <QSet>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>

namespace quorvel_app::firebase {

class ChildChangeSync {
public:
    static constexpr std::chrono::seconds kCloudLimit{20};
    static inline const QString kSavedOnDevice =
        QStringLiteral("Changes are saved on this device and will sync automatically.");

    struct SaveOutcome {
        bool saved = false;
        // The text of the failure notice; none for the default one.
        std::optional<QString> failureMessage;
    };

    explicit ChildChangeSync(SyncContext context);

    // Saves records of one list of business `businessId` durably (one record,
    // or a catalogue edit of many products): `saveLocally` writes every
    // workspace to this device once, then one change per record is queued and
    // the queue replayed.
    QCoro::Task<SaveOutcome> persistDurableBusinessChildMutations(QString businessId, QString field, rt::List records,
                                                                  bool isDelete,
                                                                  std::function<QCoro::Task<bool>()> saveLocally);
    // Replays the whole queue (nothing without a cloud repository), then
    // reports the changes refused for good.
    QCoro::Task<> syncPendingBusinessChildren();
    QCoro::Task<> surfaceRejectedBusinessChildren();

    // Product child id -> deletion, of the durable product saves running now.
    const QHash<QString, bool>& productMutationsInFlight() const { return _productMutationsInFlight; }
    // Whether a durable save of the record "<business id>/<field>/<child id>"
    // runs now: from the call until its change is queued (or given up), the
    // record is this device's although the queue does not hold it yet.
    bool isSaving(const QString& key) const { return _recordsInFlight.contains(key); }

    // "product", "expense", ...; "record" for a list without a label.
    static QString childFieldLabel(const QString& field);
    // Only a cloud refusal that retrying cannot cure.
    static bool isPermanentChildSyncFailure(const std::exception& error);
    // The banner text for `labels` (distinct, in order) of `count` refused changes.
    static QString rejectedChangesText(int count, const QStringList& labels);

private:
    // A durable save's steps after its changes are queued: the cache marked
    // clean again when it was clean before and nothing else is owed; the
    // changes of `keys` the cloud refused for good dropped from the queue
    // (true when there were any); the sync issue set from what the queue holds.
    QCoro::Task<> _markCacheCleanAgain(QString userId, bool wasPending);
    QCoro::Task<bool> _discardRefused(QSet<QString> keys);
    QCoro::Task<> _reportQueueLeft();

    SyncContext _c;
    QHash<QString, bool> _productMutationsInFlight;
    // Record key -> how many durable saves of it run now.
    QHash<QString, int> _recordsInFlight;
    rt::Lifetime _lifetime;
};

}  // namespace quorvel_app::firebase
