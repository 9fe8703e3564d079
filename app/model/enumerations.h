#pragma once

#include "platform/runtime/value.h"

#include <QLatin1String>
#include <QList>
#include <QString>
#include <QStringView>

#include <array>
#include <cstddef>
#include <optional>

namespace quorvel_app {

// The enumerations of the data model. Stored and sent values use the value
// name, compared exactly (case-sensitive); an unknown name reads as the
// enumeration's fallback. Values are declared in the order of their name
// tables below: a value's position is its index in the table.

enum class PrinterConnectionType { system, network, bluetooth, usb };
enum class PurchaseOrderStatus { ordered, partiallyReceived, received };
enum class PurchasePaymentType { cash, credit };
enum class PurchaseReceivingLocation { shop, warehouse };
enum class StockLocation { shop, warehouse };
enum class ReturnStockDisposition { sellable, damaged, noRestock };
enum class StockCountScope { shop, warehouse, both };
enum class StockCountStatus { pendingReview, approved };
enum class StockDispositionType { damaged, ownerUse, gift, staffUse, sample, donation, internalUse, other };
enum class StockTransferDirection { warehouseToShop, shopToWarehouse };
enum class StockTransferStatus { dispatched, partiallyReceived, received };
enum class InventoryAuditAction { created, restock, adjustment, edited };
enum class SpaAppointmentStatus { pending, confirmed, checkedIn, inService, completed, cancelled, noShow };
enum class SaleSyncStatus { pending, submitted, confirmed, needsReview };
enum class InventoryCommandStatus { pending, submitted, confirmed, needsReview };
enum class TutorialStatus { inProgress, completed, skipped };
enum class PaymentMethod { cashSale, card, mobileMoney, creditSale, bankTransfer, splitPayment };
enum class PricingType { retail, wholesale };
enum class CashSaleWindowSection { details, order, footer, payment, despatched, invoices };
enum class InventorySubPage { overview, registerProduct, addStock, warehouseStorage, stockCounts, purchaseOrders };
enum class SaleSessionState { active, minimized, closed };
enum class ConnectionBannerKind { none, offline, cloudSyncIssue };
enum class DiscountMode { percentage, amount };

// One value of a name table: the stored name and, for enumerations that have
// one, the label shown to users (nullptr otherwise).
struct EnumEntry {
    const char* name;
    const char* label = nullptr;
};

template <typename E, std::size_t N>
struct EnumTable {
    const char* typeName;
    E fallback;  // what an unknown, missing or null name reads as
    std::array<EnumEntry, N> entries;

