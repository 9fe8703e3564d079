#include "app/model/enumerations.h"

namespace stallwick_app {

namespace {

template <typename E>
E fromOptionalName(const std::optional<QString>& name) {
    return name ? enumFromName<E>(*name) : enumTable<E>().fallback;
}

}  // namespace

PrinterConnectionType _printerConnectionTypeFromName(const std::optional<QString>& name) {
    return fromOptionalName<PrinterConnectionType>(name);
}

PurchaseOrderStatus _purchaseOrderStatusFromName(const std::optional<QString>& name) {
    return fromOptionalName<PurchaseOrderStatus>(name);
}

PurchasePaymentType _purchasePaymentTypeFromName(const std::optional<QString>& name) {
    return fromOptionalName<PurchasePaymentType>(name);
}

InventoryAuditAction _inventoryAuditActionFromName(const std::optional<QString>& name) {
    return fromOptionalName<InventoryAuditAction>(name);
}

}  // namespace stallwick_app
