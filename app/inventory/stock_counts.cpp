/*
 * Turns typed physical quantities into a count awaiting review, and an approved count into stock
 * changes. buildCount records the live quantities as the expected ones and saveCount stores the
 * result; approveStockCount later checks rights and stock, asks the user, checks again, changes
 * the workspace in memory and then queues the matching commands in chunks. adjustmentsOf feeds
 * both of those last steps, and its changes and products must keep the same indexes. When a chunk
 * cannot be stored, _takeBackAdjustments reverses that chunk and the later ones, while the earlier
 * ones stand.
 */
#include "app/inventory/stock_counts.h"
#include "app/model/notifier.h"

#include "app/model/record_ids.h"

#include "app/accounts/staff_member.h"
#include "app/inventory/stock_operations.h"
#include "app/state/session_state.h"
#include "app/state/workspace_persistence.h"
#include "app/state/workspaces_state.h"

#include <QSet>

#include <utility>

namespace quorvel_app::inventory {

namespace stock_counts {

// An uncounted location falls back to its own expected quantity, so it compares equal. A counted
// zero is a real count: 0 found against 5 expected is a variance.
bool hasVariance(const StockCountLine& line) {
    return line.countedShop.value_or(line.expectedShop) != line.expectedShop ||
           line.countedWarehouse.value_or(line.expectedWarehouse) != line.expectedWarehouse;
}

int varianceLines(const StockCount& count) {
    int lines = 0;
    for (const StockCountLine& line : count.lines) {
        if (hasVariance(line)) ++lines;
    }
    return lines;
}

// Works on a copy, so the caller's count stays pending; approveStockCount still needs that pending
// version in case the approval is taken back.
StockCount copyWith(const StockCount& count, const rt::DateTime& approvedAt, const QString& approvedBy) {
    StockCount copy = count;
    copy.status = StockCountStatus::approved;
    copy.approvedAt = approvedAt;
    copy.approvedBy = approvedBy;
    return copy;
}

QString scopeLabel(StockCountScope scope) {
    switch (scope) {
    case StockCountScope::shop: return QStringLiteral("Shop");
    case StockCountScope::warehouse: return QStringLiteral("Warehouse / storage");
    // Leaves the switch for the return below, which also serves a value that matches no case.
    case StockCountScope::both: break;
    }
    return QStringLiteral("Shop and warehouse");
}

QString statusLabel(StockCountStatus status) {
    return status == StockCountStatus::approved ? QStringLiteral("Approved") : QStringLiteral("Pending review");
}

// Each test excludes the opposite location instead of naming its own, so `both` passes the two of
// them.
bool includesShop(StockCountScope scope) { return scope != StockCountScope::warehouse; }
bool includesWarehouse(StockCountScope scope) { return scope != StockCountScope::shop; }

QString confirmationTitle() { return QStringLiteral("Approve stock reconciliation?"); }

QString confirmationText(const StockCount& count) {
    const int lines = varianceLines(count);
    return QStringLiteral("%1 product%2 have variances. Approval will adjust live inventory and create audit entries.")
        .arg(lines)
        .arg(lines == 1 ? QString() : QStringLiteral("s"));
}

QString staleMessage(int affectedLines) {
    return QStringLiteral("Stock changed after this count. Start a new count (%1 affected).").arg(affectedLines);
}

namespace {

// The caller must pass figures that agree, with previous + delta equal to after, for example 12,
// -3 and 9.
InventoryAuditEntry countAdjustmentEntry(const Product& updated, qint64 delta, qint64 previous, qint64 after,
                                         const QString& reason, const rt::DateTime& at) {
    return InventoryAuditEntry{
        .productCode = updated.productCode,
        .productName = updated.name,
        .action = InventoryAuditAction::adjustment,
        .delta = delta,
        .previousQuantity = previous,
        .newQuantity = after,
        .reason = reason,
        .timestamp = at,
    };
}

}  // namespace

// Reads the business without changing it. A line whose product is gone, or which has no variance,
// adds nothing. Changes and products are appended in pairs because the chunking and the take-back
// address them by the same index; audit entries number up to two per line, so those are matched by
// product code instead.
Adjustments adjustmentsOf(const StockCount& count, const BusinessWorkspace& business, const rt::DateTime& now) {
    const bool shop = includesShop(count.scope);
    const bool warehouse = includesWarehouse(count.scope);
    Adjustments adjustments;
    for (const StockCountLine& line : count.lines) {
        if (!hasVariance(line)) continue;
        const Product* current = business.productWithCode(line.productCode);
        if (!current) continue;
        // The difference is taken from the expected quantity, not the live one. Approval has
        // already refused a count whose in-scope stock moved, so adding it lands on the counted
        // figure: expected 12, counted 9 gives -3, and a live 12 becomes 9. A location out of
        // scope gets 0.
        const qint64 shopDelta = shop ? line.countedShop.value_or(line.expectedShop) - line.expectedShop : 0;
        const qint64 warehouseDelta =
            warehouse ? line.countedWarehouse.value_or(line.expectedWarehouse) - line.expectedWarehouse : 0;
        // Starts from the live product and names just the two quantities as changes, so an edit
        // made to the product after the count, such as a new name, is not overwritten with old
        // data.
        const Product updated =
            current->copyWith(ProductChanges{.stockQuantity = current->stockQuantity + shopDelta,
                                             .warehouseQuantity = current->warehouseQuantity + warehouseDelta});
        adjustments.changes.append(InventoryCommands::inventoryChange(updated, shopDelta, warehouseDelta));
        adjustments.products.append(updated);
        // A location without a difference leaves no audit entry, even when the product's other
        // location has one.
        if (shopDelta != 0) {
            adjustments.auditEntries.append(
                countAdjustmentEntry(updated, shopDelta, current->stockQuantity, updated.stockQuantity,
                                     QStringLiteral("Stock count %1 (shop)").arg(count.id), now));
        }
        if (warehouseDelta != 0) {
            // An entry's cloud document is named by its time, code and action;
            // one microsecond later keeps the warehouse entry of a product
            // counted at both locations from taking the shop entry's document.
            adjustments.auditEntries.append(
                countAdjustmentEntry(updated, warehouseDelta, current->warehouseQuantity, updated.warehouseQuantity,
                                     QStringLiteral("Stock count %1 (warehouse)").arg(count.id),
                                     now.addMicroseconds(1)));
        }
    }
    return adjustments;
}

}  // namespace stock_counts

namespace {

// A field of the count dialog accepts digits only; anything else (or a number
// too large to hold) is not a quantity.
std::optional<qint64> wholeNumber(const QString& text) {
    // The digit check comes before the conversion because toLongLong would also accept a sign or
    // surrounding spaces. "-3", "+5" and "1.5" are refused, "007" gives 7, and a number beyond the
    // 64-bit range passes the digit check but fails the conversion.
    if (text.isEmpty()) return std::nullopt;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    }
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok) return std::nullopt;
    return value;
}

