#pragma once

#include "app/model/enumerations.h"
#include "app/offline/submission_outbox.h"
#include "platform/runtime/date_time.h"
#include "platform/runtime/value.h"

#include <QString>

#include <optional>

namespace quorvel_app::offline {

// One stock change waiting in the inventory command queue for the cloud.
struct LocalInventoryCommand {
    QString commandId{};  // "IC-..."; the entry's key
    QString businessId{};
    rt::Map payload{};    // the command, plain JSON values only
    InventoryCommandStatus status = InventoryCommandStatus::pending;
    rt::DateTime createdAt = rt::DateTime::utc(0);  // when it was queued
    std::optional<QString> lastError{};
    // Read back from a damaged record of the queue file: not sent until
    // checked (sendKept), unless the cloud has it already.
    bool keptForReview = false;
    // Once kept for review and sent since: before it is written, the cloud
    // is asked for a command of the same content under another id (its own
    // may be the damaged part), which then stands for it.
    bool reviewedAfterDamage = false;

    // Keys "commandId", "businessId", "payload", "status", "createdAt"
    // (ISO-8601 UTC text), "lastError", and "keptForReview" and
    // "reviewedAfterDamage" (true) only where set.
    rt::Map toMap() const;
    // Missing keys take the defaults; an unknown status reads as pending; a
    // value of the wrong kind fails with rt::TypeError.
    static LocalInventoryCommand fromMap(const rt::Map& map);

    friend bool operator==(const LocalInventoryCommand&, const LocalInventoryCommand&) = default;
};

// What a command waits for before it may reach the cloud.
using InventoryCommandDependency = submission_outbox::DocumentDependency;

namespace inventory_command_outbox {

// A "purchaseReceive" command naming a purchase order ("relatedField"
// "purchaseOrders" and a non-blank "relatedDocumentId") waits for that order;
// every other command has no dependency.
std::optional<InventoryCommandDependency> inventoryCommandDependency(const LocalInventoryCommand& command);

// The lastError of a command waiting for its purchase order.
inline const QString kWaitingForPurchaseOrder = QStringLiteral("Waiting for purchase order to sync.");

}  // namespace inventory_command_outbox

// Waiting while pending or submitted, refused while it needs review; a
// waiting command's tags are the product codes its changes name, trimmed and
// lower-cased.
EntryTally tallyOf(const LocalInventoryCommand& entry);
// Whether two entries queue the same command, whatever their ids and states:
// business, payload and creation time.
bool sameContent(const LocalInventoryCommand& a, const LocalInventoryCommand& b);

// The inventory queue's side of the shared submission queue.
struct InventoryCommandQueue {
    using Entry = LocalInventoryCommand;
    using Status = InventoryCommandStatus;

    static const QString& keyPrefix();   // "inventory-command-outbox-v1"
    static const QString& collection();  // "inventoryCommands"
    static const QString& idKey();       // "commandId"
    static const QString& submitterKey();  // "userId"
    static const QString& id(const Entry& entry) { return entry.commandId; }
    // The payload's "userId" must equal the bound user (with no user bound:
    // the payload must have none).
    static bool belongsTo(const Entry& entry, const std::optional<QString>& userId);
    // Plain JSON only: a date-time or any other value JSON cannot hold fails.
    // The file gives the map back as it is.
    static const rt::Map& storedForm(const rt::Map& entryMap);
    static QByteArray encodeEntry(const rt::Map& entryMap);
    static void addDocumentFields(const Entry& entry, cloud_client::WriteData& data);
    static std::optional<submission_outbox::DocumentDependency> dependency(const Entry& entry) {
        return inventory_command_outbox::inventoryCommandDependency(entry);
    }
    static const QString& waitingText(const submission_outbox::DocumentDependency&) {
        return inventory_command_outbox::kWaitingForPurchaseOrder;
    }
    static void markAttempted(Entry&, const rt::DateTime&) {}
    // A command read back from a damaged record: needs review, not sent on its own.
    static void keepForReview(Entry& entry);
    static const QString& keptText();
    static constexpr bool kNeedsReviewIsChange = true;
};

extern template class submission_outbox::SubmissionOutbox<InventoryCommandQueue>;

// The durable queue of stock changes. synchronize() is true when at least one
// command became confirmed, or newly needsReview, in that call.
class InventoryCommandOutbox : public submission_outbox::SubmissionOutbox<InventoryCommandQueue> {
public:
    using SubmissionOutbox::SubmissionOutbox;
};

class BusinessChildOutbox;

namespace inventory_command_outbox {

// A "purchaseReceive" command waits while the child queue still holds a
// change of its purchase order: replayed after the command, that change
// would write the order as it stood before the receipt over the processed one.
InventoryCommandOutbox::DependencyHold holdWhileChildChangeQueued(BusinessChildOutbox& childOutbox);

}  // namespace inventory_command_outbox

}  // namespace quorvel_app::offline
