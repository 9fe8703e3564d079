/*
 * Reads four enumerations from an optional name: a present name goes through enumFromName, which
 * has its own fallback for unknown names, and an absent one takes the table's fallback directly.
 */
#include "app/model/enumerations.h"

namespace quorvel_app {

namespace {

template <typename E>
E fromOptionalName(const std::optional<QString>& name) {
    return name ? enumFromName<E>(*name) : enumTable<E>().fallback;
}

}  // namespace

PrinterConnectionType printerConnectionTypeFromName(const std::optional<QString>& name) {
    return fromOptionalName<PrinterConnectionType>(name);
}

PurchaseOrderStatus purchaseOrderStatusFromName(const std::optional<QString>& name) {
    return fromOptionalName<PurchaseOrderStatus>(name);
}

PurchasePaymentType purchasePaymentTypeFromName(const std::optional<QString>& name) {
    return fromOptionalName<PurchasePaymentType>(name);
}

// "restock" gives restock, while "Restock" or no name gives edited.
InventoryAuditAction inventoryAuditActionFromName(const std::optional<QString>& name) {
    return fromOptionalName<InventoryAuditAction>(name);
}

}  // namespace quorvel_app