// The first count with this id decides. An id that is not in the list counts as not approved.
bool isApproved(const QList<StockCount>& counts, const QString& id) {
    for (const StockCount& count : counts) {
        if (count.id == id) return count.status == StockCountStatus::approved;
    }
    return false;
}

// Puts each of `replacements` in place of the product its code names, noting each.
void replaceProducts(BusinessWorkspace& business, const QList<Product>& replacements) {
    for (const Product& replacement : replacements) {
        const qsizetype at = business.indexOfProductWithCode(replacement.productCode);
        // A product that has left the list is skipped, not added back. The list and its change
        // notes are handed over together so that they stay in step.
        if (at >= 0) record_changes::replace(business.products, business.changes().products, at, replacement);
    }
}

}  // namespace

StockCounts::StockCounts(const OperationServices& services, quorvel_app::Confirmer& confirmer,
                         InventoryCommands& commands)
    : _s(services), _confirmer(confirmer), _commands(commands) {}

const BusinessWorkspace* StockCounts::business() const { return _s.workspaces.activeBusiness(); }

QList<StockCount> StockCounts::counts() const {
    const BusinessWorkspace* business = _s.workspaces.activeBusiness();
    return business ? business->stockCounts() : QList<StockCount>();
}

void StockCounts::insertCount(const StockCount& count) {
    _s.workspaces.editActive(RecordKind::stockCounts,
                             [&](BusinessWorkspace& business) { business.stockCounts().prepend(count); });
}

