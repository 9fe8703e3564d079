#pragma once

// The retry cycle's cloud steps: the one place that drives every durable
// queue towards the cloud, reconciles stock changes the cloud refused,
// reloads the active workspace once queued work was confirmed and refreshes
// today's summary. SyncCycle runs these steps one cycle at a time. The
// counters the top bar shows are the queues' own (SyncStatus::followQueues).

#include "app/firebase/child_change_sync.h"
#include "app/firebase/sync_context.h"
#include "app/offline/inventory_command_outbox.h"
#include "app/offline/sale_outbox.h"
#include "platform/runtime/lifetime.h"

#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>

namespace quorvel_app::firebase {

class CloudCoreSync;

class SyncRetry {
public:
    static constexpr std::chrono::seconds kCloudLimit{20};
    static inline const QString kCloudDiffers = QStringLiteral(
        "Cloud data still differs from this device. Local data remains protected; review the other terminal before "
        "retrying.");

    // A cycle settles the core sync's conflict first when `coreSync` is
    // paused by one; without a core sync (tests of the queues) it does not.
    SyncRetry(SyncContext context, ChildChangeSync& children, CloudCoreSync* coreSync = nullptr);

    // One cycle's cloud steps; nothing without a user, a cloud, or while a
    // workspace loads or a local save runs. Failures become the sync issue.
    QCoro::Task<> retryPendingWorkspaceSync();

    // Has each queue of the bound user read (once: an outbox keeps what it
    // read), so that the counts the status follows are the user's. A queue
    // that cannot be read is logged and keeps its counts.
    QCoro::Task<> readQueues();
    // The stock changes the cloud refused, as the queue holds them.
    QCoro::Task<QList<offline::LocalInventoryCommand>> refusedInventoryCommands();
    QCoro::Task<> reconcileRejectedInventoryCommand(offline::LocalInventoryCommand command);
    QCoro::Task<> refreshTodaySummary();
    QCoro::Task<bool> hasDurablePendingCloudChanges();

    // A workspace load starts afresh.
    void resetBookkeeping() {
        _reloadedNeedsReviewSaleIds.clear();
        _answeredBetweenCycles = false;
    }
    // The cloud answered on queued work between cycles (a listen heard it):
    // the next cycle reloads the active workspace as if it had heard it itself.
    void noteAnsweredBetweenCycles() { _answeredBetweenCycles = true; }

private:
    // The cycle's steps: the child changes, sales and stock commands sent
    // (true when a sale was confirmed or a command changed); the refused
    // commands reconciled; the active workspace reloaded after such changes;
    // the sync issue cleared once nothing is owed and the cloud answers; a
    // failure reported when the pending changes are known.
    QCoro::Task<bool> _sendQueues();
    QCoro::Task<> _reconcileRefusedCommands();
    QCoro::Task<> _reloadAfterCloudChanges(bool queuesChanged);
    QCoro::Task<> _settleSyncIssue(QString userId);
    void _reportSyncFailure(std::exception_ptr failure);
    // The active workspace again from the cloud, with queued changes laid over.
    QCoro::Task<> reloadActiveWorkspace(QSet<QString> newReviewSales);
    bool corePending() const;

    SyncContext _c;
    ChildChangeSync& _children;
    CloudCoreSync* _coreSync;
    QSet<QString> _reconciledInventoryCommandIds;
    QSet<QString> _reloadedNeedsReviewSaleIds;
    bool _answeredBetweenCycles = false;
    rt::Lifetime _lifetime;
};

}  // namespace quorvel_app::firebase
