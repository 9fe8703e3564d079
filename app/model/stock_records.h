#pragma once

#include "app/model/enumerations.h"
#include "platform/runtime/date_time.h"
#include "platform/runtime/value.h"

#include <QList>
#include <QString>

#include <optional>

namespace rt::json {
class Reader;
}  // namespace rt::json

namespace quorvel_app {

// One product of a stock count: the quantities recorded when the count
// started and the counted ones (none = not counted yet).
struct StockCountLine {
    QString productCode{};
    QString productName = QStringLiteral("Unknown product");
    qint64 expectedShop = 0;
    qint64 expectedWarehouse = 0;
    std::optional<qint64> countedShop{};
    std::optional<qint64> countedWarehouse{};

    static StockCountLine fromMap(const rt::Map& map);
    rt::Map toMap() const;

    friend bool operator==(const StockCountLine&, const StockCountLine&) = default;
};

// One physical stock count, approved by an owner or manager.
struct StockCount {
    QString id{};
    StockCountScope scope = StockCountScope::both;
    StockCountStatus status = StockCountStatus::pendingReview;
    rt::DateTime createdAt{};
    QString createdBy = QStringLiteral("Unknown user");
    QList<StockCountLine> lines{};
    std::optional<rt::DateTime> approvedAt{};  // read as UTC
    std::optional<QString> approvedBy{};

    static StockCount fromMap(const rt::Map& map);
    rt::Map toMap() const;

    friend bool operator==(const StockCount&, const StockCount&) = default;
};

// Stock written off or taken out of a location.
struct StockDispositionRecord {
    QString id{};
    QString productCode{};
    QString productName = QStringLiteral("Unknown product");
    StockDispositionType type = StockDispositionType::other;
    StockLocation source = StockLocation::shop;
    qint64 quantity = 0;
    double unitCost = 0.0;
    QString reason{};
    QString recordedBy = QStringLiteral("Unknown user");
    rt::DateTime createdAt{};
    std::optional<QString> recipient{};
    std::optional<QString> notes{};

    static StockDispositionRecord fromMap(const rt::Map& map);
    rt::Map toMap() const;

    friend bool operator==(const StockDispositionRecord&, const StockDispositionRecord&) = default;
};

// One product of a transfer between shop and warehouse.
struct StockTransferLine {
    QString productCode{};
    QString productName = QStringLiteral("Unknown product");
    qint64 dispatchedQuantity = 0;
    qint64 receivedQuantity = 0;

    static StockTransferLine fromMap(const rt::Map& map);
    rt::Map toMap() const;

    friend bool operator==(const StockTransferLine&, const StockTransferLine&) = default;
};

// A movement of stock between shop and warehouse.
struct StockTransfer {
    QString id{};
    StockTransferDirection direction = StockTransferDirection::warehouseToShop;
    StockTransferStatus status = StockTransferStatus::dispatched;
    QList<StockTransferLine> lines{};
    rt::DateTime createdAt{};
    QString createdBy{};
    // None only when missing; a present but unreadable value reads as epoch 0.
    std::optional<rt::DateTime> updatedAt{};

    static StockTransfer fromMap(const rt::Map& map);
    rt::Map toMap() const;

    friend bool operator==(const StockTransfer&, const StockTransfer&) = default;
};

// One change of a product's shop stock or details.
struct InventoryAuditEntry {
    QString productCode{};
    QString productName = QStringLiteral("Unknown product");
    InventoryAuditAction action = InventoryAuditAction::edited;
    qint64 delta = 0;
    qint64 previousQuantity = 0;
    qint64 newQuantity = 0;
    std::optional<QString> reason{};
    rt::DateTime timestamp{};

    static InventoryAuditEntry fromMap(const rt::Map& map);
    // The map that comes next in `in`, read as fromMap reads its map form.
    static InventoryAuditEntry fromReader(rt::json::Reader& in);
    rt::Map toMap() const;

    friend bool operator==(const InventoryAuditEntry&, const InventoryAuditEntry&) = default;
};

}  // namespace quorvel_app
