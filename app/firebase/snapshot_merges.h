#pragma once

// How cloud snapshots and older pages are laid into a workspace without
// losing work this device has not sent yet. Pure functions: the listeners
// and the older-page loading call them after they re-checked that the
// snapshot still belongs to the active business.

#include "app/model/business_workspace.h"
#include "app/offline/business_child_outbox.h"
#include "platform/runtime/value.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

namespace quorvel_app::firebase {

namespace snapshot_merges {

// What must not be replaced by a sales snapshot.
struct LocalSaleKeep {
    QSet<QString> unconfirmedSaleIds;      // sales queued here, not yet confirmed
    QSet<QString> olderLoadedIdentities;   // sales that an older page brought in
};

struct SalesMerge {
    QList<SaleRecord> sales;      // newest first
    QSet<QString> cloudIdentities;  // the snapshot's sharing identities
};

// The cloud's latest sales, then the local sales that are still unconfirmed
// or came from an older page; queued changes of sales of `businessId`
// (returns, credit payments not yet replayed) are laid over the result, so
// they survive until the cloud has them.
SalesMerge mergeSales(const rt::List& rows, const QList<SaleRecord>& local, const LocalSaleKeep& keep,
                      const QList<offline::PendingBusinessChildMutation>& queued, const QString& businessId);

struct ProductsMergeInput {
    rt::List rows;
    QList<offline::PendingBusinessChildMutation> queued;  // the whole child-change queue
    QString businessId;
    QList<Product> local;
    QHash<QString, bool> inFlight;        // product child id -> deletion, of saves still running
    QSet<QString> protectedCodes;         // trimmed, lower-cased: their stock stays local
    quint32 accent = 0;
};

// The products of a snapshot with queued changes, running saves and
// protected stock laid over them, in catalogue order.
QList<Product> mergeProducts(const ProductsMergeInput& input);
// The order the cloud's products are shown and kept in: by lower-cased name,
// then code, equal ones as they were.
void sortInCatalogueOrder(QList<Product>& products);

// The lower-cased product codes of the receipts of local sales whose id is in
// `saleIds`: stock those sales took here is not yet in the cloud's figures.
QSet<QString> productCodesOfSales(const QList<SaleRecord>& sales, const QSet<QString>& saleIds);

// When this device last heard from the cloud of each product's stock, by
// trimmed, lower-cased code: the change time of the product document that a
// products snapshot brought, or of a newer movement merged since. The cloud
// writes a movement and its product's document in one commit, at one time.
using StockHeardAt = QHash<QString, rt::Timestamp>;

// Notes the change time of each row of a products snapshot: what the device
// holds of those products is the cloud's as of then.
void noteProductTimes(StockHeardAt& heardAt, const rt::List& rows, const QList<std::optional<rt::Timestamp>>& changedAt);

// Applies the newest movement of each product (rows newest first) to the
// products whose code is not protected, when the movement is newer than what
// the device heard of that product (`heardAt`, which it then moves on): the
// stock at the locations it moved and the cost layers it left. Nothing else of
// a product comes from a movement: its prices, names and codes are the
// product document's. A product the device has heard nothing of waits for its
// products snapshot. Notes each product it changes in `changes` when given;
// true when a product changed.
bool applyInventoryMovements(QList<Product>& products, const rt::List& rows, const QSet<QString>& protectedCodes,
                             StockHeardAt& heardAt, ListChanges* changes = nullptr);

// Lays the queued changes of the map's business over a cloud workspace map,
// in queue order.
void overlayPendingChildren(rt::Map& workspace, const QList<offline::PendingBusinessChildMutation>& queued);

// Merges an older page of `field` into the workspace: sales by sharing
// identity (their identities are added to `olderLoaded`), the other paged
// lists by child id, a record already present replaced in place. Returns
// whether anything was added or replaced.
bool mergeOlderPage(BusinessWorkspace& workspace, const QString& field, const rt::List& rows,
                    QSet<QString>& olderLoaded);

// The cloud's sales first, then each local sale whose identity the cloud
// lacks; newest first.
QList<SaleRecord> mergeReloadedSales(const QList<SaleRecord>& cloud, const QList<SaleRecord>& local);

}  // namespace snapshot_merges

}  // namespace quorvel_app::firebase
