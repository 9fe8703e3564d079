#include "app/firebase/cloud_differences.h"

#include "platform/runtime/json.h"

namespace quorvel_app::firebase::cloud_differences {

namespace {

// The kinds whose lists the journal keeps by record are compared record by
// record; the rest of the business as its map.
constexpr RecordKinds kByRecord = RecordKind::customers | RecordKind::expenses;

}  // namespace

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

Differences between(const BusinessWorkspace& shown, const BusinessWorkspace& cloud) {
    Differences found;
    found.products = record_changes::differences(shown.products, cloud.products);
    found.sales = record_changes::differences(shown.recentSales, cloud.recentSales);
    found.auditLog = record_changes::differences(shown.auditLog, cloud.auditLog);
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
