#include "app/firebase/cloud_differences.h"

#include "platform/runtime/json.h"

#include <QHash>

#include <algorithm>
#include <limits>

namespace quorvel_app::firebase::cloud_differences {

namespace {

// The kinds whose lists the journal keeps by record are compared record by
// record; the rest of the business as its map.
constexpr RecordKinds kByRecord = RecordKind::customers | RecordKind::expenses;

// The key an entry is matched by: what it says, its instant first.
QString entryKey(const InventoryAuditEntry& entry) {
    const QChar apart(0x1f);
    return QString::number(entry.timestamp.microsecondsSinceEpoch()) + apart + entry.productCode + apart +
           entry.reason.value_or(QString()) + apart + QString::number(entry.delta);
}

// Entries of one instant (the lines of one sale or stock change, sales of
// one moment) come from the cloud in an order of its own, that of their
// documents' names, which need not be the order this device put them in.
// Compared place by place against the longer list held here (the cloud's
// copy holds only the newest page), one pair out of order set every older
// entry a place off, and the history was taken whole. Where that happens,
// the entries are matched by what they say: those of one instant in
// another order are a few moved, as the journal keeps them.
ListChanges historyDifferences(const QList<InventoryAuditEntry>& shown, const QList<InventoryAuditEntry>& cloud) {
    const ListChanges inPlace = record_changes::differences(shown, cloud);
    if (!inPlace.whole) return inPlace;
    QList<InventoryAuditEntry> matched = cloud;
    const ListChanges byEntry = record_changes::alignByKey(shown, matched, entryKey);
    return byEntry.whole ? inPlace : byEntry;
}

// Each run of entries of one instant in `cloud` in the order `shown` holds
// them; entries `shown` lacks keep their place after the others of the run.
void orderTiesAsShown(const QList<InventoryAuditEntry>& shown, QList<InventoryAuditEntry>& cloud) {
    const auto instant = [](const InventoryAuditEntry& entry) { return entry.timestamp.microsecondsSinceEpoch(); };
    QHash<QString, qsizetype> placeOf;
    const auto placed = [&](const InventoryAuditEntry& entry) {
        return placeOf.value(entryKey(entry), std::numeric_limits<qsizetype>::max());
    };
    qsizetype start = 0;
    while (start < cloud.size()) {
        qsizetype end = start + 1;
        while (end < cloud.size() && instant(cloud.at(end)) == instant(cloud.at(start))) ++end;
        if (end - start > 1) {
            if (placeOf.isEmpty())
                for (qsizetype i = shown.size() - 1; i >= 0; --i) placeOf.insert(entryKey(shown.at(i)), i);
            std::stable_sort(cloud.begin() + start, cloud.begin() + end,
                             [&](const InventoryAuditEntry& a, const InventoryAuditEntry& b) {
                                 return placed(a) < placed(b);
                             });
        }
        start = end;
    }
}

// Where records were moved or removed, the entries that stay take the shown
// copies in the cloud's list (the cloud's may name their instant in another
// zone, the same entry otherwise), so that they are the records shown.
void keepShownEntries(const QList<InventoryAuditEntry>& shown, const ListChanges& found,
                      QList<InventoryAuditEntry>& cloud) {
    if (found.whole || (found.removed.isEmpty() && found.inserted.isEmpty())) return;
    auto gone = found.removed.cbegin();
    for (qsizetype position = 0; position < shown.size(); ++position) {
        if (gone != found.removed.cend() && *gone == position) {
            ++gone;
            continue;
        }
        if (found.replaced.contains(position)) continue;
        const qsizetype at = found.currentIndex(position);
        if (at >= 0 && at < cloud.size()) cloud[at] = shown.at(position);
    }
}

}  // namespace

QList<BusinessWorkspace> copiesForWorker(const QList<BusinessWorkspace>& businesses) {
    QList<BusinessWorkspace> copies;
    copies.reserve(businesses.size());
    for (const BusinessWorkspace& business : businesses) copies.append(business);
    return copies;
}

RecordKinds kindsOf(const Differences& found) {
    if (found.rest) return kAllRecordKinds;
    RecordKinds kinds;
    if (!found.products.isEmpty()) kinds |= RecordKind::products | RecordKind::stock;
    if (!found.sales.isEmpty()) kinds |= RecordKind::sales;
    if (!found.auditLog.isEmpty()) kinds |= RecordKind::auditLog;
    if (!found.customers.isEmpty()) kinds |= RecordKind::customers;
    if (!found.expenses.isEmpty() || !found.ownerWithdrawals.isEmpty()) kinds |= RecordKind::expenses;
    return kinds;
}

Differences between(const BusinessWorkspace& shown, BusinessWorkspace& cloud) {
    orderTiesAsShown(shown.auditLog, cloud.auditLog);
    Differences found;
    found.products = record_changes::differences(shown.products, cloud.products);
    found.sales = record_changes::differences(shown.recentSales, cloud.recentSales);
    found.auditLog = historyDifferences(shown.auditLog, cloud.auditLog);
    found.customers = record_changes::differences(shown.customers, cloud.customers);
    found.expenses = record_changes::differences(shown.expenses(), cloud.expenses());
    found.ownerWithdrawals = record_changes::differences(shown.ownerWithdrawals(), cloud.ownerWithdrawals());
    // Dates compare as the stores keep them (see record_changes::sameRecord).
    const rt::Map shownRest = shown.toMapWithoutLongLists(kByRecord);
    const rt::Map cloudRest = cloud.toMapWithoutLongLists(kByRecord);
    found.rest = shownRest != cloudRest &&
                 rt::json::encodeWithDatesAsUtcText(shownRest) != rt::json::encodeWithDatesAsUtcText(cloudRest);
    return found;
}

void take(BusinessWorkspace& shown, BusinessWorkspace& cloud, const Differences& found) {
    RecordChanges& changes = shown.changes();
    record_changes::takeDifferences(shown.products, changes.products, found.products, cloud.products);
    record_changes::takeDifferences(shown.recentSales, changes.sales, found.sales, cloud.recentSales);
    keepShownEntries(shown.auditLog, found.auditLog, cloud.auditLog);
    record_changes::takeDifferences(shown.auditLog, changes.auditLog, found.auditLog, cloud.auditLog);
    record_changes::takeDifferences(shown.customers, changes.customers, found.customers, cloud.customers);
    record_changes::takeDifferences(shown.expenses(), changes.expenses, found.expenses, cloud.expenses());
    record_changes::takeDifferences(shown.ownerWithdrawals(), changes.ownerWithdrawals, found.ownerWithdrawals,
                                    cloud.ownerWithdrawals());
    if (!found.rest) return;
    // The cloud's own fields around the lists kept above, with what belongs
    // to the shown object: its indexes, its marks and the edit's notes.
    cloud.products = std::move(shown.products);
    cloud.recentSales = std::move(shown.recentSales);
    cloud.auditLog = std::move(shown.auditLog);
    cloud.customers = std::move(shown.customers);
    cloud.expenses() = std::move(shown.expenses());
    cloud.ownerWithdrawals() = std::move(shown.ownerWithdrawals());
    cloud.productKeys = std::move(shown.productKeys);
    cloud.unsavedChanges = std::move(shown.unsavedChanges);
    cloud.productsMark = shown.productsMark;
    cloud.salesMark = shown.salesMark;
    std::swap(shown, cloud);
    shown.changes().rest = true;
}

}  // namespace quorvel_app::firebase::cloud_differences
