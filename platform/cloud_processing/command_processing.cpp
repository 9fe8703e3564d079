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
const QString kCommandSource = QStringLiteral("command");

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
    // The cost layer the change's incoming stock forms on the till: its id,
    // time and source (its cost and units are the change's own).
    QString layerId;
    std::optional<rt::Timestamp> layerAt;
    QString layerSource;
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
    const MapFieldValue layer = mapOf(map, QStringLiteral("costLayer"));
    change.layerId = textOf(layer, QStringLiteral("id")).trimmed();
    change.layerAt = instantOf(field(layer, QStringLiteral("receivedAt")));
    change.layerSource = textOf(layer, QStringLiteral("source"));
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

// A purchase order line's product, as a till matches a line to a product:
// its code, else its name.
QString lineKey(const MapFieldValue& line) {
    const QString code = textOf(line, QStringLiteral("productCode")).trimmed();
    return code.isEmpty() ? QStringLiteral("name:") + textOf(line, QStringLiteral("productName")).trimmed().toLower()
                          : code;
}

// The receipt `receiptId` of the order the till sent with the command; empty
// when it sent none.
MapFieldValue sentReceipt(const MapFieldValue& data, const QString& receiptId) {
    for (const FieldValue& receipt : listOf(mapOf(data, QStringLiteral("relatedDocument")), QStringLiteral("receipts")))
        if (receipt.isMap() && textOf(receipt.asMap(), QStringLiteral("id")) == receiptId) return receipt.asMap();
    return {};
}

// Each order line's received quantity as the order holds it: what the
// receipts brought of its product, filling the lines of one product in order,
// and never less than the line records itself. A till's save of an older copy
// of the order can reset its lines, never its receipts, which only the
// processing writes.
std::vector<std::int64_t> receivedQuantities(const std::vector<FieldValue>& lines,
                                             const std::vector<FieldValue>& receipts) {
    QHash<QString, std::int64_t> brought;
    for (const FieldValue& receipt : receipts)
        if (receipt.isMap())
            for (const FieldValue& line : listOf(receipt.asMap(), QStringLiteral("lines")))
                if (line.isMap())
                    brought[lineKey(line.asMap())] +=
                        std::max<std::int64_t>(0, countOf(line.asMap(), QStringLiteral("quantity")));
    QHash<QString, std::vector<size_t>> linesByKey;
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].isMap()) linesByKey[lineKey(lines[i].asMap())].push_back(i);
    std::vector<std::int64_t> received(lines.size(), 0);
    for (auto it = linesByKey.cbegin(); it != linesByKey.cend(); ++it) {
        std::int64_t left = brought.value(it.key());
        for (size_t n = 0; n < it->size(); ++n) {
            const MapFieldValue& line = lines[(*it)[n]].asMap();
            const std::int64_t ordered = std::max<std::int64_t>(0, countOf(line, QStringLiteral("quantity")));
            const std::int64_t share = n + 1 == it->size() ? left : std::min(left, ordered);
            left -= share;
            received[(*it)[n]] = std::max(share, countOf(line, QStringLiteral("receivedQuantity")));
        }
    }
    return received;
}

// What a delivery does to its purchase order as the cloud holds it.
struct Delivery {
    QString refusal;            // why the order cannot take it; empty when it can
    MapFieldValue orderUpdate;  // merged into the order document; may be empty
};

