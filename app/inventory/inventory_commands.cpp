/*
 * Turns a stock change already made on this device into a command for the cloud and puts it in the
 * outbox. Callers build the change entries with inventoryChange(), then queueInventoryCommand()
 * wraps them in a payload, enqueues it, registers the touched records as pending with the host,
 * saves the workspace and starts a synchronization. The order matters: nothing is registered or
 * saved for the command before the outbox has accepted it, so a refusal can still be undone.
 */
#include "app/inventory/inventory_commands.h"
#include "app/model/notifier.h"
#include "app/state/session_state.h"
#include "app/state/workspace_persistence.h"
#include "app/state/workspaces_state.h"

#include "app/model/record_ids.h"

#include "app/model/business_content_hash.h"
#include "platform/runtime/async.h"
#include "platform/runtime/iso_date.h"
#include "platform/runtime/logger.h"

namespace quorvel_app::inventory {

using offline::InventoryCommandOutbox;

namespace {

// The command ids' suffixes lie below 2^20.

QString isoUtc(const rt::DateTime& value) { return rt::iso_date::format(value.toUtc()); }

// Runs detached from its caller, so the outbox behind the reference has to outlive the
// synchronization.
QCoro::Task<> synchronizeQueue(InventoryCommandOutbox& outbox) {
    auto synchronizing = outbox.synchronize();
    co_await std::move(synchronizing);
}

}  // namespace

// Without a generator from the caller, one is seeded from the clock, folding the upper 32 bits of
// the microseconds into the lower 32. Passing one in makes the random part of the ids predictable,
// for instance in a test.
InventoryCommands::InventoryCommands(const OperationServices& services, InventoryCommandHost& host,
                                     InventoryCommandOutbox& outbox, std::unique_ptr<rt::RandomSource> random)
    : _s(services), _host(host), _outbox(outbox), _random(std::move(random)) {
    // Only the ids' uniqueness rests on it, so an ordinary generator will do.
    if (!_random)
        _random = std::make_unique<rt::SeededRandom>(static_cast<quint32>(_s.clock.epochMicros() ^
                                                                          (_s.clock.epochMicros() >> 32)));
}

// The random part keeps ids apart when two commands are made at the same clock reading.
QString InventoryCommands::nextCommandId() {
    return record_ids::stamped(u"IC-", _s.clock.epochMicros(), *_random);
}

// The entry carries differences, not resulting levels: moving 5 pieces from the warehouse to the
// shop is a shopDelta of 5 and a warehouseDelta of -5. An absent unit cost leaves the key out,
// which keeps it distinct from a cost of 0.
rt::Map InventoryCommands::inventoryChange(const Product& product, qint64 shopDelta, qint64 warehouseDelta,
                                            std::optional<double> unitCost) {
    rt::Map change{
        {QStringLiteral("productId"),
         firestore_business_repository::normalizedBusinessChildId(QStringLiteral("products"), product.toMap(), 0)},
        {QStringLiteral("productCode"), product.productCode},
        {QStringLiteral("shopDelta"), shopDelta},
        {QStringLiteral("warehouseDelta"), warehouseDelta},
    };
    if (unitCost) change.insert(QStringLiteral("unitCost"), *unitCost);
    return change;
}

// Takes the unit cost from the layer itself, so the two cannot disagree within one entry, and adds
// the whole layer with its dates as text.
rt::Map InventoryCommands::inventoryChange(const Product& product, qint64 shopDelta, qint64 warehouseDelta,
                                            const InventoryCostLayer& layer) {
    rt::Map change = inventoryChange(product, shopDelta, warehouseDelta, layer.unitCost);
    change.insert(QStringLiteral("costLayer"), plainJson(layer.toMap()));
    return change;
}

// Rebuilds lists and maps recursively, so a date at any depth, say in a map inside a list, becomes
// ISO text in UTC. Other values are returned as they are, and the input is not altered.
rt::Value InventoryCommands::plainJson(const rt::Value& value) {
    if (const rt::DateTime* dateTime = value.ifDateTime()) return isoUtc(*dateTime);
    if (const rt::Timestamp* timestamp = value.ifTimestamp()) return isoUtc(timestamp->toDateTime());
    if (const rt::List* list = value.ifList()) {
        rt::List plain;
        plain.reserve(list->size());
        for (const rt::Value& item : *list) plain.append(plainJson(item));
        return plain;
    }
    if (const rt::Map* map = value.ifMap()) {
        rt::Map plain;
        plain.reserve(map->size());
        for (const auto& [key, item] : *map) plain.insert(key, plainJson(item));
        return plain;
    }
    return value;
}

rt::Map InventoryCommands::auditMap(const InventoryAuditEntry& entry) {
    // The document id is derived from this unmodified record, before the timestamp is turned into
    // text. The host is later given the same toMap() form for its pending entries.
    const rt::Map record = entry.toMap();
    rt::Map audit{{QStringLiteral("documentId"),
                   firestore_business_repository::normalizedBusinessChildId(QStringLiteral("auditLog"), record, 0)}};
    for (const auto& [key, value] : record) audit.insert(key, value);
    // Has to follow the copy loop, so that the text form is what ends up under this key.
    audit.insert(QStringLiteral("timestamp"), isoUtc(entry.timestamp));
    return audit;
}

// Builds the payload from its arguments alone. Optional parts are left out when absent instead of
// being written as null or as an empty list.
rt::Map InventoryCommands::commandPayload(const QString& type, const QString& reason, const QString& userId,
                                           const rt::DateTime& occurredAt, const rt::List& changes,
                                           const InventoryCommandExtras& extras) {
    rt::Map payload{
        {QStringLiteral("type"), type},
        {QStringLiteral("reason"), reason},
        {QStringLiteral("userId"), userId},
        {QStringLiteral("occurredAt"), isoUtc(occurredAt)},
        {QStringLiteral("changes"), plainJson(changes)},
    };
    // The field names the collection from which the document's id is derived, so a related
    // document given without a field is ignored.
    if (extras.relatedField) {
        payload.insert(QStringLiteral("relatedField"), *extras.relatedField);
        if (extras.relatedDocument) {
            payload.insert(QStringLiteral("relatedDocumentId"),
                           firestore_business_repository::normalizedBusinessChildId(*extras.relatedField,
                                                                                     *extras.relatedDocument, 0));
            // The cloud applies the command to the record as this device did
            // (who received, who dispatched, when).
            payload.insert(QStringLiteral("relatedDocument"), plainJson(*extras.relatedDocument));
        }
    }
    if (extras.operation) payload.insert(QStringLiteral("operation"), plainJson(*extras.operation));
    if (!extras.optimisticAuditEntries.isEmpty()) {
        rt::List audits;
        audits.reserve(extras.optimisticAuditEntries.size());
        for (const InventoryAuditEntry& entry : extras.optimisticAuditEntries) audits.append(auditMap(entry));
        payload.insert(QStringLiteral("auditEntries"), std::move(audits));
    }
    return payload;
}

// The arguments are taken by value because the coroutine goes on using them after its first
// suspension, when the caller's own objects may be gone. Expects the change to be applied to the
// workspace already; `extras.undo` is the way back. The result tells whether the workspace was
// saved, while a command that could not be queued is reported by InventoryCommandNotQueued.
QCoro::Task<bool> InventoryCommands::queueInventoryCommand(rt::List changes, QList<Product> products,
                                                            QString reason, QString type,
                                                            InventoryCommandExtras extras) {
    const std::optional<QString> userId = _s.session.signedInUserId();
    // The queue holds a command without a cloud until one is there; only a
    // session without a user has no queue to hold it.
    if (!userId) {
        // Nothing is queued or registered on this path, and the workspace is saved even if
        // `extras.saveWorkspace` is off.
        auto saving = _s.persistence.persistBusinessesOrNotify();
        const bool saved = co_await std::move(saving);
        co_return saved;
    }

    // The command belongs to the business active now, whatever happens during the awaits.
    const BusinessWorkspace* active = _s.workspaces.activeBusiness();
    // The id is copied because the pointer may no longer be valid after an await.
    const QString businessId = active ? active->id : QString();
    // Read once, so the payload's occurredAt and the command's createdAt are the same moment.
    const rt::DateTime now = _s.clock.nowUtc();
    offline::LocalInventoryCommand command{
        .commandId = nextCommandId(),
        .businessId = businessId,
        .payload = commandPayload(type, reason, *userId, now, changes, extras),
        .status = InventoryCommandStatus::pending,
        .createdAt = now,
        .lastError = std::nullopt,
    };
    InventoryCommandOutbox& outbox = _outbox;
    // Kept outside the try block so that the undo, the message and the throw happen after the
    // handler has ended.
    std::optional<QString> failure;
    try {
        auto enqueueing = outbox.enqueue(std::move(command));
        co_await std::move(enqueueing);
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (failure) {
        rt::logDebug(QStringLiteral("Failed to queue inventory command: ") + *failure);
        // Undone before the user is told and the caller sees the exception, so both find the
        // workspace as it was before the change.
        if (extras.undo) extras.undo();
        _s.notifier.showMessage(kInventoryCommandNotQueued);
        throw InventoryCommandNotQueued(*failure);
    }

    // Reached only with the command in the queue, so each pending record has a command behind it.
    // The maps are registered as toMap() gives them, dates included, not in the payload's text
    // form.
    rt::List productMaps;
    productMaps.reserve(products.size());
    for (const Product& product : products) productMaps.append(product.toMap());
    _host.registerPendingInventoryProducts(businessId, productMaps);
    if (!extras.optimisticAuditEntries.isEmpty()) {
        rt::List auditMaps;
        for (const InventoryAuditEntry& entry : extras.optimisticAuditEntries) auditMaps.append(entry.toMap());
        _host.registerPendingInventoryAuditEntries(businessId, auditMaps);
    }
    if (extras.relatedField && extras.relatedDocument)
        _host.registerPendingInventoryDocument(businessId, *extras.relatedField, *extras.relatedDocument);

    // Stays true when the caller asked for no save here, so false always means that a save was
    // tried and failed.
    bool saved = true;
    if (extras.saveWorkspace) {
        auto saving = _s.persistence.persistBusinessesOrNotify();
        saved = co_await std::move(saving);
    }
    // Offline the queue goes with the sales when the connection returns.
    if (!_host.isOffline()) rt::startDetached(synchronizeQueue(outbox), QStringLiteral("synchronize inventory commands"));
    // Says nothing about the cloud, since the synchronization runs on its own. Even with false the
    // command stays queued.
    co_return saved;
}

}  // namespace quorvel_app::inventory
