#include "app/firebase/queued_sales.h"

#include "app/model/fifo_cost.h"
#include "app/model/record_changes.h"
#include "app/model/sale_record.h"
#include "app/model/stock_records.h"

#include <QHash>
#include <QSet>

#include <exception>
#include <optional>

namespace quorvel_app::firebase::queued_sales {

namespace {

const QString kSale = QStringLiteral("sale");
const QString kProductChanges = QStringLiteral("productChanges");
const QString kInventoryMovements = QStringLiteral("inventoryMovements");
const QString kProductCode = QStringLiteral("productCode");
const QString kQuantityDelta = QStringLiteral("quantityDelta");
const QString kDocumentId = QStringLiteral("documentId");

// What a queue entry says its checkout did.
struct QueuedSale {
    SaleRecord sale;
    rt::Map saleMap;
    QList<std::pair<QString, qint64>> sold;  // product code, quantity
    rt::List movements;                      // the audit entries' maps
    // Read back from a damaged record: its texts may be what the damage
    // changed, so it is never shown from that record.
    bool kept = false;
};

std::optional<QueuedSale> readQueued(const offline::LocalSaleSubmission& entry) {
    const rt::Map* saleMap = entry.payload.value(kSale).ifMap();
    if (!saleMap) return std::nullopt;
    QueuedSale queued;
    try {
        queued.sale = SaleRecord::fromMap(*saleMap);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (queued.sale.saleId.trimmed().isEmpty()) return std::nullopt;
    queued.saleMap = *saleMap;
    queued.kept = entry.keptForReview;
    if (const rt::List* changes = entry.payload.value(kProductChanges).ifList()) {
        for (const rt::Value& item : *changes) {
            const rt::Map* change = item.ifMap();
            const QString* code = change ? change->value(kProductCode).ifText() : nullptr;
            const auto* delta = change ? change->value(kQuantityDelta).ifInt() : nullptr;
            if (code && delta && *delta < 0) queued.sold.append({*code, -*delta});
        }
    }
    if (const rt::List* movements = entry.payload.value(kInventoryMovements).ifList()) {
        for (const rt::Value& item : *movements) {
            const rt::Map* movement = item.ifMap();
            if (!movement) continue;
            rt::Map audit = *movement;
            audit.remove(kDocumentId);
            queued.movements.append(std::move(audit));
        }
    }
    return queued;
}

// The queued sales of the business that `pick` takes, in queue order.
template <typename Pick>
QList<QueuedSale> queuedOf(const QString& businessId, const QList<offline::LocalSaleSubmission>& queued, Pick pick) {
    QList<QueuedSale> sales;
    for (const offline::LocalSaleSubmission& entry : queued) {
        if (entry.businessId != businessId || !pick(entry)) continue;
        if (std::optional<QueuedSale> sale = readQueued(entry)) sales.append(std::move(*sale));
    }
    return sales;
}

QList<QueuedSale> unsentOf(const QString& businessId, const QList<offline::LocalSaleSubmission>& queued) {
    return queuedOf(businessId, queued, isUnsent);
}

QSet<QString> listedSaleIds(const BusinessWorkspace& business) {
    QSet<QString> ids;
    ids.reserve(business.recentSales.size());
    for (const SaleRecord& sale : business.recentSales) ids.insert(sale.saleId);
    return ids;
}

// Takes `quantity` of the product with that code off its shop stock and
// cost layers, as a checkout does.
void deduct(BusinessWorkspace& business, const QString& code, qint64 quantity) {
    const qsizetype index = business.indexOfProductWithCode(code);
    if (index < 0) return;
    Product& product = business.products[index];
    FifoCostResult cost = consumeFifoCost(product, quantity);
    product.stockQuantity -= quantity;
    product.costLayers = std::move(cost.layers);
    business.changes().products.noteReplaced(index, business.products.size());
}

// The sale in its place among the sales (newest first).
void putBackSale(BusinessWorkspace& business, const QueuedSale& queued) {
    qsizetype at = 0;
    while (at < business.recentSales.size() && !(business.recentSales.at(at).timestamp < queued.sale.timestamp)) ++at;
    record_changes::insert(business.recentSales, business.changes().sales, at, queued.sale);
}

// The sale in its place among the sales, its movements at the head of the
// audit log.
void putBack(BusinessWorkspace& business, const QueuedSale& queued) {
    putBackSale(business, queued);
    for (const rt::Value& movement : queued.movements)
        record_changes::prepend(business.auditLog, business.changes().auditLog,
                                InventoryAuditEntry::fromMap(movement.asMap()));
}

// The stock movements `business` shows for its sale, in the order its
// checkout made them (the log is newest first).
rt::List shownMovements(const BusinessWorkspace& business, const SaleRecord& sale) {
    rt::List movements;
    if (!sale.receipt) return movements;
    const QString reason = QStringLiteral("Completed sale ") + sale.receipt->reference;
    const qint64 at = sale.timestamp.microsecondsSinceEpoch() / 1000;
    for (auto entry = business.auditLog.crbegin(); entry != business.auditLog.crend(); ++entry)
        if (entry->reason == reason && entry->timestamp.microsecondsSinceEpoch() / 1000 == at)
            movements.append(entry->toMap());
    return movements;
}

Restored restoredOf(const BusinessWorkspace& business, const QueuedSale& queued, bool putInNow) {
    Restored restored{business.id, putInNow ? queued.movements : rt::List{}, {}, queued.saleMap};
    for (const auto& [code, quantity] : queued.sold)
        if (const Product* product = business.productWithCode(code)) restored.products.append(product->toMap());
    return restored;
}

}  // namespace

bool isUnsent(const offline::LocalSaleSubmission& entry) {
    return entry.status == SaleSyncStatus::pending || entry.status == SaleSyncStatus::submitted ||
           entry.keptForReview;
}

bool isRefused(const offline::LocalSaleSubmission& entry) {
    return entry.status == SaleSyncStatus::needsReview && !entry.keptForReview;
}

QList<Restored> restoreMissing(BusinessWorkspace& business, const QList<offline::LocalSaleSubmission>& queued) {
    QList<Restored> restored;
    QSet<QString> listed;
    bool listedKnown = false;
    for (const QueuedSale& sale : unsentOf(business.id, queued)) {
        // The business lacks it and the damaged record is all there is:
        // the cashier sees it under the sale sync issues instead.
        if (sale.kept) continue;
        if (!listedKnown) {
            listed = listedSaleIds(business);
            listedKnown = true;
        }
        if (listed.contains(sale.sale.saleId)) continue;
        putBack(business, sale);
        for (const auto& [code, quantity] : sale.sold) deduct(business, code, quantity);
        listed.insert(sale.sale.saleId);
        restored.append(restoredOf(business, sale, true));
    }
    return restored;
}

QList<Restored> carryUnsent(BusinessWorkspace& cloud, const BusinessWorkspace* local,
                            const QList<offline::LocalSaleSubmission>& queued) {
    const QList<QueuedSale> unsent = unsentOf(cloud.id, queued);
    const QList<QueuedSale> refused = queuedOf(cloud.id, queued, isRefused);
    if (unsent.isEmpty() && refused.isEmpty()) return {};
    // Stock: the copy shown counts these sales; without one, they are counted here.
    QHash<QString, qint64> sold;
    for (const QueuedSale& sale : unsent)
        for (const auto& [code, quantity] : sale.sold) sold[code] += quantity;
    for (auto it = sold.cbegin(); it != sold.cend(); ++it) {
        const qsizetype index = cloud.indexOfProductWithCode(it.key());
        if (index < 0) continue;
        const qsizetype shown = local ? local->indexOfProductWithCode(it.key()) : -1;
        if (shown >= 0) {
            record_changes::replace(cloud.products, cloud.changes().products, index, local->products.at(shown));
        } else {
            deduct(cloud, it.key(), it.value());
        }
    }
    // Sales: the cloud's list keeps the ones this device's cache held; any other is put back.
    QSet<QString> listed = listedSaleIds(cloud);
    QList<Restored> carried;
    for (const QueuedSale& queuedSale : unsent) {
        QueuedSale shownSale;
        if (queuedSale.kept) {
            // Its record was damaged: put in as the copy shown has it, with
            // the movements that copy shows, or not at all.
            const SaleRecord* shown = local ? local->saleWithId(queuedSale.sale.saleId) : nullptr;
            if (!shown) continue;
            shownSale = {*shown, shown->toMap(), queuedSale.sold, shownMovements(*local, *shown), true};
        }
        const QueuedSale& sale = queuedSale.kept ? shownSale : queuedSale;
        const bool missing = !listed.contains(sale.sale.saleId);
        if (missing) {
            putBack(cloud, sale);
            listed.insert(sale.sale.saleId);
        }
        carried.append(restoredOf(cloud, sale, missing));
    }
    // A sale the cloud refused stays listed while it is held for review, as
    // it was before the start; its stock and history are the cloud's.
    for (const QueuedSale& sale : refused) {
        if (listed.contains(sale.sale.saleId)) continue;
        putBackSale(cloud, sale);
        listed.insert(sale.sale.saleId);
    }
    return carried;
}

}  // namespace quorvel_app::firebase::queued_sales