// The delivery of a "purchaseReceive" command against the order as the cloud
// holds it: each product may bring at most what the order has outstanding of
// it. Taken, the delivery adds its receipt (with the operator's name and the
// time the till sent), the lines' received quantities and the status a till
// gives; refused, nothing of it changes the order, whose lines only catch up
// with its receipts.
Delivery deliver(const MapFieldValue& order, const MapFieldValue& data, const QString& user, const rt::Timestamp& at) {
    const MapFieldValue operation = mapOf(data, QStringLiteral("operation"));
    const QString receiptId = textOf(operation, QStringLiteral("receiptId"));
    std::vector<FieldValue> receipts;
    for (const FieldValue& receipt : listOf(order, QStringLiteral("receipts")))
        if (!(receipt.isMap() && textOf(receipt.asMap(), QStringLiteral("id")) == receiptId)) receipts.push_back(receipt);

    const std::vector<FieldValue> lines = listOf(order, QStringLiteral("lines"));
    std::vector<std::int64_t> received = receivedQuantities(lines, receipts);
    QHash<QString, std::vector<size_t>> linesByKey;
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].isMap()) linesByKey[lineKey(lines[i].asMap())].push_back(i);
    auto ordered = [&](size_t i) { return std::max<std::int64_t>(0, countOf(lines[i].asMap(), QStringLiteral("quantity"))); };
    auto linesWithReceived = [&] {
        std::vector<FieldValue> out = lines;
        bool changed = false;
        for (size_t i = 0; i < out.size(); ++i) {
            if (!out[i].isMap()) continue;
            MapFieldValue line = out[i].asMap();
            const FieldValue* stored = field(line, QStringLiteral("receivedQuantity"));
            changed = changed || !stored || !stored->isInt() || stored->asInt() != received[i];
            line[QStringLiteral("receivedQuantity")] = FieldValue::fromInt(received[i]);
            out[i] = FieldValue::fromMap(std::move(line));
        }
        return std::pair{FieldValue::fromArray(std::move(out)), changed};
    };

    // The delivery by product, in the order of its lines.
    QStringList keys;
    QHash<QString, std::int64_t> deliveredByKey;
    QHash<QString, QString> names;
    for (const FieldValue& item : listOf(operation, QStringLiteral("lines"))) {
        if (!item.isMap()) continue;
        const QString key = lineKey(item.asMap());
        if (!deliveredByKey.contains(key)) {
            keys.append(key);
            names.insert(key, textOf(item.asMap(), QStringLiteral("productName")));
        }
        deliveredByKey[key] += std::max<std::int64_t>(0, countOf(item.asMap(), QStringLiteral("quantity")));
    }
    for (const QString& key : std::as_const(keys)) {
        std::int64_t outstanding = 0;
        QString name = names.value(key);
        for (const size_t i : linesByKey.value(key)) {
            outstanding += std::max<std::int64_t>(0, ordered(i) - received[i]);
            if (name.isEmpty()) name = textOf(lines[i].asMap(), QStringLiteral("productName"));
        }
        if (deliveredByKey.value(key) > outstanding) {
            Delivery refused{QStringLiteral("The delivery for %1 cannot exceed %2.").arg(name).arg(outstanding), {}};
            if (auto [repaired, changed] = linesWithReceived(); changed)
                refused.orderUpdate.emplace(QStringLiteral("lines"), std::move(repaired));
            return refused;
        }
    }

    for (const QString& key : std::as_const(keys)) {
        std::int64_t left = deliveredByKey.value(key);
        for (const size_t i : linesByKey.value(key)) {
            const std::int64_t take = std::min(left, std::max<std::int64_t>(0, ordered(i) - received[i]));
            received[i] += take;
            left -= take;
        }
    }
    std::int64_t allOrdered = 0;
    std::int64_t allReceived = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!lines[i].isMap()) continue;
        allOrdered += ordered(i);
        allReceived += received[i];
    }
    const QString status = allReceived == 0          ? QStringLiteral("ordered")
                           : allReceived < allOrdered ? QStringLiteral("partiallyReceived")
                                                      : QStringLiteral("received");

    const MapFieldValue sent = sentReceipt(data, receiptId);
    const QString receivedBy = textOf(sent, QStringLiteral("receivedBy")).trimmed();
    receipts.push_back(FieldValue::fromMap({
        {QStringLiteral("id"), FieldValue::fromString(receiptId)},
        {QStringLiteral("location"), FieldValue::fromString(textOf(operation, QStringLiteral("location")))},
        {QStringLiteral("lines"), withTimestamps(FieldValue::fromArray(listOf(operation, QStringLiteral("lines"))))},
        {QStringLiteral("receivedAt"),
         FieldValue::fromTimestamp(instantOf(field(sent, QStringLiteral("receivedAt"))).value_or(at))},
        {QStringLiteral("receivedBy"), FieldValue::fromString(receivedBy.isEmpty() ? user : receivedBy)},
    }));
    return {{}, {{QStringLiteral("lines"), linesWithReceived().first},
                 {QStringLiteral("receipts"), FieldValue::fromArray(std::move(receipts))},
                 {QStringLiteral("status"), FieldValue::fromString(status)}}};
}

// A transfer's lines with the quantities received now added, and its status;
// changed when the till that received it says.
MapFieldValue receivedTransfer(const MapFieldValue& transfer, const MapFieldValue& received,
                               const MapFieldValue& sent) {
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
    const std::optional<rt::Timestamp> updatedAt = instantOf(field(sent, QStringLiteral("updatedAt")));
    return {{QStringLiteral("lines"), FieldValue::fromArray(std::move(lines))},
            {QStringLiteral("status"), FieldValue::fromString(status)},
            {QStringLiteral("updatedAt"),
             updatedAt ? FieldValue::fromTimestamp(*updatedAt) : FieldValue::serverTimestamp()}};
}

