#include "app/offline/kept_review.h"

#include "app/model/business_content_hash.h"
#include "app/model/business_time.h"
#include "app/model/stock_records.h"
#include "platform/runtime/json.h"

#include <QHash>
#include <QSet>

#include <exception>

namespace quorvel_app::offline::kept_review {

namespace {

const QString kPayload = QStringLiteral("payload");
const QString kProductCode = QStringLiteral("productCode");
const QString kProductChanges = QStringLiteral("productChanges");
const QString kInventoryMovements = QStringLiteral("inventoryMovements");
const QString kOfflineAtCheckout = QStringLiteral("offlineAtCheckout");
const QString kNone = QStringLiteral("(none)");
// Longer texts are cut: a difference names the value, the receipt shows it whole.
constexpr qsizetype kShownText = 80;

// The queue's bookkeeping of an entry, which says nothing of what it records.
const QSet<QString>& bookkeeping() {
    static const QSet<QString> keys{
        QStringLiteral("status"),       QStringLiteral("lastAttemptAt"), QStringLiteral("lastError"),
        QStringLiteral("attempts"),     QStringLiteral("permanentFailure"), QStringLiteral("keptForReview"),
        QStringLiteral("reviewedAfterDamage"),
    };
    return keys;
}

QString shown(const rt::Value& value) {
    QString text;
    if (const QString* plain = value.ifText()) {
        text = u'"' + *plain + u'"';
    } else if (value.isNull()) {
        text = QStringLiteral("null");
    } else {
        try {
            text = QString::fromUtf8(rt::json::encode(value));
        } catch (const std::exception&) {
            text = rt::describeKind(value);
        }
    }
    return text.size() > kShownText ? text.left(kShownText - 1) + QChar(0x2026) : text;
}

QString joined(const QString& path, const QString& step) {
    return path.isEmpty() ? step : path + QStringLiteral(" \u203A ") + step;
}

void compare(const QString& path, const rt::Value& kept, const rt::Value& own, QList<Difference>& out);

void compareMaps(const QString& path, const rt::Map& kept, const rt::Map& own, bool top, QList<Difference>& out) {
    const auto skipped = [&](const QString& key) { return top && bookkeeping().contains(key); };
    for (const auto& [key, value] : kept) {
        if (skipped(key)) continue;
        const QString at = top && key == kPayload ? path : joined(path, key);
        const rt::Value* other = own.find(key);
        if (!other) {
            out.append({joined(path, key), shown(value), kNone});
            continue;
        }
        if (top && key == kPayload && value.ifMap() && other->ifMap()) {
            compareMaps(at, *value.ifMap(), *other->ifMap(), false, out);
            continue;
        }
        compare(at, value, *other, out);
    }
    for (const auto& [key, value] : own)
        if (!skipped(key) && !kept.contains(key)) out.append({joined(path, key), kNone, shown(value)});
}

void compare(const QString& path, const rt::Value& kept, const rt::Value& own, QList<Difference>& out) {
    if (kept == own) return;
    if (kept.ifMap() && own.ifMap()) {
        compareMaps(path, *kept.ifMap(), *own.ifMap(), false, out);
        return;
    }
    const rt::List* keptList = kept.ifList();
    const rt::List* ownList = own.ifList();
    if (keptList && ownList) {
        for (qsizetype i = 0; i < std::max(keptList->size(), ownList->size()); ++i) {
            const QString at = joined(path, QString::number(i + 1));
            if (i >= keptList->size()) out.append({at, kNone, shown(ownList->at(i))});
            else if (i >= ownList->size()) out.append({at, shown(keptList->at(i)), kNone});
            else compare(at, keptList->at(i), ownList->at(i), out);
        }
        return;
    }
    out.append({path, shown(kept), shown(own)});
}

// This device's record of the kept sale: by its id, else by its receipt
// reference, in the entry's business first.
std::pair<const BusinessWorkspace*, const SaleRecord*> findSale(const LocalSaleSubmission& kept,
                                                                const QList<BusinessWorkspace>& businesses) {
    QList<const BusinessWorkspace*> order;
    for (const BusinessWorkspace& business : businesses)
        if (business.id == kept.businessId) order.prepend(&business);
        else order.append(&business);
    for (const BusinessWorkspace* business : order)
        if (const SaleRecord* sale = business->saleWithId(kept.saleId)) return {business, sale};
    const QString reference = SaleQueue::reviewName(kept);
    if (!reference.isEmpty())
        for (const BusinessWorkspace* business : order)
            if (const SaleRecord* sale = business->saleWithReceiptReference(reference)) return {business, sale};
    return {nullptr, nullptr};
}

// The stock movement a checkout queued for one product of the sale: the
// business's own audit entry of it, else the kept one's figures where they
// agree with each other, everything else taken from the sale. None when
// neither can be vouched for.
std::optional<InventoryAuditEntry> movementOf(const BusinessWorkspace& business, const SaleRecord& sale,
                                              const QString& code, const QString& name, qint64 sold,
                                              const rt::Value& keptMovement) {
    const QString reason = QStringLiteral("Completed sale ") + sale.receipt->reference;
    // A checkout dates its movements in local time, which their document ids
    // are made of; the stored forms keep milliseconds.
    const rt::DateTime at = sale.timestamp.toLocal();
    for (InventoryAuditEntry entry : business.auditLog) {
        if (entry.productCode != code || entry.reason != reason ||
            entry.timestamp.microsecondsSinceEpoch() / 1000 != at.microsecondsSinceEpoch() / 1000)
            continue;
        entry.timestamp = at;
        return entry;
    }
    const rt::Map* map = keptMovement.ifMap();
    if (!map) return std::nullopt;
    InventoryAuditEntry entry;
    try {
        entry = InventoryAuditEntry::fromMap(*map);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    entry.productCode = code;
    entry.productName = name;
    entry.action = InventoryAuditAction::adjustment;
    entry.delta = -sold;
    entry.reason = reason;
    entry.timestamp = at;
    if (entry.previousQuantity + entry.delta != entry.newQuantity) return std::nullopt;
    return entry;
}

// The product changes and stock movements a checkout queued for the sale,
// from its receipt, the business's products and audit log (see movementOf):
// one per product code, in the order the receipt first names it. None when
// a product is no longer there, or a movement cannot be vouched for.
std::optional<std::pair<rt::List, rt::List>> stockChanges(const BusinessWorkspace& business, const SaleRecord& sale,
                                                          const rt::Map& keptPayload) {
    QStringList codes;
    QHash<QString, qint64> sold;
    QHash<QString, QString> names;
    for (const ReceiptItem& item : sale.receipt->items) {
        if (item.productCode.isEmpty()) continue;  // a service: no stock
        if (!sold.contains(item.productCode)) {
            codes.append(item.productCode);
            names.insert(item.productCode, item.name);
        }
        sold[item.productCode] += item.quantity;
    }
    const rt::List* keptMovements = keptPayload.value(kInventoryMovements).ifList();
    rt::List changes;
    rt::List movements;
    for (qsizetype i = 0; i < codes.size(); ++i) {
        const Product* product = business.productWithCode(codes[i]);
        if (!product) return std::nullopt;
        const rt::Map productMap = product->toMap();
        changes.append(rt::Map{
            {QStringLiteral("productId"),
             firestore_business_repository::normalizedBusinessChildId(QStringLiteral("products"), productMap, 0)},
            {kProductCode, productMap.value(kProductCode)},
            {QStringLiteral("quantityDelta"), -sold.value(codes[i])},
        });
        const rt::Value keptMovement = keptMovements && i < keptMovements->size() ? keptMovements->at(i) : rt::Value();
        const std::optional<InventoryAuditEntry> entry =
            movementOf(business, sale, codes[i], names.value(codes[i]), sold.value(codes[i]), keptMovement);
        if (!entry) return std::nullopt;
        rt::Map movement = entry->toMap();
        movement.insert(QStringLiteral("documentId"),
                        firestore_business_repository::normalizedBusinessChildId(QStringLiteral("auditLog"), movement, i));
        movements.append(std::move(movement));
    }
    return std::pair(std::move(changes), std::move(movements));
}

qsizetype listSize(const rt::Map& payload, const QString& key) {
    const rt::List* list = payload.value(key).ifList();
    return list ? list->size() : -1;
}

}  // namespace

QList<Difference> differences(const rt::Map& kept, const rt::Map& own) {
    QList<Difference> out;
    compareMaps(QString(), kept, own, true, out);
    return out;
}

SaleReview reviewSale(const LocalSaleSubmission& kept, const QList<BusinessWorkspace>& businesses,
                      const QString& userId, const QString& ownerId) {
    SaleReview review;
    const auto [business, sale] = findSale(kept, businesses);
    if (!sale) return review;
    review.record = *sale;
    if (!sale->receipt) return review;
    const std::optional<std::pair<rt::List, rt::List>> stock = stockChanges(*business, *sale, kept.payload);
    if (!stock) return review;
    // The record as its checkout queued it: returns and payments come later, as changes of their own.
    SaleRecord atCheckout = *sale;
    atCheckout.returns.clear();
    atCheckout.creditPayments.clear();
    const rt::Value offline = kept.payload.value(kOfflineAtCheckout);
    rt::Map payload{
        {QStringLiteral("cashierId"), userId},
        {QStringLiteral("terminalId"), QStringLiteral("pos-") + userId},
        {QStringLiteral("occurredAt"), sale->timestamp},
        {kOfflineAtCheckout, offline.ifBool() ? offline : rt::Value(false)},
        {QStringLiteral("summaryDate"), business_time::businessDateId(sale->timestamp, business->timeZone)},
        {QStringLiteral("sale"), atCheckout.toMap()},
        {QStringLiteral("saleDocumentId"), sale->saleId},
        {kProductChanges, stock->first},
        {kInventoryMovements, stock->second},
    };
    // A damaged byte leaves the lists as long as they were, or unreadable:
    // another length means the sale is not the one this device shows.
    if (listSize(kept.payload, kProductChanges) != stock->first.size() ||
        listSize(kept.payload, kInventoryMovements) != stock->second.size())
        return review;
    LocalSaleSubmission own{.saleId = sale->saleId,
                            .ownerId = ownerId,
                            .businessId = business->id,
                            .payload = std::move(payload),
                            .status = SaleSyncStatus::pending,
                            .createdAt = sale->timestamp};
    review.differences = differences(SaleQueue::storedForm(kept.toMap()), SaleQueue::storedForm(own.toMap()));
    review.own = std::move(own);
    return review;
}

}  // namespace quorvel_app::offline::kept_review
