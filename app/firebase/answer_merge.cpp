/*
 * Brings the cloud's answers on submitted sales and stock changes into the workspace. Each change
 * of either outbox's counts makes follow() compare a fresh snapshot with the last one and collect
 * what no longer waits. takeAnswers() then empties those collections in rounds: related records,
 * refused commands, the active business's stock, the sales' audit entries, today's summary, and a
 * save. The _taking flag keeps one such loop running at a time, and answers collected meanwhile go
 * into its next round. Each wait is followed by a lifetime check before members are used again.
 */
#include "app/firebase/answer_merge.h"

#include "app/firebase/firestore_business_repository.h"
#include "app/firebase/heard_changes_save.h"
#include "app/firebase/shared_listeners.h"
#include "app/firebase/sync_retry.h"
#include "app/offline/inventory_command_outbox.h"
#include "app/offline/sale_outbox.h"
#include "app/offline/workspace_cache.h"
#include "app/state/session_state.h"
#include "app/state/sync_status.h"
#include "app/state/workspaces_state.h"
#include "platform/runtime/async.h"
#include "platform/runtime/logger.h"


namespace quorvel_app::firebase {

namespace {

// Brings product codes from receipts, cloud rows and audit entries to one form for comparison: "
// Ab-1 " becomes "ab-1".
QString codeKey(const QString& code) { return code.trimmed().toLower(); }

// takeHistory() appends the receipt's reference and compares the result exactly with an audit
// entry's reason, so the wording and the trailing space must match what the audit log holds.
const QString kSaleReason = QStringLiteral("Completed sale ");

}  // namespace

// The first snapshot is taken before the signals are connected, so the first change is compared
// with the real starting state and not with an empty one.
AnswerMerge::AnswerMerge(SyncContext context, SharedListeners& listeners, SyncRetry& retry, QObject* parent)
    : QObject(parent), _c(std::move(context)), _listeners(listeners), _retry(retry) {
    _seen = look();
    connect(&_c.saleOutbox.countsSignal(), &offline::OutboxCountsSignal::changed, this, [this] { follow(); });
    connect(&_c.inventoryOutbox.countsSignal(), &offline::OutboxCountsSignal::changed, this, [this] { follow(); });
}

// Drops what was collected and takes the present queues as the new baseline, so nothing before
// this call counts as answered later. _taking stays as it is: a running round finishes with what
// it already took, then finds the collections empty and clears the flag itself.
void AnswerMerge::forget() {
    _codes.clear();
    _sales.clear();
    _confirmedCommands.clear();
    _refused = false;
    _seen = look();
}

// An entry waits while it is unconfirmed and not refused: with a, b and c unconfirmed and b
// refused, a and c wait. A refused entry can thus leave the waiting set while it is still
// unconfirmed, which is how follow() tells the two answers apart.
AnswerMerge::Seen AnswerMerge::look() const {
    Seen seen;
    seen.user = _c.saleOutbox.userId();
    const offline::OutboxCounts& sales = _c.saleOutbox.counts();
    seen.waitingSales = sales.unconfirmedIds;
    seen.waitingSales.subtract(sales.refusedIds);
    const offline::OutboxCounts& commands = _c.inventoryOutbox.counts();
    seen.waitingCommands = commands.unconfirmedIds;
    seen.waitingCommands.subtract(commands.refusedIds);
    seen.refusedCommands = commands.refusedIds;
    for (auto it = commands.waitingTags.cbegin(); it != commands.waitingTags.cend(); ++it)
        seen.commandCodes.insert(it.key(), commands.waitingTagsOf(it.key()));
    return seen;
}

// Works by difference: if s1 and s2 waited before and only s2 waits now, s1 was answered. The new
// snapshot replaces the old one on every path, so no difference is counted twice.
void AnswerMerge::follow() {
    Seen now = look();
    // Another user's queues, or none: nothing of them was answered here.
    if (now.user != _seen.user || now.user != _c.inventoryOutbox.userId()) {
        // Also covers the moment in a user change when one queue has switched and the other has
        // not. The snapshot becomes the baseline and nothing is noted.
        _seen = std::move(now);
        return;
    }
    bool noted = false;
    // Sales that no longer wait were answered: confirmed, or refused.
    QSet<QString> answered = _seen.waitingSales;
    answered.subtract(now.waitingSales);
    const QSet<QString>& unconfirmed = _c.saleOutbox.counts().unconfirmedIds;
    const QSet<QString>& kept = _c.saleOutbox.counts().keptIds;
    for (const QString& saleId : std::as_const(answered)) {
        if (kept.contains(saleId)) continue;  // read back from damage: not answered
        for (const BusinessWorkspace& business : _c.workspaces.businesses()) {
            const SaleRecord* sale = business.saleWithId(saleId);
            if (!sale) continue;
            // The sale no longer waits, so if its id is still among the unconfirmed it was
            // refused; otherwise it was confirmed.
            AnsweredSale taken{.businessId = business.id, .saleId = saleId, .reference = {},
                               .timestamp = sale->timestamp, .codes = {}, .confirmed = !unconfirmed.contains(saleId)};
            if (sale->receipt) {
                taken.reference = sale->receipt->reference;
                for (const ReceiptItem& item : sale->receipt->items) {
                    const QString code = codeKey(item.productCode);
                    // Each code is kept once: receipt lines "A1", "a1 " and "B2" give a1 and b2.
                    // takeHistory() passes the length of this list when it reads the sale's
                    // movements.
                    if (!code.isEmpty() && !taken.codes.contains(code)) taken.codes.append(code);
                }
            }
            // The lookup creates the business's entry even when the sale has no codes. That entry
            // alone makes takeAnswers() run a round, so today's summary is refreshed for such a
            // sale too.
            QSet<QString>& codes = _codes[business.id];
            for (const QString& code : std::as_const(taken.codes)) codes.insert(code);
            if (!taken.codes.isEmpty()) _sales.append(std::move(taken));
            noted = true;
            break;
        }
    }
    // The codes stock changes no longer hold back were answered on.
    for (auto it = _seen.commandCodes.cbegin(); it != _seen.commandCodes.cend(); ++it) {
        // If a and b were held back and now only b is, a is freed. A business that has no codes
        // left yields an empty set here, which frees all it had.
        QSet<QString> freed = it.value();
        freed.subtract(now.commandCodes.value(it.key()));
        if (freed.isEmpty()) continue;
        _codes[it.key()].unite(freed);
        noted = true;
    }
    // Stock changes confirmed: their order or transfer is the cloud's now.
    QSet<QString> confirmed = _seen.waitingCommands;
    confirmed.subtract(now.waitingCommands);
    // Refused commands have left the waiting set as well but are still unconfirmed, so this second
    // subtraction leaves only the confirmed candidates.
    confirmed.subtract(_c.inventoryOutbox.counts().unconfirmedIds);
    if (!confirmed.isEmpty()) {
        _confirmedCommands.unite(confirmed);
        noted = true;
    }
    // Only refusals new since the last snapshot count. A flag is enough, because the reconciling
    // call takes no ids.
    QSet<QString> refused = now.refusedCommands;
    refused.subtract(_seen.refusedCommands);
    if (!refused.isEmpty()) {
        _refused = true;
        noted = true;
    }
    _seen = std::move(now);
    // When a round is already running, the collections filled above are picked up by its loop, so
    // no second one is started.
    if (!noted || _taking) return;
    // Set before the call because a QCoro task runs at once up to its first suspension; a loop
    // that finished there would already have cleared the flag.
    _taking = true;
    rt::startDetached(takeAnswers(), QStringLiteral("take the cloud's answers into the workspace"));
}

// The steps run in order within one round. An exception skips the round's remaining steps and is
// logged, and the loop then goes on with whatever was collected meanwhile.
QCoro::Task<> AnswerMerge::takeAnswers() {
    const rt::LifetimeToken alive = _lifetime.token();
    // Answers heard while a round runs go together in the next.
    while (!_codes.isEmpty() || !_sales.isEmpty() || !_confirmedCommands.isEmpty() || _refused) {
        // The collections are emptied before the first wait, so follow() can fill them again
        // without mixing new answers into this round.
        const QHash<QString, QSet<QString>> codes = std::exchange(_codes, {});
        const QList<AnsweredSale> sales = std::exchange(_sales, {});
        const QSet<QString> confirmed = std::exchange(_confirmedCommands, {});
        const bool refused = std::exchange(_refused, false);
        // Without the cloud this round's answers are let go, and taken() is not emitted for them.
        if (!_c.canUseCloud || !_c.canUseCloud() || _c.status.isOffline()) continue;
        try {
            if (!confirmed.isEmpty()) {
                auto records = takeRecords(confirmed);
                co_await std::move(records);
                if (!alive) co_return;
            }
            if (refused) {
                auto reconciling = _retry.reconcileRefusedCommands();
                co_await std::move(reconciling);
                if (!alive) co_return;
            }
            // Only the active business's stock is followed; another one's
            // is read with it when it becomes active.
            const QString active = _c.workspaces.activeBusinessId();
            // The active business is looked up after the waits above, so a switch made during them
            // is respected.
            if (codes.contains(active)) {
                auto taking = takeStock(active, codes.value(active));
                co_await std::move(taking);
                if (!alive) co_return;
            }
            auto history = takeHistory(sales);
            co_await std::move(history);
            if (!alive) co_return;
            auto summary = _retry.refreshTodaySummary();
            co_await std::move(summary);
            if (!alive) co_return;
            auto saving = saveHeardChanges(_c, [alive] { return bool(alive); },
                                           QStringLiteral("cache the cloud's answers"));
            co_await std::move(saving);
            if (!alive) co_return;
        } catch (const std::exception& error) {
            rt::logFailure(QStringLiteral("take the cloud's answers into the workspace"), error);
            // The exception may come out of a wait during which this object was destroyed, so the
            // token is checked before the signal and the loop condition use it.
            if (!alive) co_return;
        }
        emit taken();
    }
    // No wait lies between the loop's last check and this line, so follow() cannot slip in an
    // answer that no round would take.
    _taking = false;
}

// Reads the queue's entries and takes the related record of each wanted command, one after
// another.
QCoro::Task<> AnswerMerge::takeRecords(QSet<QString> commandIds) {
    const rt::LifetimeToken alive = _lifetime.token();
    auto reading = _c.inventoryOutbox.entries();
    const QList<offline::LocalInventoryCommand> commands = co_await std::move(reading);
    if (!alive) co_return;
    for (const offline::LocalInventoryCommand& command : commands) {
        // Leaving the waiting set is not proof enough; the entry itself must say confirmed. An id
        // that the queue no longer lists is passed over.
        if (!commandIds.contains(command.commandId) || command.status != InventoryCommandStatus::confirmed) continue;
        auto taking = _retry.takeRelatedRecord(command);
        co_await std::move(taking);
        if (!alive) co_return;
    }
}

// Reads the given products from the cloud and hands their stock to the listeners. The business
// pointer is used only before the read, since the workspace may change while it runs.
QCoro::Task<> AnswerMerge::takeStock(QString businessId, QSet<QString> codes) {
    const rt::LifetimeToken alive = _lifetime.token();
    std::shared_ptr<FirestoreBusinessRepository> repository;
    if (_c.repository) repository = _c.repository();
    const BusinessWorkspace* business = _c.workspaces.businessById(businessId);
    if (!repository || !business) co_return;
    // Protected codes are neither read nor reported as gone, so this path leaves their stock
    // alone.
    codes.subtract(_listeners.protectedProductCodes());
    QStringList productIds;
    for (const QString& code : std::as_const(codes)) {
        if (const Product* product = business->productWithCode(code)) {
            const QString id =
                firestore_business_repository::normalizedBusinessChildId(QStringLiteral("products"), product->toMap(), 0);
            productIds.append(id);
        }
    }
    if (productIds.isEmpty()) co_return;
    auto reading = rt::withTimeout(repository->loadProducts(businessId, productIds), SyncRetry::kCloudLimit, _c.clock,
                                   QStringLiteral("read the answered products"));
    const ProductRows documents = co_await std::move(reading);
    if (!alive) co_return;
    // What the cloud no longer holds (another till deleted it) goes here too.
    QSet<QString> gone(codes);
    // Starts from all codes asked for and strikes out those that came back: with a1 and b2 asked
    // for and a row for a1 only, b2 is gone. A row without a text code strikes out nothing.
    for (const rt::Value& row : documents.rows) {
        const rt::Map* map = row.ifMap();
        const QString* code = map ? map->value(QStringLiteral("productCode")).ifText() : nullptr;
        if (code) gone.remove(codeKey(*code));
    }
    _listeners.takeProductStock(businessId, documents, gone);
}

// Corrects the audit entries of confirmed sales to the cloud's quantities and removes those of
// refused sales. Returns whether a log was changed.
QCoro::Task<bool> AnswerMerge::takeHistory(QList<AnsweredSale> sales) {
    const rt::LifetimeToken alive = _lifetime.token();
    std::shared_ptr<FirestoreBusinessRepository> repository;
    if (_c.repository) repository = _c.repository();
    if (!repository) co_return false;
    bool changed = false;
    for (const AnsweredSale& sale : sales) {
        // What the cloud's stock was after a confirmed sale, by product code;
        // a refused one took nothing off it.
        QHash<QString, qint64> after;
        if (sale.confirmed) {
            auto reading = rt::withTimeout(
                repository->loadWorkMovements(sale.businessId, QStringLiteral("sale-") + sale.saleId,
                                              int(sale.codes.size())),
                SyncRetry::kCloudLimit, _c.clock, QStringLiteral("read the sale's movements"));
            const rt::List movements = co_await std::move(reading);
            if (!alive) co_return changed;
            for (const rt::Value& row : movements) {
                const rt::Map* movement = row.ifMap();
                if (!movement) continue;
                const QString* code = movement->value(QStringLiteral("productCode")).ifText();
                const rt::Value& shop = movement->value(QStringLiteral("newShopQuantity"));
                // Quantities are rounded to whole numbers; a movement without a code or a numeric
                // shop quantity is skipped.
                if (code && shop.isNumber()) after.insert(codeKey(*code), qRound64(shop.asNumber()));
            }
            // A confirmed sale without usable movements keeps its audit entries as they are.
            if (after.isEmpty()) continue;
        }
        // Looked up only after the read, because the workspace may have changed meanwhile. No wait
        // follows before the edit, so the indexes gathered below still fit the log.
        const BusinessWorkspace* business = _c.workspaces.businessById(sale.businessId);
        if (!business) continue;
        // The sale's own entries: of its time and its receipt, one per product.
        const qint64 at = sale.timestamp.microsecondsSinceEpoch();
        const QString reason = kSaleReason + sale.reference;
        QList<std::pair<qsizetype, InventoryAuditEntry>> corrected;
        QList<qsizetype> dropped;
        for (qsizetype i = 0; i < business->auditLog.size(); ++i) {
            const InventoryAuditEntry& entry = business->auditLog.at(i);
            if (entry.timestamp.microsecondsSinceEpoch() != at || entry.reason != reason) continue;
            const QString code = codeKey(entry.productCode);
            if (!sale.confirmed) {
                if (sale.codes.contains(code)) dropped.append(i);
                continue;
            }
            const auto found = after.constFind(code);
            if (found == after.cend()) continue;
            InventoryAuditEntry next = entry;
            next.newQuantity = *found;
            // The delta is signed: with 7 left in the cloud and a delta of -3, the entry reads
            // from 10 to 7.
            next.previousQuantity = *found - entry.delta;
            // Entries that already agree are left out, so taking the same answer twice makes no
            // edit.
            if (next != entry) corrected.append({i, std::move(next)});
        }
        if (corrected.isEmpty() && dropped.isEmpty()) continue;
        // For one sale only one of the two lists is filled: corrected when confirmed, dropped when
        // refused. Replacing keeps the positions, so corrections can run forwards.
        changed |= _c.workspaces.editIfChanged(sale.businessId, RecordKind::auditLog, [&](BusinessWorkspace& b) {
            for (auto& [index, entry] : corrected)
                record_changes::replace(b.auditLog, b.changes().auditLog, index, std::move(entry));
            // From the last, so that each earlier index still stands where it stood.
            for (auto it = dropped.crbegin(); it != dropped.crend(); ++it) {
                // The removal is noted with the size before it happens, so this must precede
                // removeAt(). Dropping 2 and 5 from a log of 8 notes 5 of 8, then 2 of 7.
                b.changes().auditLog.noteRemoved(*it, b.auditLog.size());
                b.auditLog.removeAt(*it);
            }
            return true;
        });
    }
    co_return changed;
}


}  // namespace quorvel_app::firebase
