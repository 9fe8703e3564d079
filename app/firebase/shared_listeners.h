#pragma once

// Live listeners on the active business's cloud data: latest sales,
// products, today's summary, latest stock movements and, for a spa, the
// latest appointments. Each snapshot is merged into the workspace without
// losing work this device has not sent yet; the products snapshot decides a
// product's fields, and a movement only moves stock that is newer than the
// product this device holds. A generation number makes every listener of an
// earlier start harmless; a failed listener reconnects after five seconds
// unless the device is offline.

#include "app/firebase/child_change_sync.h"
#include "app/firebase/firestore_business_repository.h"
#include "app/firebase/snapshot_merges.h"
#include "app/firebase/sync_context.h"
#include "app/model/business_workspace.h"
#include "platform/runtime/lifetime.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace quorvel_app::firebase {

// The appointments after a spa snapshot and how many public-link bookings were new.
struct SpaSnapshotMerge {
    QList<SpaAppointment> appointments;
    int newOnlineBookings = 0;
};

// Merges a spa snapshot's rows into a business's appointments: the spa's own
// merge, which reads rows one by one and takes public-link rows as requests
// only. The spa feature implements it.
class SpaRowsMerger {
public:
    virtual ~SpaRowsMerger() = default;
    virtual SpaSnapshotMerge mergeSpaRows(const BusinessWorkspace& business, const rt::List& rows,
                                          const rt::DateTime& now) const = 0;
};

class SharedListeners : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kReconnectDelay{5};
    static inline const QString kInterrupted =
        QStringLiteral("Live updates were interrupted. Reconnecting automatically.");

    // Without `spaRows` spa snapshots are ignored.
    SharedListeners(SyncContext context, ChildChangeSync& children, const SpaRowsMerger* spaRows = nullptr,
                    QObject* parent = nullptr);

    // Cancels the running listeners and opens new ones on the active business.
    void start();
    void stop();
    quint64 generation() const { return _generation; }
    // The business date the listeners were started on; none while stopped.
    const std::optional<QString>& dateId() const { return _dateId; }
    bool isListening() const { return _sales.isActive(); }

    // Sales an older page brought in; a sales snapshot keeps them.
    QSet<QString>& olderLoadedSaleIdentities() { return _olderLoaded; }
    // A workspace load, an offline sign-in, a business switch or a logout.
    void forgetSaleIdentities();

    // The merges; each ignores a snapshot of another generation or business.
    void applySalesSnapshot(const QString& businessId, quint64 generation, const rt::List& rows);
    void applyProductsSnapshot(const QString& businessId, quint64 generation, const ProductRows& snapshot);
    void applySummarySnapshot(const QString& businessId, quint64 generation, const std::optional<rt::Map>& summary);
    void applyMovementSnapshot(const QString& businessId, quint64 generation, const rt::List& rows);
    void applySpaSnapshot(const QString& businessId, quint64 generation, const rt::List& rows);
    void handleError(const QString& label, quint64 generation, const QString& error);
    // Product documents read on their own, as the server held them once the
    // cloud answered on work of this device: each product whose code no
    // queued work protects takes their stock, warehouse stock, purchase
    // price and cost layers (nothing else: the products snapshot decides the
    // rest), unless the device heard of a newer change of it meanwhile. The
    // products of `goneCodes`, which the cloud no longer holds, go, unless
    // queued work protects them or a change of them waits to be sent. A
    // lookup by code for each: nothing here runs over the catalogue. Whether
    // a product changed.
    bool takeProductStock(const QString& businessId, const ProductRows& documents,
                          const QSet<QString>& goneCodes = {});

    // The codes (trimmed, lower-cased) of the active business's products
    // whose stock stays this device's: stock changes and sales still on
    // their way to the cloud (a sale the cloud refused is not: the cloud's
    // stock never had it taken off).
    QSet<QString> protectedProductCodes() const;

signals:
    // New online bookings arrived (count); the frame offers "View".
    void onlineBookingsArrived(int count);
    // The active workspace's products were replaced by a snapshot.
    void productsReplaced();

private:
    bool current(const QString& businessId, quint64 generation) const;
    void markHealthy();
    void cancelAll();
    QCoro::Task<> mergeSales(QString businessId, quint64 generation, quint64 serial, rt::List rows);
    QCoro::Task<> mergeProducts(QString businessId, quint64 generation, quint64 serial, ProductRows snapshot);
    // What `rows` are merged with: the business's products as they are now,
    // the record changes waiting to be sent and the codes the queues
    // protect. None once the business is gone.
    QCoro::Task<std::optional<snapshot_merges::ProductsMergeInput>> productsMergeInput(QString businessId,
                                                                                       const rt::List& rows);

    SyncContext _c;
    ChildChangeSync& _children;
    const SpaRowsMerger* _spaRows;
    quint64 _generation = 0;
    quint64 _productsSerial = 0;
    quint64 _salesSerial = 0;
    WatchSubscription _sales;
    WatchSubscription _products;
    WatchSubscription _movements;
    WatchSubscription _spa;
    WatchSubscription _summary;
    rt::Clock::TimerHandle _reconnect;
    std::optional<QString> _dateId;
    QSet<QString> _olderLoaded;
    // What the active business's products hold of the cloud's stock, and since when.
    snapshot_merges::StockHeardAt _stockHeardAt;
    rt::Lifetime _lifetime;
};

}  // namespace quorvel_app::firebase
