/*
 * Turns stock commands into the map form the queue file keeps and back, and gives the shared
 * submission queue its rules for ownership, waiting, review and counting. An entry goes out
 * through toMap, the plain JSON check in storedForm and then encodeEntry; fromMap rebuilds it from
 * the decoded map. The status and review flag that keepForReview sets are what tallyOf later
 * reads, so a damaged command moves from the waiting to the refused count. Nothing here changes
 * shared state: the functions work on the entry or map handed to them.
 */
#include "app/offline/inventory_command_outbox.h"

#include "app/offline/business_child_outbox.h"

#include "app/model/map_reading.h"
#include "platform/runtime/iso_date.h"
#include "platform/runtime/json.h"

namespace quorvel_app::offline {

namespace {

const QString kCommandId = QStringLiteral("commandId");
const QString kBusinessId = QStringLiteral("businessId");
const QString kPayload = QStringLiteral("payload");
const QString kStatus = QStringLiteral("status");
const QString kCreatedAt = QStringLiteral("createdAt");
const QString kLastError = QStringLiteral("lastError");
const QString kUserId = QStringLiteral("userId");
const QString kType = QStringLiteral("type");
const QString kRelatedField = QStringLiteral("relatedField");
const QString kRelatedDocumentId = QStringLiteral("relatedDocumentId");
const QString kPurchaseReceive = QStringLiteral("purchaseReceive");
const QString kPurchaseOrders = QStringLiteral("purchaseOrders");
const QString kKeptForReview = QStringLiteral("keptForReview");
const QString kReviewedAfterDamage = QStringLiteral("reviewedAfterDamage");

}  // namespace

rt::Map LocalInventoryCommand::toMap() const {
    rt::Map map{
        {kCommandId, commandId},
        {kBusinessId, businessId},
        {kPayload, payload},
        {kStatus, enumName(status)},
        {kCreatedAt, rt::iso_date::format(createdAt.toUtc())},
        {kLastError, lastError},
    };
    // Leaving a false flag out loses nothing, because fromMap reads a missing key as false.
    if (keptForReview) map.insert(kKeptForReview, true);
    if (reviewedAfterDamage) map.insert(kReviewedAfterDamage, true);
    return map;
}

LocalInventoryCommand LocalInventoryCommand::fromMap(const rt::Map& map) {
    LocalInventoryCommand command;
    command.commandId = map_reading::text(map, kCommandId);
    command.businessId = map_reading::text(map, kBusinessId);
    command.payload = queue_decoding::mapOrEmpty(map, kPayload);
    command.status =
        enumFromName<InventoryCommandStatus>(map_reading::optionalText(map, kStatus).value_or(QString()));
    // A command without a date gets the epoch, so two undated commands count as equally old in
    // sameContent.
    command.createdAt = queue_decoding::optionalIsoDate(map, kCreatedAt).value_or(rt::DateTime::utc(0));
    command.lastError = map_reading::optionalText(map, kLastError);
    // Comparing with true instead of reading a boolean means null or a value of another kind gives
    // false rather than an error.
    command.keptForReview = map.value(kKeptForReview) == rt::Value(true);
    command.reviewedAfterDamage = map.value(kReviewedAfterDamage) == rt::Value(true);
    return command;
}

// HeldQueueFile adds this tally when an entry arrives and subtracts a freshly computed one when it
// leaves, so the result must depend on the entry alone or the counts would drift.
EntryTally tallyOf(const LocalInventoryCommand& entry) {
    EntryTally tally;
    tally.id = entry.commandId.trimmed();
    tally.businessId = entry.businessId;
    tally.kept = entry.keptForReview;
    // Returning before the changes are read leaves a refused command without tags, so its products
    // don't show as waiting.
    if (entry.status == InventoryCommandStatus::needsReview) {
        tally.state = EntryTally::State::refused;
        return tally;
    }
    if (entry.status == InventoryCommandStatus::confirmed) return tally;
    tally.state = EntryTally::State::waiting;
    const rt::List* changes = entry.payload.value(QStringLiteral("changes")).ifList();
    if (!changes) return tally;
    // Malformed changes and blank codes are skipped, but repeats are kept: " AB-1 " and "ab-1" in
    // one command give the tag "ab-1" twice.
    for (const rt::Value& change : *changes) {
        const rt::Map* map = change.ifMap();
        const QString* code = map ? map->value(QStringLiteral("productCode")).ifText() : nullptr;
        const QString normalized = code ? code->trimmed().toLower() : QString();
        if (!normalized.isEmpty()) tally.tags.append(normalized);
    }
    return tally;
}

// The error text and review flags are ignored too, so a command kept after damage can still match
// its intact twin. The payload, the costliest comparison, comes last.
bool sameContent(const LocalInventoryCommand& a, const LocalInventoryCommand& b) {
    return a.createdAt == b.createdAt && a.businessId == b.businessId && a.payload == b.payload;
}

namespace inventory_command_outbox {

std::optional<InventoryCommandDependency> inventoryCommandDependency(const LocalInventoryCommand& command) {
    const rt::Map& payload = command.payload;
    if (payload.value(kType) != rt::Value(kPurchaseReceive)) return std::nullopt;
    if (payload.value(kRelatedField) != rt::Value(kPurchaseOrders)) return std::nullopt;
    // The type and field must match exactly, while the id is trimmed: " po-7 " waits for "po-7",
    // and a blank or non-text id means no dependency.
    const QString* related = payload.value(kRelatedDocumentId).ifText();
    const QString documentId = related ? related->trimmed() : QString();
    if (documentId.isEmpty()) return std::nullopt;
    return InventoryCommandDependency{kPurchaseOrders, documentId};
}

}  // namespace inventory_command_outbox

const QString& InventoryCommandQueue::keyPrefix() {
    static const QString prefix = QStringLiteral("inventory-command-outbox-v1");
    return prefix;
}

const QString& InventoryCommandQueue::collection() {
    static const QString name = QStringLiteral("inventoryCommands");
    return name;
}

const QString& InventoryCommandQueue::idKey() { return kCommandId; }

const QString& InventoryCommandQueue::submitterKey() { return kUserId; }

// A payload with an explicit null user is treated like one without the key.
bool InventoryCommandQueue::belongsTo(const Entry& entry, const std::optional<QString>& userId) {
    // A command belongs to a user by its payload alone; with no user bound,
    // only commands that name none.
    return entry.payload.value(kUserId) == (userId ? rt::Value(*userId) : rt::Value());
}

// Returns the argument itself, not a copy, so the map must outlive the use of the result.
const rt::Map& InventoryCommandQueue::storedForm(const rt::Map& entryMap) {
    queue_decoding::requirePlainJson(entryMap);
    return entryMap;
}

QByteArray InventoryCommandQueue::encodeEntry(const rt::Map& entryMap) { return rt::json::encode(storedForm(entryMap)); }

// The payload stays as it was read, while any earlier error text is replaced.
void InventoryCommandQueue::keepForReview(Entry& entry) {
    entry.status = InventoryCommandStatus::needsReview;
    entry.lastError = keptText();
    entry.keptForReview = true;
}

const QString& InventoryCommandQueue::keptText() {
    static const QString text = QStringLiteral(
        "Its record in the queue file was damaged. Check the stock it changes, then send it.");
    return text;
}

void InventoryCommandQueue::addDocumentFields(const Entry& entry, cloud_client::WriteData& data) {
    data.insert(kCommandId, entry.commandId);
    data.insert(kBusinessId, entry.businessId);
}

namespace inventory_command_outbox {

// The returned function keeps a pointer to the child outbox, which must therefore outlive it.
InventoryCommandOutbox::DependencyHold holdWhileChildChangeQueued(BusinessChildOutbox& childOutbox) {
    return [outbox = &childOutbox](QString businessId, InventoryCommandDependency dependency) {
        return outbox->holdsChange(std::move(businessId), dependency.field, dependency.documentId);
    };
}

}  // namespace inventory_command_outbox

}  // namespace quorvel_app::offline
