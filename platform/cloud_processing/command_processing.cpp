/*
 * Applies one pending inventory command to the cloud's stock in a single transaction. The command
 * is read again there, its sender's rights, related record, changes and products are checked, and
 * only then are stock, movements, audit entries, the related record and the command's status
 * written together. Reads come before writes, as Firestore transactions require, so a new check
 * that reads must go ahead of the first write. A refused command gets a final status and moves no
 * stock, while a receipt whose record has not arrived stays pending. If the dispatch behind an
 * awaited transfer was itself refused, a second transaction ends the receipt.
 */
#include "platform/cloud_processing/command_processing.h"

#include "platform/cloud_processing/processing_writes.h"
#include "platform/cloud_processing/receipts.h"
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

// The types this processor accepts; any other ends the command as Failed. A new type also needs
// its place in the rights check and in the branches of processInventoryCommand() that depend on
// the type.
const QSet<QString>& commandTypes() {
    static const QSet<QString> types{
        QStringLiteral("stockAdjustment"), QStringLiteral("purchaseReceive"),  QStringLiteral("transferDispatch"),
        QStringLiteral("transferReceive"), QStringLiteral("warehouseRestock"), QStringLiteral("shopRestock"),
        QStringLiteral("stockDisposition"),
    };
    return types;
}

// One entry of the command's "changes" list as read by readChange(). The deltas are signed:
// negative leaves the place, positive arrives there.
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
    // Empty when the till sent no readable time; the layer then takes the time of the command.
    std::optional<rt::Timestamp> layerAt;
    QString layerSource;
};

// Gives nothing when the entry is not a map, has no usable product id or has a delta that is not a
// whole number. The caller then refuses the whole command, since applying only the readable
// entries would leave the stock half changed.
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
        // A delta that is absent or null means no movement at that place and stays 0; only a value
        // that is present but not whole makes the entry unreadable.
        if (!value || value->isNull()) continue;
        const std::optional<std::int64_t> whole = wholeNumber(value);
        if (!whole) return std::nullopt;
        *target = *whole;
    }
    if (const FieldValue* cost = field(map, QStringLiteral("unitCost"))) {
        // Kept even when it is not a number. unitCost stays empty in that case, and without this
        // copy the later check could not tell a malformed cost from a missing one.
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
    // The first line that has both the code and a unitCost field wins. A line with the right code
    // but no cost is passed over, so a later line of the same product can still supply it.
    for (const FieldValue& item : listOf(operation, QStringLiteral("lines"))) {
        if (!item.isMap()) continue;
        if (textOf(item.asMap(), QStringLiteral("productCode")) == productCode &&
            field(item.asMap(), QStringLiteral("unitCost")))
            return numberOf(item.asMap(), QStringLiteral("unitCost"));
    }
    return std::nullopt;
}

