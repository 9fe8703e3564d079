/*
 * Turns the name of a workspace list into the record kinds an edit of it touches, by a linear
 * search of a fixed table.
 */
#include "app/model/business_change.h"

#include <array>
#include <utility>

namespace quorvel_app {

// Names match exactly, case included, and several may share a kind: "ownerWithdrawals" gives
// expenses. "products" gives products without stock.
RecordKinds recordKindOfField(QStringView field) {
    static constexpr std::array<std::pair<const char16_t*, RecordKind>, 17> kFields{{
        {u"products", RecordKind::products},
        {u"recentSales", RecordKind::sales},
        {u"auditLog", RecordKind::auditLog},
        {u"auditEntries", RecordKind::auditLog},
        {u"suppliers", RecordKind::suppliers},
        {u"purchaseOrders", RecordKind::purchaseOrders},
        {u"stockTransfers", RecordKind::stockTransfers},
        {u"stockDispositions", RecordKind::stockDispositions},
        {u"stockCounts", RecordKind::stockCounts},
        {u"customers", RecordKind::customers},
        {u"expenses", RecordKind::expenses},
        {u"ownerWithdrawals", RecordKind::expenses},
        {u"spaServices", RecordKind::spa},
        {u"spaStaff", RecordKind::spa},
        {u"spaResources", RecordKind::spa},
        {u"spaAppointments", RecordKind::spa},
        {u"sales", RecordKind::sales},
    }};
    for (const auto& [name, kind] : kFields)
        if (field == QStringView(name)) return kind;
    // A name the table lacks counts as touching everything, which costs extra refreshes but leaves
    // no page stale.
    return kAllRecordKinds;
}

}  // namespace quorvel_app
