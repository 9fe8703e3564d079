#pragma once

// Live listeners on the active business's purchase orders and stock
// transfers: the newest page of each, as a load reads it. Other tills create
// and edit them, and the cloud's processing receives deliveries into them and
// settles their status; each snapshot is merged into the workspace by record,
// as a change of those records alone. A record this device has changed and
// the cloud has not seen yet stays as this device holds it: an order whose
// change is being saved or waits in the record-change queue, and an order or
// transfer named by a stock change that waits for the cloud. Once that work
// is answered the next snapshot (or the answer itself) brings the cloud's
// copy. Records the snapshot lacks stay: an older page, or one the cloud has
// not got yet. A generation number makes the listeners of an earlier start
// harmless; a failed listener opens again after five seconds unless the
// device is offline.

#include "app/firebase/firestore_business_repository.h"
#include "app/firebase/sync_context.h"
#include "app/model/business_workspace.h"
#include "app/offline/inventory_command_outbox.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/lifetime.h"
#include "platform/runtime/value.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>

namespace quorvel_app::firebase {

class ChildChangeSync;

namespace record_listeners {

// The lists followed, as their workspace fields.
inline const QString kPurchaseOrders = QStringLiteral("purchaseOrders");
inline const QString kStockTransfers = QStringLiteral("stockTransfers");

// The child ids of `field`'s records of the business that stock changes
// still name while the cloud has not taken them: pending or submitted, or
// kept back for review after damage (never sent).
QSet<QString> recordsOfWaitingCommands(const QString& businessId, const QString& field,
                                       const QList<offline::LocalInventoryCommand>& commands);

// Lays a snapshot's rows (newest first) over the business's list `field`
// ("purchaseOrders" or "stockTransfers"): a row replaces the record of its
// child id where the two differ, a row without a local record is added
// among the others by its creation time (newest first), and a record of
// this device whose child id `kept` names is left as it is. Unreadable rows
// are skipped. The records taken from the rows go to `taken`
// (their map forms). Whether the list changed.
bool mergeLatestRecords(BusinessWorkspace& business, const QString& field, const rt::List& rows,
                        const std::function<bool(const QString& childId)>& kept, rt::List* taken = nullptr);

}  // namespace record_listeners

class RecordListeners : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kReconnectDelay{5};

    RecordListeners(SyncContext context, ChildChangeSync& children, QObject* parent = nullptr);

    // Cancels the running listeners and opens new ones on the active business.
    void start();
    void stop();
    // Started on a business and not stopped since (also while a failed
    // listener waits to open again).
    bool isStarted() const { return _started; }
    quint64 generation() const { return _generation; }

    // A snapshot of `field`'s newest records; ignored when it belongs to
    // another generation or business, or a newer one of the list came.
    void applySnapshot(const QString& field, const QString& businessId, quint64 generation, const rt::List& rows);
    void handleError(const QString& field, quint64 generation, const QString& error);

private:
    bool current(const QString& businessId, quint64 generation) const;
    void cancelAll();
    QCoro::Task<> merge(QString field, QString businessId, quint64 generation, quint64 serial, rt::List rows);

    SyncContext _c;
    ChildChangeSync& _children;
    quint64 _generation = 0;
    bool _started = false;
    // Set while this device shows the interrupted notice for a failure of these listeners.
    bool _interrupted = false;
    WatchSubscription _orders;
    WatchSubscription _transfers;
    // By list: raised by every snapshot, so that a merge that waited gives
    // way to a newer snapshot of its list.
    QHash<QString, quint64> _serials;
    // By list: raised by every edit of it, so that a merge can tell the list
    // was edited while it read the stock queue.
    QHash<QString, quint64> _edits;
    rt::Clock::TimerHandle _reconnect;
    rt::Lifetime _lifetime;
};

}  // namespace quorvel_app::firebase