// Makes the whole approval in a single edit, so stock, count and audit log change together. If no
// count in the list has the approved id, none is added.
void StockCounts::applyApproval(const QList<Product>& changedProducts, const StockCount& approvedCount,
                                const QList<InventoryAuditEntry>& auditEntries) {
    // Names the three kinds of record that the edit below touches; keep it in step with the
    // lambda.
    const RecordKinds kinds = RecordKind::stock | RecordKind::stockCounts | RecordKind::auditLog;
    _s.workspaces.editActive(kinds, [&](BusinessWorkspace& business) {
        replaceProducts(business, changedProducts);
        for (StockCount& count : business.stockCounts()) {
            if (count.id == approvedCount.id) count = approvedCount;
        }
        // The new entries keep their own order and go ahead of the existing log. The number noted
        // on the next line has to match the number put in front here.
        business.auditLog = auditEntries + business.auditLog;
        business.changes().auditLog.notePrepended(auditEntries.size());
    });
}

// The counterpart of applyApproval, also in one edit. It is given finished products and does no
// arithmetic of its own.
void StockCounts::revertApproval(const QList<Product>& restoredProducts,
                                 const QList<InventoryAuditEntry>& removedEntries,
                                 const std::optional<StockCount>& restoredCount) {
    const RecordKinds kinds = RecordKind::stock | RecordKind::stockCounts | RecordKind::auditLog;
    _s.workspaces.editActive(kinds, [&](BusinessWorkspace& business) {
        replaceProducts(business, restoredProducts);
        // Entries are found by comparing them, not by position, because other entries may have
        // been put on top of the log while the commands were being queued.
        record_changes::removeIf(business.auditLog, business.changes().auditLog,
                                 [&](const InventoryAuditEntry& entry) { return removedEntries.contains(entry); });
        // Without a count to restore, the stored one keeps its approved status, which is right
        // when earlier chunks were already queued.
        if (restoredCount) {
            for (StockCount& count : business.stockCounts()) {
                if (count.id == restoredCount->id) count = *restoredCount;
            }
        }
    });
}

// Not a coroutine itself: the map is built during the call, so the reference has to last no longer
// than that.
QCoro::Task<bool> StockCounts::saveCountRecord(const StockCount& count) {
    return _s.persistence.persistBusinessChildOrNotify(_s.workspaces.activeBusinessId(), QStringLiteral("stockCounts"),
                                                       count.toMap());
}

// The owner flag settles the matter before the role text is looked at. Otherwise the role is
// lower-cased and must equal one of the two names exactly, so "Manager" passes and "Shop manager"
// does not.
bool StockCounts::canApproveStockCounts() const {
    const accounts::StaffAccess* access = _s.session.staffAccess();
    if (access && access->isOwner) return true;
    const BusinessWorkspace* business = _s.workspaces.activeBusiness();
    const QString role = accounts::staff_role::currentRole(access, business ? business->roleLabel : QString()).toLower();
    return role == QStringLiteral("owner") || role == QStringLiteral("manager");
}

QString StockCounts::operatorName() const { return stock_operations::operatorName(_s.session); }

// Changes nothing in the workspace; the caller passes the resulting count to saveCount. One bad
// field rejects the whole draft, so a partly read count is never returned.
StockCountDraft StockCounts::buildCount(StockCountScope scope, const QList<Product>& products,
                                        const QHash<QString, StockCountEntry>& entries) const {
    const bool shop = stock_counts::includesShop(scope);
    const bool warehouse = stock_counts::includesWarehouse(scope);
    QList<StockCountLine> lines;
    for (const Product& product : products) {
        const auto entry = entries.constFind(product.productCode);
        if (entry == entries.constEnd()) continue;
        const QString shopText = entry->shopText.trimmed();
        const QString warehouseText = entry->warehouseText.trimmed();
        // Text in a field outside the scope does not count as filled. With scope `shop`, a product
        // that has just a warehouse text is left out without an error.
        if (!(shop && !shopText.isEmpty()) && !(warehouse && !warehouseText.isEmpty())) continue;

        const std::optional<qint64> countedShop = shop ? wholeNumber(shopText) : std::nullopt;
        const std::optional<qint64> countedWarehouse = warehouse ? wholeNumber(warehouseText) : std::nullopt;
        // Once one in-scope field is filled, each in-scope field must hold a whole number. With
        // scope `both`, "5" and a blank give this error, while two blanks were skipped above.
        if ((shop && !countedShop) || (warehouse && !countedWarehouse)) {
            return StockCountDraft{.error = stock_counts::kMissingLocationQuantity};
        }
        // The quantities at this moment become the expected ones. affectedLines later compares
        // them with live stock to tell whether the count is stale.
        lines.append(StockCountLine{.productCode = product.productCode,
                                    .productName = product.name,
                                    .expectedShop = product.stockQuantity,
                                    .expectedWarehouse = product.warehouseQuantity,
                                    .countedShop = countedShop,
                                    .countedWarehouse = countedWarehouse});
    }
    if (lines.isEmpty()) return StockCountDraft{.error = stock_counts::kNothingCounted};

    // Read once, so the id's stamp and createdAt come from the same instant.
    const rt::DateTime now = _s.clock.now();
    return StockCountDraft{.count = StockCount{.id = record_ids::stamped(u"SC-", now.microsecondsSinceEpoch()),
                                               .scope = scope,
                                               .status = StockCountStatus::pendingReview,
                                               .createdAt = now,
                                               .createdBy = operatorName(),
                                               .lines = lines}};
}