// The transfer a dispatch creates, named by the command's reason, made by the
// operator the till names (else by the command's user), when the till says.
MapFieldValue dispatchedTransfer(const MapFieldValue& operation, const QString& reason, const MapFieldValue& sent,
                                 const QString& user, const rt::Timestamp& at) {
    std::vector<FieldValue> lines;
    for (const FieldValue& line : listOf(operation, QStringLiteral("lines"))) lines.push_back(line);
    // A name of blanks only counts as not given, so the transfer falls back to the command's user.
    // In the same way a missing creation time falls back to the time of the command.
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

// The record a new thing the command stands for makes: a transfer
// dispatched, a disposition recorded. (A receipt's record is worked out
// before any stock moves.)
void writeCreatedRecord(cloud_sdk::Transaction& t, const DocumentReference& ref, const DocumentSnapshot& related,
                        const MapFieldValue& data, const QString& user, const rt::Timestamp& at) {
    // Writes only where no record existed when the transaction read it, so an existing transfer or
    // disposition is not overwritten. Other command types pass through without a write.
    const QString type = textOf(data, QStringLiteral("type"));
    const QString reason = textOf(data, QStringLiteral("reason"));
    const MapFieldValue operation = mapOf(data, QStringLiteral("operation"));
    const MapFieldValue sent = mapOf(data, QStringLiteral("relatedDocument"));
    if (type == QLatin1String("transferDispatch") && !related.exists()) {
        t.set(ref, dispatchedTransfer(operation, reason, sent, user, at));
    } else if (type == QLatin1String("stockDisposition") && !related.exists()) {
        const MapFieldValue disposition = mapOf(operation, QStringLiteral("record"));
        // A disposition command without a record still moves its stock; it just leaves no document
        // of its own.
        if (!disposition.empty()) t.set(ref, withTimestamps(disposition));
    }
}

// Why the command is not one a terminal makes (submission_checks); empty when it is.
QString submissionRefusal(const MapFieldValue& data, const QString& commandId, const std::vector<CommandChange>& changes,
                          const submission_checks::Products& products) {
    // The id is measured apart from the other texts because it is the document's name and not a
    // field of the data. The first refusal found is returned, so the checks run from the simple
    // ones to those that need the products.
    if (commandId.size() > submission_checks::kMaxText)
        return QStringLiteral("The command's id is longer than %1 characters.").arg(submission_checks::kMaxText);
    if (QString refusal = submission_checks::textRefusal(data); !refusal.isEmpty()) return refusal;
    // Passes the cost as the till wrote it, not the parsed number, so that commandRefusal() sees a
    // malformed one too.
    std::vector<submission_checks::StockDelta> deltas;
    for (const CommandChange& change : changes)
        deltas.push_back(
            {change.productId, change.productCode, change.shopDelta, change.warehouseDelta, change.submittedCost});
    return submission_checks::commandRefusal(textOf(data, QStringLiteral("type")), deltas,
                                             mapOf(data, QStringLiteral("operation")), products);
}

// The command's changes; none when one is not readable.
std::optional<std::vector<CommandChange>> changesOf(const MapFieldValue& data) {
    // All or nothing: one unreadable entry gives no list at all. A command without entries gives
    // an empty list, which is a different answer and is left to the later checks.
    std::vector<CommandChange> changes;
    for (const FieldValue& item : listOf(data, QStringLiteral("changes"))) {
        std::optional<CommandChange> change = readChange(item);
        if (!change) return std::nullopt;
        changes.push_back(std::move(*change));
    }
    return changes;
}

// Why the dispatch `type` would take a product's stock below nothing at its
// source; empty when every product holds what leaves it.
QString shortfall(const std::vector<CommandChange>& changes, const QHash<QString, MapFieldValue>& products) {
    // Sums the changes of each product first, because each could fit on its own while together
    // they do not. With 5 in the shop and two changes of -3, either alone leaves 2, but the sum of
    // -6 leaves -1 and the dispatch is refused.
    QHash<QString, std::pair<std::int64_t, std::int64_t>> leaving;  // shop, warehouse by product id
    // QHash has no fixed order, so the ids are kept in the order the command names them. The
    // product reported is then the first one short in that order, whichever processor runs.
    QStringList order;
    for (const CommandChange& change : changes) {
        if (!leaving.contains(change.productId)) order.append(change.productId);
        leaving[change.productId].first += change.shopDelta;
        leaving[change.productId].second += change.warehouseDelta;
    }
    for (const QString& id : std::as_const(order)) {
        // The caller has loaded every product of the changes into this map before, so the lookup
        // finds each id.
        const MapFieldValue& product = products[id];
        const auto [shop, warehouse] = leaving.value(id);
        const std::int64_t inShop = countOf(product, QStringLiteral("stockQuantity"));
        const std::int64_t inWarehouse = countOf(product, QStringLiteral("warehouseQuantity"));
        QString name = textOf(product, QStringLiteral("name")).trimmed();
        if (name.isEmpty()) name = textOf(product, QStringLiteral("productCode"));
        // The shop is tested before the warehouse, so a product short in both is reported for the
        // shop. A stored count below zero, say -2, is shown to the user as 0.
        if (inShop + shop < 0)
            return QStringLiteral("The shop holds only %1 of %2.").arg(std::max<std::int64_t>(0, inShop)).arg(name);
        if (inWarehouse + warehouse < 0)
            return QStringLiteral("The warehouse holds only %1 of %2.")
                .arg(std::max<std::int64_t>(0, inWarehouse))
                .arg(name);
    }
    return {};
}

// Whether the dispatch that makes the transfer `transferId` of the business
// was refused, and none that could still make it waits: a receipt of it then
// can never apply. Read outside any transaction; a dispatch's answer never
// changes once given.
bool dispatchRefused(const DocumentReference& business, const QString& transferId) {
    // Asks for every command that names this transfer, whatever its type or status. The answer can
    // be out of date as soon as it arrives, so the caller checks again inside a transaction before
    // acting on it.
    cloud_sdk::Future<cloud_sdk::QuerySnapshot> read =
        business.collection(QStringLiteral("inventoryCommands"))
            .where(cloud_sdk::FieldPath{QStringLiteral("relatedDocumentId")}, cloud_sdk::Operator::Equal,
                   FieldValue::fromString(transferId))
            .get(cloud_sdk::Source::Server);
    read.wait();
    // A failed read proves nothing about the dispatch, so the receipt goes on waiting and the
    // question is asked again on a later attempt.
    if (read.errorCode() != cloud_sdk::ErrorCode::Ok || !read.result()) return false;
    bool refused = false;
    for (const DocumentSnapshot& command : read.result()->documents()) {
        const MapFieldValue data = command.data();
        // The waiting receipt names the same transfer and is itself pending. Without this filter
        // it would match the test below, and the answer would be false every time.
        if (textOf(data, QStringLiteral("type")) != QLatin1String("transferDispatch") ||
            textOf(data, QStringLiteral("relatedField")) != QLatin1String("stockTransfers"))
            continue;
        // One that is still to be processed may yet make the transfer.
        const QString status = textOf(data, QStringLiteral("status"));
        // One pending dispatch outweighs any number of refused ones: with one in needsReview and
        // one pending the answer is false, whichever comes first.
        if (status == QLatin1String("pending")) return false;
        // With no dispatch found at all this stays false, since the dispatch may simply not have
        // been sent yet.
        refused = refused || status == QLatin1String("needsReview") || status == QLatin1String("failed");
    }
    return refused;
}

}  // namespace

