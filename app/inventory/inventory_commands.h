#pragma once

// Builds and queues the inventory commands that carry every stock change
// (counts, transfers, restocks, dispositions, returns, purchase receipts) to
// the cloud processing. The inventory feature owns one.

#include "app/state/shared_services.h"
#include "app/inventory/stock_operations.h"
#include "app/model/product.h"
#include "app/model/notifier.h"
#include "app/model/stock_records.h"
#include "app/offline/inventory_command_outbox.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/random_source.h"
#include "platform/runtime/value.h"

#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quorvel_app::inventory {

// The cloud's side of a command: what the cloud processing is about to
// write, so the whole-workspace save that follows leaves it alone and the
// listeners know its echo.
class InventoryCommandHost {
public:
    virtual ~InventoryCommandHost() = default;

    virtual void registerPendingInventoryProducts(const QString& businessId, const rt::List& products) = 0;
    virtual void registerPendingInventoryAuditEntries(const QString& businessId, const rt::List& entries) = 0;
    virtual void registerPendingInventoryDocument(const QString& businessId, const QString& field,
                                                  const rt::Map& record) = 0;
    // True while the till shows "Offline": a command then waits in the queue
    // for the connection's return, as a sale does, instead of being sent at once.
    virtual bool isOffline() const { return false; }
};

// The optional parts of a command.
struct InventoryCommandExtras {
    std::optional<rt::Map> operation{};                 // kind-specific details, plain JSON
    QList<InventoryAuditEntry> optimisticAuditEntries{}; // already in the local audit log
    std::optional<rt::Map> relatedDocument{};           // the related record after the change
    std::optional<QString> relatedField{};              // "purchaseOrders", "stockTransfers", "stockDispositions"
    // Takes the caller's change back out of the open workspace when the queue
    // cannot store the command; a change without its command would be
    // reverted by the next cloud snapshot while the user believes it kept.
    std::function<void()> undo{};
    // False for all but the last of several commands queued for one change
    // (a large count's chunks): the one whole-workspace save after the last
    // covers them all. Such a call returns true.
    bool saveWorkspace = true;
};

// The queue could not store a command: the caller's change was undone (while
// the page was shown) and the user told. Callers stop at it without a message
// of their own.
class InventoryCommandNotQueued : public rt::Error {
public:
    using rt::Error::Error;
};

inline const QString kInventoryCommandNotQueued =
    QStringLiteral("This stock change could not be stored for sync and was undone. Please try again.");

class InventoryCommands {
public:
    // The services, `host` and `outbox` must outlive this object. Without
    // `random` the command ids' suffixes come from a generator seeded from
    // the clock. A stock change undone because its command could not be
    // stored is told through the notifier.
    InventoryCommands(const OperationServices& services, InventoryCommandHost& host, offline::InventoryCommandOutbox& outbox,
                      std::unique_ptr<rt::RandomSource> random = nullptr);
    InventoryCommands(const InventoryCommands&) = delete;
    InventoryCommands& operator=(const InventoryCommands&) = delete;

    // Queues one command for a change already applied to the open workspace,
    // saves the whole workspace and starts the queue's synchronisation.
    // Signed out only the save runs; without a cloud, or while the till shows
    // "Offline", the command waits in the queue for the retry cycle. The result is the save's. When the queue cannot store the
    // command, the caller's change is undone, the user told, and
    // InventoryCommandNotQueued thrown; nothing else runs.
    QCoro::Task<bool> queueInventoryCommand(rt::List changes, QList<Product> products, QString reason,
                                             QString type, InventoryCommandExtras extras = {});

    // One change entry: productId, productCode, shopDelta, warehouseDelta and,
    // when given, unitCost.
    static rt::Map inventoryChange(const Product& product, qint64 shopDelta = 0, qint64 warehouseDelta = 0,
                                    std::optional<double> unitCost = std::nullopt);
    // The entry of stock that came in as `layer`: its unitCost, and the layer
    // itself ("costLayer"), so that the cloud forms the same one.
    static rt::Map inventoryChange(const Product& product, qint64 shopDelta, qint64 warehouseDelta,
                                    const InventoryCostLayer& layer);

    // "IC-" + epoch microseconds + "-" + a number below 2^20.
    QString nextCommandId();

    // The payload as queued: type, reason, userId, occurredAt, changes, then
    // relatedField, relatedDocumentId, relatedDocument (the record as this
    // device left it), operation and auditEntries when given.
    static rt::Map commandPayload(const QString& type, const QString& reason, const QString& userId,
                                   const rt::DateTime& occurredAt, const rt::List& changes,
                                   const InventoryCommandExtras& extras);
    // An audit entry as a payload map, led by its audit log document id.
    static rt::Map auditMap(const InventoryAuditEntry& entry);
    // The value with every date-time and cloud timestamp as ISO-8601 UTC text,
    // so that nothing the queue file cannot hold reaches the payload.
    static rt::Value plainJson(const rt::Value& value);

private:
    OperationServices _s;
    InventoryCommandHost& _host;
    offline::InventoryCommandOutbox& _outbox;
    std::unique_ptr<rt::RandomSource> _random;
};

}  // namespace quorvel_app::inventory
