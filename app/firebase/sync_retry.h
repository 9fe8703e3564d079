#pragma once

// The retry cycle's cloud steps: the one place that drives every durable
// queue towards the cloud and reconciles stock changes the cloud refused.
// SyncCycle runs these steps one cycle at a time. What the cloud's answers
// change in the workspace is AnswerMerge's, whoever found them. The counters
// the top bar shows are the queues' own (SyncStatus::followQueues).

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
    // The cloud's copy of the purchase order or transfer a stock change
    // stands for, in place of this device's (unless a change of it waits to
    // be sent). False when it could not be read.
    QCoro::Task<bool> takeRelatedRecord(offline::LocalInventoryCommand command);
    // Each refused stock change not reconciled yet, in queue order.
    QCoro::Task<> reconcileRefusedCommands();
    QCoro::Task<> refreshTodaySummary();
    QCoro::Task<bool> hasDurablePendingCloudChanges();

private:
    // The cycle's steps: the child changes, sales and stock commands sent;
    // the refused commands reconciled; the sync issue cleared once nothing
    // is owed and the cloud answers; a failure reported when the pending
    // changes are known.
    QCoro::Task<> _sendQueues();
    QCoro::Task<> _settleSyncIssue(QString userId);
    void _reportSyncFailure(std::exception_ptr failure);
    bool corePending() const;

    SyncContext _c;
    ChildChangeSync& _children;
    CloudCoreSync* _coreSync;
    QSet<QString> _reconciledInventoryCommandIds;
    rt::Lifetime _lifetime;
};

}  // namespace quorvel_app::firebase
