#pragma once

#include "app/model/enumerations.h"
#include "platform/runtime/date_time.h"
#include "platform/runtime/value.h"

#include <QList>
#include <QString>

#include <algorithm>
#include <optional>

namespace quorvel_app {

// One ordered product.
struct POLine {
    QString productCode{};
    QString productName = QStringLiteral("Unknown item");
    double unitPrice = 0.0;
    qint64 quantity = 0;  // ordered
    qint64 receivedQuantity = 0;

    static POLine fromMap(const rt::Map& map);
    rt::Map toMap() const;

    // Still to be delivered; none for a line that received beyond what it orders.
    qint64 remaining() const { return std::max<qint64>(0, quantity - receivedQuantity); }

    friend bool operator==(const POLine&, const POLine&) = default;
};

// One delivered product.
struct PurchaseReceiptLine {
    QString productCode{};
    QString productName = QStringLiteral("Unknown item");
    qint64 quantity = 0;
    double unitCost = 0.0;

    static PurchaseReceiptLine fromMap(const rt::Map& map);
    rt::Map toMap() const;

    friend bool operator==(const PurchaseReceiptLine&, const PurchaseReceiptLine&) = default;
};

// One delivery received against an order.
struct PurchaseReceiptRecord {
    QString id{};
    PurchaseReceivingLocation location = PurchaseReceivingLocation::shop;
    QList<PurchaseReceiptLine> lines{};
    rt::DateTime receivedAt{};
    QString receivedBy{};

    static PurchaseReceiptRecord fromMap(const rt::Map& map);
    rt::Map toMap() const;

    friend bool operator==(const PurchaseReceiptRecord&, const PurchaseReceiptRecord&) = default;
};

// An order to a supplier. Its total is the sum of unitPrice × quantity over
// the lines, computed when the order is built (constructor and fromMap); a
// stored total is never read back.
struct PurchaseOrder {
    QString id{};
    std::optional<QString> supplierId{};
    QList<POLine> lines{};
    PurchasePaymentType paymentType = PurchasePaymentType::cash;
    rt::DateTime created{};
    // None only when missing; a present but unreadable value reads as epoch 0.
    std::optional<rt::DateTime> dueDate{};
    PurchaseOrderStatus status = PurchaseOrderStatus::ordered;
    double total = 0.0;
    QList<PurchaseReceiptRecord> receipts{};

    PurchaseOrder() = default;
    PurchaseOrder(QString id, std::optional<QString> supplierId, QList<POLine> lines, PurchasePaymentType paymentType,
                  rt::DateTime created, std::optional<rt::DateTime> dueDate, PurchaseOrderStatus status,
                  QList<PurchaseReceiptRecord> receipts = {});

    static PurchaseOrder fromMap(const rt::Map& map);
    rt::Map toMap() const;

    static double linesTotal(const QList<POLine>& lines);
    // The ordered quantity over all lines.
    qint64 itemQuantity() const;
    // The trimmed product names, blank ones left out, joined by ", ";
    // "Unknown product" when none is left.
    QString productSummary() const;
    // The quantity of `productCode` (compared exactly) received at `location`.
    qint64 receivedAt(const QString& productCode, PurchaseReceivingLocation location) const;

    friend bool operator==(const PurchaseOrder&, const PurchaseOrder&) = default;
};

// What the screens call a purchase order's states and choices.
namespace purchase_labels {

QString statusLabel(PurchaseOrderStatus status);          // "Ordered", "Partial", "Received"
QString locationLabel(PurchaseReceivingLocation location);  // "Shop", "Warehouse / Storage"
QString paymentLabel(PurchasePaymentType type);             // "Cash", "Credit"
// "<n> item" for exactly one, else "<n> items".
QString itemCount(qint64 quantity);

}  // namespace purchase_labels

}  // namespace quorvel_app