// The transfer a dispatch creates, named by the command's reason, made by the
// operator the till names (else by the command's user), when the till says.
MapFieldValue dispatchedTransfer(const MapFieldValue& operation, const QString& reason, const MapFieldValue& sent,
                                 const QString& user, const rt::Timestamp& at) {
    std::vector<FieldValue> lines;
    for (const FieldValue& line : listOf(operation, QStringLiteral("lines"))) lines.push_back(line);
    const QString createdBy = textOf(sent, QStringLiteral("createdBy")).trimmed();
    return {
        {QStringLiteral("id"), FieldValue::fromString(reason)},
        {QStringLiteral("direction"), FieldValue::fromString(textOf(operation, QStringLiteral("direction")))},
        {QStringLiteral("status"), FieldValue::fromString(QStringLiteral("dispatched"))},
        {QStringLiteral("lines"), FieldValue::fromArray(std::move(lines))},
        {QStringLiteral("createdAt"),
         FieldValue::fromTimestamp(instantOf(field(sent, QStringLiteral("createdAt"))).value_or(at))},
        {QStringLiteral("createdBy"), FieldValue::fromString(createdBy.isEmpty() ? user : createdBy)},
    };
}

// The record the command goes with, as its type leaves it: a transfer
// dispatched or received, a disposition recorded. (A purchase order's
// delivery is worked out before any stock moves.)
void writeRelatedRecord(cloud_sdk::Transaction& t, const DocumentReference& ref, const DocumentSnapshot& related,
                        const MapFieldValue& data, const QString& user, const rt::Timestamp& at) {
    const QString type = textOf(data, QStringLiteral("type"));
    const QString reason = textOf(data, QStringLiteral("reason"));
    const MapFieldValue operation = mapOf(data, QStringLiteral("operation"));
    const MapFieldValue sent = mapOf(data, QStringLiteral("relatedDocument"));
    const MapFieldValue record = related.data();
    if (type == QLatin1String("transferDispatch") && !related.exists()) {
        t.set(ref, dispatchedTransfer(operation, reason, sent, user, at));
    } else if (type == QLatin1String("transferReceive") && related.exists()) {
        t.set(ref, receivedTransfer(record, mapOf(operation, QStringLiteral("received")), sent),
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
            workRecords(businessRef, changes.size(), listOf(data, QStringLiteral("auditEntries")), kCommandSource, commandId);
        if (const QString refusal = replacementRefusal(reader, created); !refusal.isEmpty())
            return finish({Outcome::Result::Failed, refusal});

        const QString reason = textOf(data, QStringLiteral("reason"));
        const MapFieldValue operation = mapOf(data, QStringLiteral("operation"));
        const rt::Timestamp at = instantOf(field(data, QStringLiteral("occurredAt"))).value_or(context.now());

        // A delivery is checked against its order before any stock moves.
        const bool receipt = type == QLatin1String("purchaseReceive");
        std::optional<Delivery> delivery;
        if (receipt && relatedField == QLatin1String("purchaseOrders") && related && related->exists()) {
            delivery = deliver(related->data(), data, user, at);
            if (!delivery->refusal.isEmpty()) {
                if (!delivery->orderUpdate.empty())
                    t.set(*relatedRef, delivery->orderUpdate, cloud_sdk::SetOptions::merge());
                return finish({Outcome::Result::NeedsReview, delivery->refusal});
            }
        }

        QHash<QString, StockResult> results;
        for (size_t i = 0; i < changes.size(); ++i) {
            const CommandChange& c = changes[i];
            StockChange change;
            change.shopDelta = c.shopDelta;
            change.warehouseDelta = c.warehouseDelta;
            change.unitCost = c.unitCost;
            change.leavingTakesLayers = false;
            change.at = c.layerAt.value_or(at);
            change.layerId = c.layerId.isEmpty() ? QStringLiteral("%1-%2").arg(commandId).arg(i) : c.layerId;
            change.source = c.layerSource.isEmpty() ? reason : c.layerSource;
            if (receipt) {
                // The agreed price becomes the product's purchase price, as on the till.
                if (!change.unitCost) change.unitCost = receiptUnitCost(operation, c.productCode);
                change.purchasePrice = change.unitCost;
                if (c.layerId.isEmpty())
                    change.layerId = textOf(operation, QStringLiteral("receiptId")) + u'-' + c.productCode;
            }
            MapFieldValue& product = productData[c.productId];
            StockResult stock = applyStockChange(product, change);
            product[QStringLiteral("stockQuantity")] = FieldValue::fromInt(stock.shop);
            product[QStringLiteral("warehouseQuantity")] = FieldValue::fromInt(stock.warehouse);
            product[QStringLiteral("purchasePrice")] = FieldValue::fromDouble(stock.purchasePrice);
            product[QStringLiteral("costLayers")] = stock.costLayers;
            stock.purchasePriceChanged = stock.purchasePriceChanged || results.value(c.productId).purchasePriceChanged;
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

        if (delivery)
            t.set(*relatedRef, delivery->orderUpdate, cloud_sdk::SetOptions::merge());
        else if (relatedRef && related && !receipt)
            writeRelatedRecord(t, *relatedRef, *related, data, user, at);
        return finish({Outcome::Result::Confirmed, {}});
    });
}

}  // namespace cloud_processing
