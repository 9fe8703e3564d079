#include "platform/cloud_processing/command_processing.h"

#include "platform/cloud_processing/processing_writes.h"
#include "platform/cloud_processing/stock_layers.h"
#include "platform/cloud_processing/submission_checks.h"

#include <QHash>
#include <QSet>

namespace cloud_processing {

namespace {

using cloud_sdk::DocumentReference;
using cloud_sdk::DocumentSnapshot;

// What the processing's records of a command are named by.
const QString kSource = QStringLiteral("command");

const QSet<QString>& commandTypes() {
    static const QSet<QString> types{
        QStringLiteral("stockAdjustment"), QStringLiteral("purchaseReceive"),  QStringLiteral("transferDispatch"),
        QStringLiteral("transferReceive"), QStringLiteral("warehouseRestock"), QStringLiteral("shopRestock"),
        QStringLiteral("stockDisposition"),
    };
    return types;
}

struct CommandChange {
    QString productId;
    QString productCode;
    std::int64_t shopDelta = 0;
    std::int64_t warehouseDelta = 0;
    std::optional<double> unitCost;
    std::optional<FieldValue> submittedCost;  // as written, for the command's checks
};

std::optional<CommandChange> readChange(const FieldValue& item) {
    if (!item.isMap()) return std::nullopt;
    const MapFieldValue& map = item.asMap();
    CommandChange change;
    change.productId = textOf(map, QStringLiteral("productId"));
    change.productCode = textOf(map, QStringLiteral("productCode"));
    if (!isDocumentId(change.productId)) return std::nullopt;
    for (auto [key, target] : {std::pair{QStringLiteral("shopDelta"), &change.shopDelta},
                               std::pair{QStringLiteral("warehouseDelta"), &change.warehouseDelta}}) {
        const FieldValue* value = field(map, key);
        if (!value || value->isNull()) continue;
        const std::optional<std::int64_t> whole = wholeNumber(value);
        if (!whole) return std::nullopt;
        *target = *whole;
    }
    if (const FieldValue* cost = field(map, QStringLiteral("unitCost"))) {
        change.submittedCost = *cost;
        if (cost->isNumber()) change.unitCost = numberOf(map, QStringLiteral("unitCost"));
    }
    return change;
}

// The unit cost of a purchase receipt's line for `productCode`.
std::optional<double> receiptUnitCost(const MapFieldValue& operation, const QString& productCode) {
    for (const FieldValue& item : listOf(operation, QStringLiteral("lines"))) {
        if (!item.isMap()) continue;
        if (textOf(item.asMap(), QStringLiteral("productCode")) == productCode &&
            field(item.asMap(), QStringLiteral("unitCost")))
            return numberOf(item.asMap(), QStringLiteral("unitCost"));
    }
    return std::nullopt;
}

// Sums of a list of line maps by product code.
QHash<QString, std::int64_t> quantitiesByCode(const std::vector<FieldValue>& lines, const QString& key) {
    QHash<QString, std::int64_t> sums;
    for (const FieldValue& item : lines)
        if (item.isMap()) sums[textOf(item.asMap(), QStringLiteral("productCode"))] += countOf(item.asMap(), key);
    return sums;
}

// The purchase order with this receipt: its receipts and its status, the two
// keys the processing owns.
MapFieldValue receivedOrder(const MapFieldValue& order, const MapFieldValue& data, const QString& receivedBy,
                            const rt::Timestamp& at) {
    const MapFieldValue operation = mapOf(data, QStringLiteral("operation"));
    const QString receiptId = textOf(operation, QStringLiteral("receiptId"));
    std::vector<FieldValue> receipts = listOf(order, QStringLiteral("receipts"));
    bool known = false;
    for (const FieldValue& receipt : receipts)
        known = known || (receipt.isMap() && textOf(receipt.asMap(), QStringLiteral("id")) == receiptId);
    if (!known) {
        receipts.push_back(FieldValue::fromMap({
            {QStringLiteral("id"), FieldValue::fromString(receiptId)},
            {QStringLiteral("location"), FieldValue::fromString(textOf(operation, QStringLiteral("location")))},
            {QStringLiteral("lines"), withTimestamps(FieldValue::fromArray(listOf(operation, QStringLiteral("lines"))))},
            {QStringLiteral("receivedAt"), FieldValue::fromTimestamp(at)},
            {QStringLiteral("receivedBy"), FieldValue::fromString(receivedBy)},
        }));
    }
    std::vector<FieldValue> receivedLines;
    for (const FieldValue& receipt : receipts)
        if (receipt.isMap())
            for (const FieldValue& line : listOf(receipt.asMap(), QStringLiteral("lines"))) receivedLines.push_back(line);
    const QHash<QString, std::int64_t> ordered = quantitiesByCode(listOf(order, QStringLiteral("lines")), QStringLiteral("quantity"));
    const QHash<QString, std::int64_t> received = quantitiesByCode(receivedLines, QStringLiteral("quantity"));
    bool complete = !ordered.isEmpty();
    bool any = false;
    for (auto it = ordered.cbegin(); it != ordered.cend(); ++it) {
        complete = complete && received.value(it.key()) >= it.value();
        any = any || received.value(it.key()) > 0;
    }
    const QString status = complete ? QStringLiteral("received")
                           : any    ? QStringLiteral("partiallyReceived")
                                    : textOf(order, QStringLiteral("status"));
    return {{QStringLiteral("receipts"), FieldValue::fromArray(std::move(receipts))},
            {QStringLiteral("status"), FieldValue::fromString(status.isEmpty() ? QStringLiteral("ordered") : status)}};
}

// A transfer's lines with the quantities received now added, and its status.
MapFieldValue receivedTransfer(const MapFieldValue& transfer, const MapFieldValue& received) {
    std::vector<FieldValue> lines;
    bool complete = true;
    bool any = false;
    for (const FieldValue& item : listOf(transfer, QStringLiteral("lines"))) {
        if (!item.isMap()) {
            lines.push_back(item);
            continue;
        }
        MapFieldValue line = item.asMap();
        const QString code = textOf(line, QStringLiteral("productCode"));
        const std::int64_t now = countOf(line, QStringLiteral("receivedQuantity")) + countOf(received, code);
        line[QStringLiteral("receivedQuantity")] = FieldValue::fromInt(now);
        complete = complete && now >= countOf(line, QStringLiteral("dispatchedQuantity"));
        any = any || now > 0;
        lines.push_back(FieldValue::fromMap(std::move(line)));
    }
    const QString status = complete ? QStringLiteral("received")
                           : any    ? QStringLiteral("partiallyReceived")
                                    : QStringLiteral("dispatched");
    return {{QStringLiteral("lines"), FieldValue::fromArray(std::move(lines))},
            {QStringLiteral("status"), FieldValue::fromString(status)},
            {QStringLiteral("updatedAt"), FieldValue::serverTimestamp()}};
}

// The transfer a dispatch creates, named by the command's reason.
MapFieldValue dispatchedTransfer(const MapFieldValue& operation, const QString& reason, const QString& user,
                                 const rt::Timestamp& at) {
    std::vector<FieldValue> lines;
    for (const FieldValue& line : listOf(operation, QStringLiteral("lines"))) lines.push_back(line);
    return {
        {QStringLiteral("id"), FieldValue::fromString(reason)},
        {QStringLiteral("direction"), FieldValue::fromString(textOf(operation, QStringLiteral("direction")))},
        {QStringLiteral("status"), FieldValue::fromString(QStringLiteral("dispatched"))},
        {QStringLiteral("lines"), FieldValue::fromArray(std::move(lines))},
        {QStringLiteral("createdAt"), FieldValue::fromTimestamp(at)},
        {QStringLiteral("createdBy"), FieldValue::fromString(user)},
    };
}

// The record the command goes with, as its type leaves it: a purchase order
// received, a transfer dispatched or received, a disposition recorded.
void writeRelatedRecord(cloud_sdk::Transaction& t, const DocumentReference& ref, const DocumentSnapshot& related,
                        const MapFieldValue& data, const QString& user, const rt::Timestamp& at) {
    const QString type = textOf(data, QStringLiteral("type"));
    const QString reason = textOf(data, QStringLiteral("reason"));
    const MapFieldValue operation = mapOf(data, QStringLiteral("operation"));
    const MapFieldValue record = related.data();
    if (type == QLatin1String("purchaseReceive")) {
        t.set(ref, receivedOrder(record, data, user, at), cloud_sdk::SetOptions::merge());
    } else if (type == QLatin1String("transferDispatch") && !related.exists()) {
        t.set(ref, dispatchedTransfer(operation, reason, user, at));
    } else if (type == QLatin1String("transferReceive") && related.exists()) {
        t.set(ref, receivedTransfer(record, mapOf(operation, QStringLiteral("received"))),
              cloud_sdk::SetOptions::merge());
    } else if (type == QLatin1String("stockDisposition") && !related.exists()) {
        const MapFieldValue disposition = mapOf(operation, QStringLiteral("record"));
        if (!disposition.empty()) t.set(ref, withTimestamps(disposition));
    }
}

// Why the command is not one a terminal makes (submission_checks); empty when it is.
QString submissionRefusal(const MapFieldValue& data, const QString& commandId, const std::vector<CommandChange>& changes,
                          const submission_checks::Products& products) {
    if (commandId.size() > submission_checks::kMaxText)
        return QStringLiteral("The command's id is longer than %1 characters.").arg(submission_checks::kMaxText);
    if (QString refusal = submission_checks::textRefusal(data); !refusal.isEmpty()) return refusal;
    std::vector<submission_checks::StockDelta> deltas;
    for (const CommandChange& change : changes)
        deltas.push_back(
            {change.productId, change.productCode, change.shopDelta, change.warehouseDelta, change.submittedCost});
    return submission_checks::commandRefusal(textOf(data, QStringLiteral("type")), deltas,
                                             mapOf(data, QStringLiteral("operation")), products);
}

// The command's changes; none when one is not readable.
std::optional<std::vector<CommandChange>> changesOf(const MapFieldValue& data) {
    std::vector<CommandChange> changes;
    for (const FieldValue& item : listOf(data, QStringLiteral("changes"))) {
        std::optional<CommandChange> change = readChange(item);
        if (!change) return std::nullopt;
        changes.push_back(std::move(*change));
    }
    return changes;
}

}  // namespace

Outcome processInventoryCommand(const ProcessingContext& context, const DocumentReference& command) {
    cloud_sdk::Firestore& db = *context.db;
    const DocumentReference businessRef = command.parent().parent();
    const QString businessId = businessRef.id();
    const QString user = context.creatorOf ? context.creatorOf(command.path()) : QString();

    return runInTransaction(context, [&](cloud_sdk::Transaction& t, TransactionReader& reader) -> Outcome {
        const DocumentSnapshot current = reader.get(command);
        if (!current.exists()) return {};
        const MapFieldValue data = current.data();
        if (textOf(data, QStringLiteral("status")) != QLatin1String("pending")) return {};
        auto finish = [&](Outcome outcome) {
            setStatus(t, command, outcome);
            return outcome;
        };

        const DocumentSnapshot core = reader.get(businessRef);
        if (!core.exists())
            return finish({Outcome::Result::Failed, QStringLiteral("Business %1 does not exist.").arg(businessId)});
        const QString type = textOf(data, QStringLiteral("type"));
        if (!commandTypes().contains(type))
            return finish({Outcome::Result::Failed, QStringLiteral("Unknown inventory command \"%1\".").arg(type)});
        const auto mayDoIt = [&type](const cloud_sdk::detail::StaffRights& rights) {
            return cloud_sdk::detail::maySubmitInventoryCommand(rights, type);
        };
        if (const QString refusal = accessRefusal(reader, db, businessId, core.data(), user, mayDoIt);
            !refusal.isEmpty())
            return finish({Outcome::Result::Failed, refusal});
        const QString relatedField = textOf(data, QStringLiteral("relatedField"));
        const QString relatedId = textOf(data, QStringLiteral("relatedDocumentId")).trimmed();
        if (!relatedId.isEmpty() && !isDocumentId(relatedId))
            return finish({Outcome::Result::Failed, QStringLiteral("The command names an unreadable record.")});
        std::optional<DocumentReference> relatedRef;
        if (!relatedId.isEmpty() &&
            (relatedField == QLatin1String("purchaseOrders") || relatedField == QLatin1String("stockTransfers") ||
             relatedField == QLatin1String("stockDispositions")))
            relatedRef = businessRef.collection(relatedField).document(relatedId);

        std::optional<DocumentSnapshot> related;
        if (relatedRef) related = reader.get(*relatedRef);
        // A receipt applies only once its purchase order exists.
        if (type == QLatin1String("purchaseReceive") && relatedField == QLatin1String("purchaseOrders") && related &&
            !related->exists())
            return {Outcome::Result::Waiting, QStringLiteral("Waiting for purchase order %1.").arg(relatedId)};

        const std::optional<std::vector<CommandChange>> readChanges = changesOf(data);
        if (!readChanges)
            return finish({Outcome::Result::Failed, QStringLiteral("A change of the command is not readable.")});
        const std::vector<CommandChange>& changes = *readChanges;
        // Changes of one product apply one after the other to its latest state.
        const cloud_sdk::CollectionReference products = businessRef.collection(QStringLiteral("products"));
        QHash<QString, MapFieldValue> productData;
        for (const CommandChange& change : changes) {
            if (productData.contains(change.productId)) continue;
            const DocumentSnapshot snapshot = reader.get(products.document(change.productId));
            if (!snapshot.exists())
                return finish({Outcome::Result::NeedsReview,
                               QStringLiteral("Product %1 no longer exists in this business.")
                                   .arg(change.productCode.isEmpty() ? change.productId : change.productCode)});
            productData.insert(change.productId, snapshot.data());
        }
        const QString commandId = command.id();
        if (const QString refusal = submissionRefusal(data, commandId, changes, productData); !refusal.isEmpty())
            return finish({Outcome::Result::Failed, refusal});
        // Everything it writes besides the stock and the related record is new.
        const WorkRecords created =
            workRecords(businessRef, changes.size(), listOf(data, QStringLiteral("auditEntries")), kSource, commandId);
        if (const QString refusal = replacementRefusal(reader, created); !refusal.isEmpty())
            return finish({Outcome::Result::Failed, refusal});

        const QString reason = textOf(data, QStringLiteral("reason"));
        const MapFieldValue operation = mapOf(data, QStringLiteral("operation"));
        const rt::Timestamp at = instantOf(field(data, QStringLiteral("occurredAt"))).value_or(context.now());
        QHash<QString, StockResult> results;
        for (size_t i = 0; i < changes.size(); ++i) {
            const CommandChange& c = changes[i];
            StockChange change;
            change.shopDelta = c.shopDelta;
            change.warehouseDelta = c.warehouseDelta;
            change.unitCost = c.unitCost;
            if (!change.unitCost && type == QLatin1String("purchaseReceive"))
                change.unitCost = receiptUnitCost(operation, c.productCode);
            change.at = at;
            change.layerId = QStringLiteral("%1-%2").arg(commandId).arg(i);
            change.source = reason;
            MapFieldValue& product = productData[c.productId];
            const StockResult stock = applyStockChange(product, change);
            product[QStringLiteral("stockQuantity")] = FieldValue::fromInt(stock.shop);
            product[QStringLiteral("warehouseQuantity")] = FieldValue::fromInt(stock.warehouse);
            product[QStringLiteral("costLayers")] = stock.costLayers;
            results.insert(c.productId, stock);
            MovementFields movement{c.productId, textOf(product, QStringLiteral("productCode")),
                                    textOf(product, QStringLiteral("name")), type, reason, c.shopDelta,
                                    c.warehouseDelta, {}};
            movement.extra.emplace(QStringLiteral("commandId"), FieldValue::fromString(commandId));
            t.set(created.movements[i], movementDocument(movement, stock));
        }
        for (auto it = results.cbegin(); it != results.cend(); ++it)
            writeProductStock(t, products.document(it.key()), it.value());
        writeAuditEntries(t, created);

        if (relatedRef && related) writeRelatedRecord(t, *relatedRef, *related, data, user, at);
        return finish({Outcome::Result::Confirmed, {}});
    });
}

}  // namespace cloud_processing
