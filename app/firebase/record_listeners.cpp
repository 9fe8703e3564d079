/*
 * Keeps the active business's purchase orders and stock transfers in step with what the cloud
 * sends. start() opens a listener for both lists under a new generation; a snapshot gets its
 * list's serial in applySnapshot() and goes on to merge(), which reads the waiting stock changes,
 * lays the rows over the workspace and then saves. Since merge() suspends during that read, it
 * goes on only while the object lives, the serial is the newest and the generation and active
 * business still match. Edit counts raised by the workspace's change signal tell it when the read
 * must be repeated.
 */
#include "app/firebase/record_listeners.h"

#include "app/firebase/child_change_sync.h"
#include "app/firebase/heard_changes_save.h"
#include "app/firebase/shared_listeners.h"
#include "app/model/business_change.h"
#include "app/model/business_content_hash.h"
#include "app/model/record_changes.h"
#include "app/offline/business_child_outbox.h"
#include "app/offline/workspace_cache.h"
#include "app/state/session_state.h"
#include "app/state/sync_status.h"
#include "app/state/workspaces_state.h"
#include "platform/runtime/async.h"
#include "platform/runtime/logger.h"

#include <optional>

namespace quorvel_app::firebase {

namespace record_listeners {

namespace {

// The document id of the record of `field` whose id is `id`: its id is
// its natural key, so no map of the whole record is needed.
QString childIdOf(const QString& field, const QString& id) {
    return firestore_business_repository::normalizedBusinessChildId(field, rt::Map{{QStringLiteral("id"), id}}, 0);
}

// Lays `rows` over `list` (see mergeLatestRecords); `createdAt` gives a
// record's creation time, by which an added record takes its place.
template <typename T, typename CreatedAt>
bool mergeInto(QList<T>& list, const QString& field, const rt::List& rows,
               const std::function<bool(const QString&)>& kept, rt::List* taken, CreatedAt createdAt) {
    // Positions are taken once and stay right through the loop: a replacement keeps its place, and
    // added records are held back in `added` until every row has been looked up.
    QHash<QString, qsizetype> positions;
    positions.reserve(list.size());
    for (qsizetype i = 0; i < list.size(); ++i) positions.insert(childIdOf(field, list.at(i).id), i);
    bool changed = false;
    QList<T> added;
    QSet<QString> addedIds;
    for (const rt::Value& row : rows) {
        const rt::Map* map = row.ifMap();
        if (!map) continue;
        std::optional<T> record;
        try {
            record = T::fromMap(*map);
        } catch (const std::exception& error) {
            rt::logFailure(QStringLiteral("read a %1 record").arg(field), error);
            continue;
        }
        const QString id = childIdOf(field, record->id);
        const auto found = positions.constFind(id);
        if (found != positions.cend()) {
            // An equal record is left alone, so a snapshot that brings nothing new returns false
            // and puts nothing into `taken`.
            if (kept(id) || record_changes::sameRecord(list.at(*found), *record)) continue;
            // The map form is made before the move on the next line, which empties the record.
            if (taken) taken->append(record->toMap());
            list[*found] = std::move(*record);
            changed = true;
        } else if (!addedIds.contains(id)) {
            // Of several rows with one new id the first is added and the later ones are dropped;
            // without this set each would become a record of its own.
            addedIds.insert(id);
            if (taken) taken->append(record->toMap());
            added.append(std::move(*record));
        }
    }
    // Newest first: each before the first record created before it.
    for (T& record : added) {
        // Passes over records that are as new or newer. With creation times 9, 7, 5 an added 7
        // passes the 9 and the equal 7, stops at the 5 and goes in at position 2. If none is older
        // it goes to the end.
        qsizetype at = 0;
        while (at < list.size() && !(createdAt(list.at(at)) < createdAt(record))) ++at;
        list.insert(at, std::move(record));
        changed = true;
    }
    return changed;
}

}  // namespace

QSet<QString> recordsOfWaitingCommands(const QString& businessId, const QString& field,
                                       const QList<offline::LocalInventoryCommand>& commands) {
    QSet<QString> ids;
    for (const offline::LocalInventoryCommand& command : commands) {
        // A command kept for review counts whatever its status. One that is neither pending,
        // submitted nor kept for review no longer holds its record back, so the cloud's row may
        // replace it.
        const bool waiting = command.status == InventoryCommandStatus::pending ||
                             command.status == InventoryCommandStatus::submitted || command.keptForReview;
        if (!waiting || command.businessId != businessId) continue;
        if (command.payload.value(QStringLiteral("relatedField")) != rt::Value(field)) continue;
        const QString* id = command.payload.value(QStringLiteral("relatedDocumentId")).ifText();
        if (id && !id->trimmed().isEmpty()) ids.insert(id->trimmed());
    }
    return ids;
}

// Picks the list and the creation time that orders it. Another field returns false, with the
// business and `taken` untouched.
bool mergeLatestRecords(BusinessWorkspace& business, const QString& field, const rt::List& rows,
                        const std::function<bool(const QString& childId)>& kept, rt::List* taken) {
    if (field == kPurchaseOrders)
        return mergeInto(business.purchaseOrders, field, rows, kept, taken,
                         [](const PurchaseOrder& order) { return order.created; });
    if (field == kStockTransfers)
        return mergeInto(business.stockTransfers(), field, rows, kept, taken,
                         [](const StockTransfer& transfer) { return transfer.createdAt; });
    return false;
}

}  // namespace record_listeners

// The edits are counted by list and not by business: an edit of another business's orders raises
// the count too, which costs a waiting merge one more read and nothing else.
RecordListeners::RecordListeners(SyncContext context, ChildChangeSync& children, QObject* parent)
    : QObject(parent), _c(std::move(context)), _children(children) {
    connect(&_c.workspaces, &WorkspacesState::businessChanged, this, [this](const BusinessChange& change) {
        if (change.touches(RecordKind::purchaseOrders)) ++_edits[record_listeners::kPurchaseOrders];
        if (change.touches(RecordKind::stockTransfers)) ++_edits[record_listeners::kStockTransfers];
    });
}

// Leaves `_interrupted` as it is, so that a notice put up before a restart is still taken down by
// the first snapshot after it.
void RecordListeners::cancelAll() {
    _reconnect.reset();
    _orders.cancel();
    _transfers.cancel();
    _started = false;
}

void RecordListeners::stop() {
    // Cancelling the listeners does not reach a merge already waiting for its read; the new
    // generation makes it end when it resumes.
    ++_generation;
    cancelAll();
}

void RecordListeners::start() {
    // Raised, and the old listeners cancelled, before the conditions below are tested: a start
    // without a repository, business, cloud access or user leaves everything stopped.
    const quint64 generation = ++_generation;
    cancelAll();
    // No ?: with a class temporary in a coroutine: this compiler destroys it twice.
    std::shared_ptr<FirestoreBusinessRepository> repository;
    if (_c.repository) repository = _c.repository();
    const BusinessWorkspace* business = _c.workspaces.activeBusiness();
    if (!repository || !business || !_c.canUseCloud() || !_c.session.signedInUserId()) return;
    const QString businessId = business->id;
    _started = true;
    const rt::LifetimeToken alive = _lifetime.token();
    // Captures by reference because it runs only within this call; the callbacks outlive the call
    // and so copy what they need.
    auto listen = [&](const QString& field) {
        return repository->watchLatestRecords(businessId, field)
            .listen(
                [this, alive, field, businessId, generation](const rt::List& rows) {
                    if (alive) applySnapshot(field, businessId, generation, rows);
                },
                [this, alive, field, generation](const rt::CloudException& error) {
                    if (alive) handleError(field, generation, error.message());
                });
    };
    _orders = listen(record_listeners::kPurchaseOrders);
    _transfers = listen(record_listeners::kStockTransfers);
}

// The business is compared as well, since the active one can change before start() is called
// again.
bool RecordListeners::current(const QString& businessId, quint64 generation) const {
    return generation == _generation && businessId == _c.workspaces.activeBusinessId();
}

void RecordListeners::handleError(const QString& field, quint64 generation, const QString& error) {
    if (generation != _generation) return;
    rt::logDebug(QStringLiteral("Shared %1 listener failed: %2").arg(field, error));
    // Never in place of an issue about changes still waiting.
    if (!(_c.status.cloudSyncIssue() && _c.status.cloudSyncIssueHasPendingChanges())) {
        _c.status.setCloudSyncIssue(SharedListeners::kInterrupted, false);
        _interrupted = true;
    }
    const rt::LifetimeToken alive = _lifetime.token();
    // One timer serves both lists, as start() opens both again. If it fires while the device is
    // offline it does nothing and sets no further timer.
    _reconnect = _c.clock.schedule(kReconnectDelay, [this, alive, generation] {
        if (!alive || generation != _generation || _c.status.isOffline()) return;
        start();
    });
}

void RecordListeners::applySnapshot(const QString& field, const QString& businessId, quint64 generation,
                                    const rt::List& rows) {
    // Numbered on arrival, before any waiting: if snapshot 5 comes while the merge of 4 still
    // reads the queue, 4 finds the serial at 5 and ends.
    const quint64 serial = ++_serials[field];
    if (!current(businessId, generation)) return;
    // Heard again: the notice these listeners put up goes.
    if (std::exchange(_interrupted, false) && _c.status.cloudSyncIssue() == SharedListeners::kInterrupted)
        _c.status.setCloudSyncIssue(std::nullopt, false);
    rt::startDetached(merge(field, businessId, generation, serial, rows),
                      QStringLiteral("merge the shared %1 snapshot").arg(field));
}

// Takes its arguments by value, because the caller's references may be gone once the coroutine has
// suspended.
QCoro::Task<> RecordListeners::merge(QString field, QString businessId, quint64 generation, quint64 serial,
                                     rt::List rows) {
    const rt::LifetimeToken alive = _lifetime.token();
    QList<offline::LocalInventoryCommand> commands;
    // A stock change edits its record and queues its command in one go, so a
    // read of the queue issued after that edit holds the command. Read again
    // while the list was edited during the read: a delivery taken meanwhile
    // would otherwise be laid over by the cloud's older record.
    for (;;) {
        const quint64 editsBefore = _edits.value(field);
        try {
            auto reading = _c.inventoryOutbox.entries();
            commands = co_await std::move(reading);
        } catch (const std::exception& error) {
            // Without the queue there is no telling which records must stay, so the merge is given
            // up and the list left as it was.
            if (alive) rt::logFailure(QStringLiteral("read the waiting stock changes"), error);
            co_return;
        }
        // `alive` comes first: the other tests read members, which are gone if the object is.
        if (!alive || serial != _serials.value(field) || !current(businessId, generation)) co_return;
        // With a count of 7 before the read and a delivery raising it to 8 meanwhile, the queue is
        // read again, and the loop ends once a read leaves the count at 8.
        if (_edits.value(field) == editsBefore) break;
    }
    // Nothing suspends from the checks above to the end of the edit, so the ids gathered here
    // still hold when the rows are laid over the list.
    const QSet<QString> named = record_listeners::recordsOfWaitingCommands(businessId, field, commands);
    const QSet<QString>& queued = _c.childOutbox.counts().unconfirmedIds;
    // The record queue and the saves under way go by full key, such as "b1/purchaseOrders/po7" for
    // child po7 of business b1; the stock commands give the bare child id.
    const QString prefix = businessId + u'/' + field + u'/';
    const auto kept = [&](const QString& childId) {
        const QString key = prefix + childId;
        return named.contains(childId) || queued.contains(key) || _children.isSaving(key);
    };
    rt::List taken;
    const bool changed = _c.workspaces.editIfChanged(businessId, recordKindOfField(field), [&](BusinessWorkspace& b) {
        return record_listeners::mergeLatestRecords(b, field, rows, kept, &taken);
    });
    if (!changed) co_return;
    // What the cloud holds now: a whole save writes these records only once
    // they change here again.
    std::shared_ptr<FirestoreBusinessRepository> repository;
    if (_c.repository) repository = _c.repository();
    if (repository)
        for (const rt::Value& record : std::as_const(taken))
            repository->registerPendingInventoryDocument(businessId, field, record.asMap());
    auto saving = saveHeardChanges(_c, [alive] { return bool(alive); },
                                   QStringLiteral("cache the orders and transfers snapshot"));
    co_await std::move(saving);
}


}  // namespace quorvel_app::firebase