    constexpr bool hasLabels() const {
        for (const EnumEntry& entry : entries)
            if (entry.label == nullptr) return false;
        return true;
    }
};

template <typename E, std::size_t N>
constexpr EnumTable<E, N> makeEnumTable(const char* typeName, E fallback, const EnumEntry (&entries)[N]) {
    EnumTable<E, N> table{typeName, fallback, {}};
    for (std::size_t i = 0; i < N; ++i) table.entries[i] = entries[i];
    return table;
}

// Specialised once per enumeration with `static constexpr auto table`. Another
// subsystem's enumeration joins the helpers below by specialising it too.
template <typename E>
struct EnumInfo;

#define QUORVEL_ENUM_TABLE(E, FALLBACK, ...)                                    \
    template <>                                                                 \
    struct EnumInfo<E> {                                                        \
        static constexpr auto table = makeEnumTable<E>(#E, E::FALLBACK, {__VA_ARGS__}); \
    };

QUORVEL_ENUM_TABLE(PrinterConnectionType, system,
                   {"system", "System"}, {"network", "Network"}, {"bluetooth", "Bluetooth"}, {"usb", "USB"})
QUORVEL_ENUM_TABLE(PurchaseOrderStatus, ordered, {"ordered"}, {"partiallyReceived"}, {"received"})
QUORVEL_ENUM_TABLE(PurchasePaymentType, cash, {"cash"}, {"credit"})
QUORVEL_ENUM_TABLE(PurchaseReceivingLocation, shop, {"shop"}, {"warehouse"})
QUORVEL_ENUM_TABLE(StockLocation, shop, {"shop"}, {"warehouse"})
QUORVEL_ENUM_TABLE(ReturnStockDisposition, noRestock, {"sellable"}, {"damaged"}, {"noRestock"})
QUORVEL_ENUM_TABLE(StockCountScope, both, {"shop"}, {"warehouse"}, {"both"})
QUORVEL_ENUM_TABLE(StockCountStatus, pendingReview, {"pendingReview"}, {"approved"})
QUORVEL_ENUM_TABLE(StockDispositionType, other, {"damaged"}, {"ownerUse"}, {"gift"}, {"staffUse"}, {"sample"},
                   {"donation"}, {"internalUse"}, {"other"})
QUORVEL_ENUM_TABLE(StockTransferDirection, warehouseToShop, {"warehouseToShop"}, {"shopToWarehouse"})
QUORVEL_ENUM_TABLE(StockTransferStatus, dispatched, {"dispatched"}, {"partiallyReceived"}, {"received"})
QUORVEL_ENUM_TABLE(InventoryAuditAction, edited, {"created"}, {"restock"}, {"adjustment"}, {"edited"})
QUORVEL_ENUM_TABLE(SpaAppointmentStatus, pending, {"pending"}, {"confirmed"}, {"checkedIn"}, {"inService"},
                   {"completed"}, {"cancelled"}, {"noShow"})
QUORVEL_ENUM_TABLE(SaleSyncStatus, pending, {"pending"}, {"submitted"}, {"confirmed"}, {"needsReview"})
QUORVEL_ENUM_TABLE(InventoryCommandStatus, pending, {"pending"}, {"submitted"}, {"confirmed"}, {"needsReview"})
QUORVEL_ENUM_TABLE(TutorialStatus, inProgress, {"inProgress"}, {"completed"}, {"skipped"})
QUORVEL_ENUM_TABLE(PaymentMethod, cashSale,
                   {"cashSale", "Cash Sale"}, {"card", "Card"}, {"mobileMoney", "Mobile Money"},
                   {"creditSale", "Credit Sale"}, {"bankTransfer", "Bank Transfer"},
                   {"splitPayment", "Split Payment"})
QUORVEL_ENUM_TABLE(PricingType, retail, {"retail"}, {"wholesale"})
QUORVEL_ENUM_TABLE(CashSaleWindowSection, details, {"details"}, {"order"}, {"footer"}, {"payment"},
                   {"despatched"}, {"invoices"})
// The enumerations below live in memory only; their fallback is never read
// from storage and is simply the first value.
QUORVEL_ENUM_TABLE(InventorySubPage, overview, {"overview"}, {"registerProduct"}, {"addStock"},
                   {"warehouseStorage"}, {"stockCounts"}, {"purchaseOrders"})
QUORVEL_ENUM_TABLE(SaleSessionState, active, {"active"}, {"minimized"}, {"closed"})
QUORVEL_ENUM_TABLE(ConnectionBannerKind, none, {"none"}, {"offline"}, {"cloudSyncIssue"})
QUORVEL_ENUM_TABLE(DiscountMode, percentage, {"percentage"}, {"amount"})

template <typename E>
constexpr const auto& enumTable() {
    return EnumInfo<E>::table;
}

template <typename E>
constexpr const EnumEntry& enumEntry(E value) {
    return enumTable<E>().entries[static_cast<std::size_t>(value)];
}

// Every value in declaration order.
template <typename E>
QList<E> enumValues() {
    QList<E> values;
    for (std::size_t i = 0; i < enumTable<E>().entries.size(); ++i) values.append(static_cast<E>(i));
    return values;
}

template <typename E>
QString enumName(E value) {
    return QString::fromLatin1(enumEntry(value).name);
}

template <typename E>
QString enumLabel(E value) {
    static_assert(enumTable<E>().hasLabels(), "this enumeration has no labels");
    return QString::fromLatin1(enumEntry(value).label);
}

// "PaymentMethod.cashSale": the text form used in diagnostics.
template <typename E>
QString enumText(E value) {
    return QString::fromLatin1(enumTable<E>().typeName) + QLatin1Char('.') + enumName(value);
}

// The first value whose name equals `name` exactly, or none.
template <typename E>
std::optional<E> enumTryFromName(QStringView name) {
    const auto& entries = enumTable<E>().entries;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (name == QLatin1String(entries[i].name)) return static_cast<E>(i);
    return std::nullopt;
}

// The value named `name`; the enumeration's fallback for an unknown name.
template <typename E>
E enumFromName(QStringView name) {
    return enumTryFromName<E>(name).value_or(enumTable<E>().fallback);
}

// The inline reading of a stored value: text is looked up by name; any other
// value, null included, matches no name and gives the fallback.
template <typename E>
E enumFromValue(const rt::Value& stored) {
    if (const QString* name = stored.ifText()) return enumFromName<E>(*name);
    return enumTable<E>().fallback;
}

// The reading through a name taken as text first: none gives the fallback.
// Readers take the stored value as text (failing on another kind) before
// calling these.

PrinterConnectionType printerConnectionTypeFromName(const std::optional<QString>& name);
PurchaseOrderStatus purchaseOrderStatusFromName(const std::optional<QString>& name);
PurchasePaymentType purchasePaymentTypeFromName(const std::optional<QString>& name);
InventoryAuditAction inventoryAuditActionFromName(const std::optional<QString>& name);

}  // namespace quorvel_app