// Runs one transaction, and a second only for a receipt whose transfer can no longer come. A
// Waiting outcome leaves the command pending for a later attempt.
Outcome processInventoryCommand(const ProcessingContext& context, const DocumentReference& command) {
    cloud_sdk::Firestore& db = *context.db;
    // The path is businesses/<id>/inventoryCommands/<id>, so the first parent is the list and the
    // second the business.
    const DocumentReference businessRef = command.parent().parent();
    const QString businessId = businessRef.id();
    // Looked up before the transaction because it is a blocking read of its own. When that read
    // fails it throws, nothing has been written, and CloudProcessor::process() turns it into a
    // retry.
    const QString user = context.creatorOf ? context.creatorOf(command.path()) : QString();

    // A receipt that waits for its transfer names it here.
    QString awaitedTransfer;
    const Outcome outcome = runInTransaction(context, [&](cloud_sdk::Transaction& t, TransactionReader& reader) -> Outcome {
        // The body may run again after a conflict with another writer, so whatever an earlier run
        // left here must go first. Anything else the body hands out through a capture needs the
        // same care.
        awaitedTransfer.clear();
        const DocumentSnapshot current = reader.get(command);
        if (!current.exists()) return {};
        const MapFieldValue data = current.data();
        // This test inside the transaction is what keeps a command from being applied twice: if
        // another processor has finished it, the status is no longer pending and nothing is
        // written.
        if (textOf(data, QStringLiteral("status")) != QLatin1String("pending")) return {};
        // Records the answer in the same transaction as the other writes, so stock and status are
        // committed together or not at all. Returning without it leaves the command pending.
        auto finish = [&](Outcome outcome) {
            setStatus(t, command, outcome);
            return outcome;
        };

        const DocumentSnapshot core = reader.get(businessRef);
        if (!core.exists())
            return finish({Outcome::Result::Failed, QStringLiteral("Business %1 does not exist.").arg(businessId)});
        // The type has to be known before the access check, which asks for the right to submit
        // this very type.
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
        // An empty id is allowed here, as some commands name no record; the receipts demand theirs
        // further down. An id that is present must be usable as a document name, since a path is
        // built from it.
        if (!relatedId.isEmpty() && !isDocumentId(relatedId))
            return finish({Outcome::Result::Failed, QStringLiteral("The command names an unreadable record.")});
        // Stays empty for any list other than these three, so a command cannot have a document of
        // some other collection written through its relatedField.
        std::optional<DocumentReference> relatedRef;
        if (!relatedId.isEmpty() &&
            (relatedField == QLatin1String("purchaseOrders") || relatedField == QLatin1String("stockTransfers") ||
             relatedField == QLatin1String("stockDispositions")))
            relatedRef = businessRef.collection(relatedField).document(relatedId);

        // What a command creates goes under its own list, never into another record.
        const QLatin1String createdList = type == QLatin1String("transferDispatch")   ? QLatin1String("stockTransfers")
                                          : type == QLatin1String("stockDisposition") ? QLatin1String("stockDispositions")
                                                                                      : QLatin1String();
        // The types that create nothing have an empty createdList and skip this test. A
        // transferDispatch naming "purchaseOrders", for example, ends here instead of writing a
        // transfer among the orders.
        if (relatedRef && !createdList.isEmpty() && relatedField != createdList)
            return finish({Outcome::Result::Failed, QStringLiteral("The command names its record under another list.")});

        // Two kinds of absence matter below: an empty optional means that the command names no
        // record, while a snapshot that does not exist means that the record is named but not in
        // the cloud.
        std::optional<DocumentSnapshot> related;
        if (relatedRef) related = reader.get(*relatedRef);
        // A receipt names the record it receives against under that record's
        // list, and applies only once the cloud holds the record: a till sends
        // a purchase order, or the dispatch that makes a transfer, on its own.
        const bool purchase = type == QLatin1String("purchaseReceive");
        const bool transferReceipt = type == QLatin1String("transferReceive");
        if (purchase || transferReceipt) {
            const QLatin1String list = purchase ? QLatin1String("purchaseOrders") : QLatin1String("stockTransfers");
            // Once the list matches, related can be empty only because the command gave no id.
            // Past this block a receipt therefore has both relatedRef and related, which the later
            // dereferences rely on.
            if (relatedField != list || !related)
                return finish({Outcome::Result::Failed, purchase
                                                            ? QStringLiteral("A purchase receipt must name its purchase order.")
                                                            : QStringLiteral("A transfer receipt must name its transfer.")});
            if (!related->exists()) {
                // Only a transfer is noted, since only a transfer depends on another command that
                // can be refused. A purchase receipt leaves this empty and so skips the second
                // transaction.
                if (transferReceipt) awaitedTransfer = relatedId;
                // Returned without finish() on purpose: writing a status would take the command
                // out of the pending work before its record arrives.
                return {Outcome::Result::Waiting, (purchase ? QStringLiteral("Waiting for purchase order %1.")
                                                            : QStringLiteral("Waiting for stock transfer %1."))
                                                      .arg(relatedId)};
            }
        }

        const std::optional<std::vector<CommandChange>> readChanges = changesOf(data);
        if (!readChanges)
            return finish({Outcome::Result::Failed, QStringLiteral("A change of the command is not readable.")});
        const std::vector<CommandChange>& changes = *readChanges;
        // Changes of one product apply one after the other to its latest state.
        const cloud_sdk::CollectionReference products = businessRef.collection(QStringLiteral("products"));
        // Holds one working copy per product, read once however many changes name it. The checks
        // see it as stored; the stock loop then updates it change by change.
        QHash<QString, MapFieldValue> productData;
        for (const CommandChange& change : changes) {
            if (productData.contains(change.productId)) continue;
            const DocumentSnapshot snapshot = reader.get(products.document(change.productId));
            // A missing product goes to review and is not a plain failure; no stock has moved yet,
            // not even for products found before it.
            if (!snapshot.exists())
                return finish({Outcome::Result::NeedsReview,
                               QStringLiteral("Product %1 no longer exists in this business.")
                                   .arg(change.productCode.isEmpty() ? change.productId : change.productCode)});
            productData.insert(change.productId, snapshot.data());
        }
        const QString commandId = command.id();
        // Has to run before the stock loop, which alters productData: the checks are meant to see
        // the products as the cloud holds them.
        if (const QString refusal = submissionRefusal(data, commandId, changes, productData); !refusal.isEmpty())
            return finish({Outcome::Result::Failed, refusal});
        // Everything it writes besides the stock and the related record is new.
        const WorkRecords created =
            workRecords(businessRef, changes.size(), listOf(data, QStringLiteral("auditEntries")), kCommandSource, commandId);
        // Still a read, so it stands before any write of this transaction.
        if (const QString refusal = replacementRefusal(reader, created); !refusal.isEmpty())
            return finish({Outcome::Result::Failed, refusal});

        // A transfer is made once, by its dispatch, from stock its source holds.
        if (type == QLatin1String("transferDispatch")) {
            // This check refuses a second dispatch of the same transfer, whose stock would
            // otherwise leave the source twice.
            if (related && related->exists()) {
                const QString shown = textOf(related->data(), QStringLiteral("id"));
                return finish({Outcome::Result::NeedsReview, QStringLiteral("Transfer %1 has already been dispatched.")
                                                                 .arg(shown.isEmpty() ? relatedId : shown)});
            }
            // Runs after the test for an existing transfer, so a repeated dispatch is reported as
            // such and not as a lack of stock that the first one took.
            if (const QString refusal = shortfall(changes, productData); !refusal.isEmpty())
                return finish({Outcome::Result::NeedsReview, refusal});
        }

        const QString reason = textOf(data, QStringLiteral("reason"));
        const MapFieldValue operation = mapOf(data, QStringLiteral("operation"));
        // The time on the till counts, not the time of processing, which may be much later; the
        // processor's clock is used only when the command carries no readable time.
        const rt::Timestamp at = instantOf(field(data, QStringLiteral("occurredAt"))).value_or(context.now());

        // A receipt is checked against its record as the cloud holds it before any stock moves.
        std::optional<receipts::Receipt> receipt;
        if (purchase) {
            receipt = receipts::deliver(related->data(), relatedId, data, user, at);
        } else if (transferReceipt) {
            // The receipt is compared by what arrives in total at each place: changes of 4 and 6
            // to the warehouse land as 10, whichever products they belong to.
            receipts::Landing landing;
            for (const CommandChange& change : changes) {
                landing.shop += change.shopDelta;
                landing.warehouse += change.warehouseDelta;
            }
            receipt = receipts::receiveTransfer(related->data(), relatedId, data, landing);
        }
        if (receipt && !receipt->refusal.isEmpty()) {
            // A refused receipt may still have something to note on its record, and that is saved
            // together with the refusal. The stock loop below is not reached.
            if (!receipt->update.empty()) t.set(*relatedRef, receipt->update, cloud_sdk::SetOptions::merge());
            return finish({Outcome::Result::NeedsReview, receipt->refusal});
        }

        // Keeps the latest result per product, so that several changes of one product end in a
        // single write of its final state.
        QHash<QString, StockResult> results;
        // Goes in the order of the command, because each change starts from the counts, price and
        // layers the one before it left.
        for (size_t i = 0; i < changes.size(); ++i) {
            const CommandChange& c = changes[i];
            StockChange change;
            change.shopDelta = c.shopDelta;
            change.warehouseDelta = c.warehouseDelta;
            change.unitCost = c.unitCost;
            change.leavingTakesLayers = false;
            change.at = c.layerAt.value_or(at);
            // The index keeps the layers of one command apart: without an id from the till, the
            // second change of command "c7" gets "c7-1". The id depends only on the command, so a
            // repeated run of the transaction gives the same one.
            change.layerId = c.layerId.isEmpty() ? QStringLiteral("%1-%2").arg(commandId).arg(i) : c.layerId;
            change.source = c.layerSource.isEmpty() ? reason : c.layerSource;
            if (purchase) {
                // The agreed price becomes the product's purchase price, as on the till.
                if (!change.unitCost) change.unitCost = receiptUnitCost(operation, c.productCode);
                change.purchasePrice = change.unitCost;
                // Replaces the fallback id set above: receipt "r1" with product code "A12" gives
                // "r1-A12". An id sent by the till is left alone.
                if (c.layerId.isEmpty())
                    change.layerId = textOf(operation, QStringLiteral("receiptId")) + u'-' + c.productCode;
            }
            // Must be a reference: the assignments below go into productData, where the next
            // change of this product picks them up.
            MapFieldValue& product = productData[c.productId];
            StockResult stock = applyStockChange(product, change);
            product[QStringLiteral("stockQuantity")] = FieldValue::fromInt(stock.shop);
            product[QStringLiteral("warehouseQuantity")] = FieldValue::fromInt(stock.warehouse);
            product[QStringLiteral("purchasePrice")] = FieldValue::fromDouble(stock.purchasePrice);
            product[QStringLiteral("costLayers")] = stock.costLayers;
            // Once one change has altered the price, the flag stays set for the product. Otherwise
            // a later change that leaves the price alone would replace the result and hide the
            // earlier alteration from the final write.
            stock.purchasePriceChanged = stock.purchasePriceChanged || results.value(c.productId).purchasePriceChanged;
            results.insert(c.productId, stock);
            // A movement is written per change, with that change's own deltas, even where the
            // product itself is written only once.
            MovementFields movement{c.productId, textOf(product, QStringLiteral("productCode")),
                                    textOf(product, QStringLiteral("name")), type, reason, c.shopDelta,
                                    c.warehouseDelta, {}};
            movement.extra.emplace(QStringLiteral("commandId"), FieldValue::fromString(commandId));
            // Movement i belongs to change i; the references were made for exactly changes.size()
            // entries, so the two lists must keep the same length and order.
            t.set(created.movements[i], movementDocument(movement, stock));
        }
        // Each product appears here once, so the arbitrary order of the hash does not affect what
        // is stored.
        for (auto it = results.cbegin(); it != results.cend(); ++it)
            writeProductStock(t, products.document(it.key()), it.value());
        writeAuditEntries(t, created);

        // A receipt is merged into the record it was checked against, keeping the fields it does
        // not mention. Otherwise the command may create its own record, provided it named one.
        if (receipt)
            t.set(*relatedRef, receipt->update, cloud_sdk::SetOptions::merge());
        else if (relatedRef && related)
            writeCreatedRecord(t, *relatedRef, *related, data, user, at);
        return finish({Outcome::Result::Confirmed, {}});
    });
    // The query for the dispatch is made only when a receipt waits for a transfer, as the
    // conditions are tested from left to right.
    if (outcome.result != Outcome::Result::Waiting || awaitedTransfer.isEmpty() ||
        !dispatchRefused(businessRef, awaitedTransfer))
        return outcome;

    // Its transfer will never come: the receipt ends, still without applying anything.
    const QString transferId = awaitedTransfer;
    // The dispatch was looked up outside any transaction, so both facts are read again here: the
    // command must still be pending and the transfer still missing.
    return runInTransaction(context, [&](cloud_sdk::Transaction& t, TransactionReader& reader) -> Outcome {
        const DocumentSnapshot current = reader.get(command);
        if (!current.exists() || textOf(current.data(), QStringLiteral("status")) != QLatin1String("pending")) return {};
        // The transfer has arrived after all. The command stays pending, and a later attempt
        // receives it in the normal way.
        if (reader.get(businessRef.collection(QStringLiteral("stockTransfers")).document(transferId)).exists())
            return {Outcome::Result::Waiting, {}};
        const Outcome refused{Outcome::Result::NeedsReview,
                              QStringLiteral("The dispatch of transfer %1 was refused, so it cannot be received.")
                                  .arg(transferId)};
        // Only the status is written. Being final, it takes the receipt out of the pending work,
        // so it is not tried at every interval from now on.
        setStatus(t, command, refused);
        return refused;
    });
}

}  // namespace cloud_processing
