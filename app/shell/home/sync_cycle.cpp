#include "app/shell/home/sync_cycle.h"

#include "app/offline/business_child_outbox.h"
#include "app/offline/inventory_command_outbox.h"
#include "app/offline/sale_outbox.h"
#include "app/shell/home/sync_status.h"
#include "platform/runtime/async.h"
#include "platform/runtime/logger.h"

namespace stallwick_app {

SyncCycle::SyncCycle(Dependencies dependencies) : _d(std::move(dependencies)) {}

void SyncCycle::request() {
    if (_loggingOut) return;
    if (_running) {
        _again = true;
        return;
    }
    rt::startDetached(runLoop(), QStringLiteral("run the sync retry cycle"));
}

QCoro::Task<> SyncCycle::runAndWait() {
    request();
    Idle idle{*this};
    co_await idle;
}

void SyncCycle::finish() {
    _running = false;
    _d.status.setSyncing(false);
    // Resumed from the event loop, so a waiter never runs inside this frame.
    for (std::coroutine_handle<> waiter : std::exchange(_waiters, {})) rt::detail::resumeLater(waiter);
}

QCoro::Task<> SyncCycle::runLoop() {
    const ui_kit::LifetimeToken alive = _lifetime.token();
    _running = true;
    _d.status.setSyncing(true);
    do {
        _again = false;
        if (_loggingOut) break;
        if (cloudSteps && _d.cloudUsable && _d.cloudUsable()) {
            try {
                co_await cloudSteps();
            } catch (const std::exception& error) {
                rt::logFailure(QStringLiteral("send the waiting changes"), error);
            }
            if (!alive) co_return;
        }
        co_await refreshCounters();
        if (!alive) co_return;
    } while (_again && !_loggingOut);
    finish();
}

void SyncCycle::countSales(const QList<LocalSaleSubmission>& entries, int& pending, int& needsReview) {
    pending = 0;
    needsReview = 0;
    for (const LocalSaleSubmission& entry : entries) {
        if (entry.status == SaleSyncStatus::pending || entry.status == SaleSyncStatus::submitted) ++pending;
        if (entry.status == SaleSyncStatus::needsReview) ++needsReview;
    }
}

void SyncCycle::countCommands(const QList<LocalInventoryCommand>& entries, int& pending, int& needsReview) {
    pending = 0;
    needsReview = 0;
    for (const LocalInventoryCommand& entry : entries) {
        if (entry.status == InventoryCommandStatus::pending || entry.status == InventoryCommandStatus::submitted)
            ++pending;
        if (entry.status == InventoryCommandStatus::needsReview) ++needsReview;
    }
}

QCoro::Task<> SyncCycle::refreshCounters() {
    const ui_kit::LifetimeToken alive = _lifetime.token();
    SyncStatus::Counters counters = _d.status.counters();
    try {
        const QList<LocalSaleSubmission> sales = co_await _d.sales.load();
        if (!alive) co_return;
        countSales(sales, counters.pendingSales, counters.salesNeedingReview);
    } catch (const std::exception& error) {
        rt::logFailure(QStringLiteral("count the waiting sales"), error);
    }
    try {
        const QList<LocalInventoryCommand> commands = co_await _d.inventoryCommands.load();
        if (!alive) co_return;
        countCommands(commands, counters.pendingInventoryCommands, counters.inventoryCommandsNeedingReview);
    } catch (const std::exception& error) {
        rt::logFailure(QStringLiteral("count the waiting inventory changes"), error);
    }
    try {
        const QList<PendingBusinessChildMutation> children = co_await _d.childChanges.load();
        if (!alive) co_return;
        counters.pendingChildChanges = 0;
        counters.rejectedChildChanges = 0;
        for (const PendingBusinessChildMutation& change : children) {
            ++(change.permanentFailure ? counters.rejectedChildChanges : counters.pendingChildChanges);
        }
    } catch (const std::exception& error) {
        rt::logFailure(QStringLiteral("count the waiting record changes"), error);
    }
    _d.status.setCounters(counters);
}

}  // namespace stallwick_app
