/*
 * Converts purchase orders, their lines and their deliveries to and from rt::Map, and derives the
 * figures and texts shown for an order. Each record type has one field table, which its fromMap
 * passes to readRecord and its toMap to writeRecord, so both directions share the same keys. An
 * order's total is worked out from its lines when it is constructed or read. The quantities and
 * the summary are computed afresh from the lines or receipts at each call, and the label functions
 * depend on their argument alone.
 */
#include "app/model/purchasing.h"

#include "app/model/record_fields.h"

#include <QStringList>

namespace quorvel_app {

namespace {

using namespace record_fields;

// The texts are the keys of the stored map: renaming one changes what is written and which key is
// looked for in maps already stored.
const auto kOrderLineFields = std::tuple{
    field(u"productCode", &POLine::productCode),
    field(u"productName", &POLine::productName),
    field(u"unitPrice", &POLine::unitPrice),
    field(u"quantity", &POLine::quantity),
    field(u"receivedQuantity", &POLine::receivedQuantity),
};

const auto kReceiptLineFields = std::tuple{
    field(u"productCode", &PurchaseReceiptLine::productCode),
    field(u"productName", &PurchaseReceiptLine::productName),
    field(u"quantity", &PurchaseReceiptLine::quantity),
    field(u"unitCost", &PurchaseReceiptLine::unitCost),
};

const auto kPurchaseReceiptFields = std::tuple{
    field(u"id", &PurchaseReceiptRecord::id),
    field(u"location", &PurchaseReceiptRecord::location),
    field(u"lines", &PurchaseReceiptRecord::lines),
    field(u"receivedAt", &PurchaseReceiptRecord::receivedAt),
    field(u"receivedBy", &PurchaseReceiptRecord::receivedBy),
};

// The total is listed as write-only, so reading leaves it to PurchaseOrder::fromMap to fill in.
const auto kOrderFields = std::tuple{
    field(u"id", &PurchaseOrder::id),
    field(u"supplierId", &PurchaseOrder::supplierId),
    field(u"lines", &PurchaseOrder::lines),
    namedEnum(u"paymentType", &PurchaseOrder::paymentType, &quorvel_app::purchasePaymentTypeFromName),
    field(u"created", &PurchaseOrder::created),
    dateIfPresent(u"dueDate", &PurchaseOrder::dueDate),
    namedEnum(u"status", &PurchaseOrder::status, &quorvel_app::purchaseOrderStatusFromName),
    writeOnly(u"total", &PurchaseOrder::total),
    field(u"receipts", &PurchaseOrder::receipts),
};

}  // namespace

POLine POLine::fromMap(const rt::Map& map) { return readRecord<POLine>(map, kOrderLineFields); }
rt::Map POLine::toMap() const { return writeRecord(*this, kOrderLineFields); }

PurchaseReceiptLine PurchaseReceiptLine::fromMap(const rt::Map& map) {
    return readRecord<PurchaseReceiptLine>(map, kReceiptLineFields);
}
rt::Map PurchaseReceiptLine::toMap() const { return writeRecord(*this, kReceiptLineFields); }

PurchaseReceiptRecord PurchaseReceiptRecord::fromMap(const rt::Map& map) {
    return readRecord<PurchaseReceiptRecord>(map, kPurchaseReceiptFields);
}
rt::Map PurchaseReceiptRecord::toMap() const { return writeRecord(*this, kPurchaseReceiptFields); }

// The total is summed from this->lines, since the parameter of the same name has been moved from
// by then. This relies on `lines` being declared before `total` in the struct, as members are
// initialised in declaration order.
PurchaseOrder::PurchaseOrder(QString id, std::optional<QString> supplierId, QList<POLine> lines,
                             PurchasePaymentType paymentType, rt::DateTime created,
                             std::optional<rt::DateTime> dueDate, PurchaseOrderStatus status,
                             QList<PurchaseReceiptRecord> receipts)
    : id(std::move(id)),
      supplierId(std::move(supplierId)),
      lines(std::move(lines)),
      paymentType(paymentType),
      created(created),
      dueDate(dueDate),
      status(status),
      total(linesTotal(this->lines)),
      receipts(std::move(receipts)) {}

PurchaseOrder PurchaseOrder::fromMap(const rt::Map& map) {
    PurchaseOrder order = readRecord<PurchaseOrder>(map, kOrderFields);
    // Must follow readRecord, as the sum needs the lines already read.
    order.total = linesTotal(order.lines);
    return order;
}

rt::Map PurchaseOrder::toMap() const { return writeRecord(*this, kOrderFields); }

// Counts what was ordered, whatever has been received: 4 at 2.50 and 2 at 1.25 give 12.50, and no
// lines give 0. Code that changes an order's lines later has to assign this to `total` again.
double PurchaseOrder::linesTotal(const QList<POLine>& lines) {
    double total = 0.0;
    for (const POLine& line : lines) total += line.unitPrice * static_cast<double>(line.quantity);
    return total;
}

// Units, not lines: lines of 3 and 5 give 8.
qint64 PurchaseOrder::itemQuantity() const {
    qint64 sum = 0;
    for (const POLine& line : lines) sum += line.quantity;
    return sum;
}

// Repeated names stay: "Tea ", " " and "Tea" give "Tea, Tea".
QString PurchaseOrder::productSummary() const {
    QStringList names;
    for (const POLine& line : lines) {
        const QString name = line.productName.trimmed();
        if (!name.isEmpty()) names.append(name);
    }
    return names.isEmpty() ? QStringLiteral("Unknown product") : names.join(QStringLiteral(", "));
}

// Adds up the receipts, not the lines' receivedQuantity: shop deliveries of 4 and 2 and a
// warehouse one of 5 give 6 for the shop.
qint64 PurchaseOrder::receivedAt(const QString& productCode, PurchaseReceivingLocation location) const {
    qint64 sum = 0;
    for (const PurchaseReceiptRecord& receipt : receipts) {
        if (receipt.location != location) continue;
        for (const PurchaseReceiptLine& line : receipt.lines)
            if (line.productCode == productCode) sum += line.quantity;
    }
    return sum;
}

namespace purchase_labels {

QString statusLabel(PurchaseOrderStatus status) {
    switch (status) {
        case PurchaseOrderStatus::ordered: return QStringLiteral("Ordered");
        case PurchaseOrderStatus::partiallyReceived: return QStringLiteral("Partial");
        case PurchaseOrderStatus::received: return QStringLiteral("Received");
    }
    // Reached only by a value outside the named statuses.
    return QStringLiteral("Ordered");
}

QString locationLabel(PurchaseReceivingLocation location) {
    return location == PurchaseReceivingLocation::warehouse ? QStringLiteral("Warehouse / Storage")
                                                            : QStringLiteral("Shop");
}

QString paymentLabel(PurchasePaymentType type) {
    return type == PurchasePaymentType::credit ? QStringLiteral("Credit") : QStringLiteral("Cash");
}

// Zero and negative quantities take the plural, as in "0 items".
QString itemCount(qint64 quantity) {
    return QString::number(quantity) + (quantity == 1 ? QStringLiteral(" item") : QStringLiteral(" items"));
}

}  // namespace purchase_labels

}  // namespace quorvel_app
