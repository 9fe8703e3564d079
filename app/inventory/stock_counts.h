#pragma once

// Physical stock counts: building a count from what staff typed, saving it
// for review, and approving it, which turns every difference into a stock
// adjustment with audit entries and "stockAdjustment" inventory commands.
// The home page state owns one and is its host; the dialogs are the host's.

#include "app/accounts/staff_access.h"
#include "app/model/confirmer.h"
#include "app/model/notifier.h"
#include "app/inventory/inventory_commands.h"
#include "app/model/product.h"
#include "app/model/stock_records.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/value.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace quorvel_app::inventory {

namespace stock_counts {

// A counted location differs from the quantity recorded when the count was
// saved; a location that was not counted never differs.
bool hasVariance(const StockCountLine& line);
// The number of lines with a variance.
int varianceLines(const StockCount& count);
// The approved copy of a count: same id, scope, creation and lines.
StockCount copyWith(const StockCount& count, const rt::DateTime& approvedAt, const QString& approvedBy);

// "Shop", "Warehouse / storage", "Shop and warehouse".
QString scopeLabel(StockCountScope scope);
// "Pending review", "Approved".
QString statusLabel(StockCountStatus status);

bool includesShop(StockCountScope scope);
bool includesWarehouse(StockCountScope scope);

// The confirmation shown before an approval.
QString confirmationTitle();
QString confirmationText(const StockCount& count);

inline const QString kMissingLocationQuantity = QStringLiteral("Enter every physical quantity for the selected location.");
inline const QString kNothingCounted = QStringLiteral("Enter a physical quantity for at least one item.");
inline const QString kNotAllowed = QStringLiteral("Only an owner or manager can approve stock counts.");
inline const QString kApproved = QStringLiteral("Stock count approved and inventory reconciled.");
inline const QString kApprovedLocally = QStringLiteral("Count approved locally; cloud sync needs attention.");
// "Stock changed after this count. Start a new count (<n> affected)."
QString staleMessage(int affectedLines);

// What approving a count changes: per product with a variance that still
// exists, its inventory change (shop and warehouse deltas), its adjusted copy
// and its audit entries, all in the count's line order.
struct Adjustments {
    rt::List changes;
    QList<Product> products;
    QList<InventoryAuditEntry> auditEntries;
};
Adjustments adjustmentsOf(const StockCount& count, const BusinessWorkspace& business, const rt::DateTime& now);

}  // namespace stock_counts

// What the count dialog holds for one product: the texts of its two fields.
struct StockCountEntry {
    QString shopText{};
    QString warehouseText{};
};

// A built count, or the error the dialog shows instead.
struct StockCountDraft {
    std::optional<StockCount> count{};
    QString error{};
};

class StockCounts {
public:
    // Everything passed must outlive this object. Everything works on the
    // active business. An approval asks `confirmer` first.
    StockCounts(const OperationServices& services, quorvel_app::Confirmer& confirmer, InventoryCommands& commands);
    StockCounts(const StockCounts&) = delete;
    StockCounts& operator=(const StockCounts&) = delete;

    // Only an owner or a manager, compared without regard to case.
    bool canApproveStockCounts() const;
    // The signed-in user's staff name, else the cashier name.
    QString operatorName() const;

    // "Save for review": one line per product (in the given order, those the
    // dialog opened with) whose in-scope field is filled, with the current
    // quantities as the expected ones.
    StockCountDraft buildCount(StockCountScope scope, const QList<Product>& products,
                               const QHash<QString, StockCountEntry>& entries) const;

    // Puts the count at the top of the list and saves it, while the page is
    // shown; false when nothing was saved.
    QCoro::Task<bool> saveCount(StockCount count);

    // Approves a pending count: adjusts the live quantities by its
    // differences, records audit entries and queues the commands.
    QCoro::Task<> approveStockCount(StockCount count);

    // The lines whose products changed or vanished since the count (all of
    // them without a business).
    int affectedLines(const StockCount& count, const BusinessWorkspace* business) const;

    // At most this many changes go into one inventory command.
    static constexpr int kChunkSize = 100;

private:
    // Why the count may not be approved now (rights, or stock changed since
    // it was taken), or nothing.
    std::optional<QString> _approvalRefusal(const StockCount& count) const;
    // Queues the adjustments as commands of at most kChunkSize changes; false
    // when one could not be queued or the workspace save failed.
    QCoro::Task<bool> _queueAdjustments(StockCount count, stock_counts::Adjustments adjustments);
    // Takes back the adjustments from `start` on, after a command the queue
    // could not store; the count returns to review when nothing was queued.
    void _takeBackAdjustments(const StockCount& count, const stock_counts::Adjustments& adjustments,
                              qsizetype start);

    // The active business, null while there is none; its counts, empty then.
    const BusinessWorkspace* business() const;
    QList<StockCount> counts() const;
    // One edit of the active business each: a new count at the top of the
    // list; an approval (the products replace those their codes name, the
    // count the one with its id, the audit entries go to the top of the log);
    // and the part of an approval whose commands could not be queued taken
    // back (a count given replaces the one with its id).
    void insertCount(const StockCount& count);
    void applyApproval(const QList<Product>& changedProducts, const StockCount& approvedCount,
                       const QList<InventoryAuditEntry>& auditEntries);
    void revertApproval(const QList<Product>& restoredProducts, const QList<InventoryAuditEntry>& removedEntries,
                        const std::optional<StockCount>& restoredCount);
    QCoro::Task<bool> saveCountRecord(const StockCount& count);

    OperationServices _s;
    quorvel_app::Confirmer& _confirmer;
    InventoryCommands& _commands;
};

}  // namespace quorvel_app::inventory