// The count joins the list before the save is awaited, so it shows at once and stays there if the
// save fails; the result tells how the save went. It is taken by value because a reference could
// dangle while the coroutine is suspended.
QCoro::Task<bool> StockCounts::saveCount(StockCount count) {
    insertCount(count);
    auto saving = saveCountRecord(count);
    const bool saved = co_await std::move(saving);
    co_return saved;
}

// Lines without a variance are checked too: a product expected and counted at 10 is affected once
// live stock is 9. A line adds at most one, even if both of its locations moved, and a location
// out of scope is ignored.
int StockCounts::affectedLines(const StockCount& count, const BusinessWorkspace* business) const {
    int affected = 0;
    for (const StockCountLine& line : count.lines) {
        const Product* product = business ? business->productWithCode(line.productCode) : nullptr;
        if (!product || (stock_counts::includesShop(count.scope) && product->stockQuantity != line.expectedShop) ||
            (stock_counts::includesWarehouse(count.scope) && product->warehouseQuantity != line.expectedWarehouse)) {
            ++affected;
        }
    }
    return affected;
}

// Rights come before stock, so a user who may not approve gets that message even when the count is
// stale. An empty result means the approval may go ahead.
std::optional<QString> StockCounts::_approvalRefusal(const StockCount& count) const {
    if (!canApproveStockCounts()) return stock_counts::kNotAllowed;
    if (const int affected = affectedLines(count, business()); affected > 0)
        return stock_counts::staleMessage(affected);
    return std::nullopt;
}

// Runs the checks both before the question, to avoid asking about something that would be refused,
// and after it. An already approved count ends the call without a message; a refusal is shown to
// the user.
QCoro::Task<> StockCounts::approveStockCount(StockCount count) {
    // The card's copy may be older than the list: the stored state decides.
    if (count.status == StockCountStatus::approved || isApproved(counts(), count.id)) co_return;
    if (const std::optional<QString> refusal = _approvalRefusal(count)) {
        _s.notifier.showMessage(*refusal);
        co_return;
    }

    QString title = stock_counts::confirmationTitle();
    QString text = stock_counts::confirmationText(count);
    QString confirmLabel = QStringLiteral("Approve");
    auto asking = _confirmer.confirm(std::move(title), std::move(text), std::move(confirmLabel));
    const bool confirmed = co_await std::move(asking);
    // Nothing has been written up to here, so declining needs no clean-up.
    if (!confirmed) co_return;

    // The confirmation waited on the user: the same count may have been
    // approved meanwhile (a second click, another window), or the stock or
    // the user's role changed. Applying the differences again would count
    // them twice, so everything is checked once more against the live state.
    if (isApproved(counts(), count.id)) co_return;
    if (const std::optional<QString> refusal = _approvalRefusal(count)) {
        _s.notifier.showMessage(*refusal);
        co_return;
    }

    // From the second check to applyApproval there is no co_await, so no other task on this thread
    // can change the stock between checking and adjusting. A wait added here would need the checks
    // repeated after it. The one time serves the approval and its audit entries.
    const rt::DateTime now = _s.clock.now();
    const BusinessWorkspace* active = business();
    // Without a business, affectedLines has already caused a refusal for a count that has lines;
    // this covers a count with none.
    if (!active) co_return;
    stock_counts::Adjustments adjustments = stock_counts::adjustmentsOf(count, *active, now);
    const StockCount approved = stock_counts::copyWith(count, now, operatorName());
    // The workspace changes first and the commands follow. This must also come before the next
    // step, which moves `adjustments` away.
    applyApproval(adjustments.products, approved, adjustments.auditEntries);

    // Passes the pending `count`, not `approved`, because undoing the first chunk puts this very
    // version back in the list.
    auto queueing = _queueAdjustments(count, std::move(adjustments));
    const bool synced = co_await std::move(queueing);

    // Comes after the queueing, so an exception thrown there leaves the method before the approved
    // record is saved or a message shown.
    auto savingCount = saveCountRecord(approved);
    co_await std::move(savingCount);
    _s.notifier.showMessage(synced ? stock_counts::kApproved : stock_counts::kApprovedLocally);
}

// Both parameters are taken by value and live in the coroutine's frame, which keeps the `changes`
// reference below valid across the waits.
QCoro::Task<bool> StockCounts::_queueAdjustments(StockCount count, stock_counts::Adjustments adjustments) {
    const rt::List& changes = adjustments.changes;
    // A count that matched the stock has no command to carry the workspace save, yet its approval
    // still has to be stored, so the save is made directly.
    if (changes.isEmpty()) {
        auto saving = _s.persistence.persistBusinessesOrNotify();
        const bool saved = co_await std::move(saving);
        co_return saved;
    }
    bool synced = true;
    const QString reason = QStringLiteral("Approved stock count %1").arg(count.id);
    // With 250 changes the chunks start at 0, 100 and 200 and hold 100, 100 and 50. The last is
    // the one where start + length reaches the size, 200 + 50, and it alone asks for the workspace
    // save.
    for (qsizetype start = 0; start < changes.size(); start += kChunkSize) {
        const qsizetype length = std::min<qsizetype>(kChunkSize, changes.size() - start);
        rt::List chunk;
        for (qsizetype i = start; i < start + length; ++i) chunk.append(changes.at(i));
        // Relies on products and changes sharing their indexes, so the same range picks the
        // products belonging to this chunk.
        const QList<Product> chunkProducts = adjustments.products.mid(start, length);
        QSet<QString> codes;
        for (const Product& product : chunkProducts) codes.insert(product.productCode);
        InventoryCommandExtras extras;
        // One whole-workspace save, after the last chunk, however large the count.
        extras.saveWorkspace = start + length >= changes.size();
        // Entries are picked by product code because a product may have one or two of them, which
        // makes their indexes differ from those of the changes.
        for (const InventoryAuditEntry& entry : adjustments.auditEntries) {
            if (codes.contains(entry.productCode)) extras.optimisticAuditEntries.append(entry);
        }
        // A command the queue cannot store ends the approval here: the
        // differences of this chunk and the later ones are taken back, so no
        // stock change stays without its command.
        extras.undo = [this, count, adjustments, start] { _takeBackAdjustments(count, adjustments, start); };
        QString type = QStringLiteral("stockAdjustment");
        auto queueing = _commands.queueInventoryCommand(std::move(chunk), chunkProducts, reason, std::move(type),
                                                         std::move(extras));
        const bool queued = co_await std::move(queueing);
        // One false result makes the final answer false, but the remaining chunks are still
        // queued.
        synced = synced && queued;
    }
    co_return synced;
}

// Runs from a chunk's undo, possibly some time after the approval, so it works from live products
// and not from the copies in `adjustments`.
void StockCounts::_takeBackAdjustments(const StockCount& count, const stock_counts::Adjustments& adjustments,
                                       qsizetype start) {
    QList<Product> restored;
    QSet<QString> codes;
    const BusinessWorkspace* live = business();
    for (qsizetype i = start; live && i < adjustments.products.size(); ++i) {
        const rt::Map& change = adjustments.changes.at(i).asMap();
        const Product* current = live->productWithCode(adjustments.products[i].productCode);
        // A product removed meanwhile has no quantity to correct. Its code is not collected
        // either, so its audit entries stay in the log.
        if (!current) continue;
        codes.insert(current->productCode);
        // Subtracts the difference instead of putting an old total back, which keeps other
        // movements. If a count took 12 to 9 and a sale then made it 8, undoing -3 gives 11, not
        // 12.
        restored.append(current->copyWith(ProductChanges{
            .stockQuantity = current->stockQuantity - change.value(QStringLiteral("shopDelta")).asInt(),
            .warehouseQuantity = current->warehouseQuantity - change.value(QStringLiteral("warehouseDelta")).asInt()}));
    }
    QList<InventoryAuditEntry> removed;
    for (const InventoryAuditEntry& entry : adjustments.auditEntries) {
        if (codes.contains(entry.productCode)) removed.append(entry);
    }
    // A start of 0 means no earlier chunk was queued, so the count returns to review. With a start
    // of 100 the first chunk's changes stand, and the count stays approved.
    revertApproval(restored, removed, start == 0 ? std::optional<StockCount>(count) : std::nullopt);
}

}  // namespace quorvel_app::inventory
