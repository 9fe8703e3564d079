/*
 * Receives a delivery against a purchase order and keeps order, stock and command in step. receive
 * drives it: plan checks the typed quantities without changing anything, the order is saved as it
 * stood, then one workspace edit adds the stock and the receipt, and _queueReceipt hands the
 * matching command to the inventory queue. Because the save suspends, the owner and the order are
 * checked again before the edit. If the queue refuses the command, an undo step removes the
 * delivery; after other failures it stays and is left to the workspace sync.
 */
#include "app/backoffice/purchase_receiving.h"

#include "app/backoffice/background_save.h"
#include "app/model/currency_text.h"
#include "app/model/fifo_cost.h"
#include "app/model/record_ids.h"
#include "app/state/session_state.h"
#include "app/state/workspace_persistence.h"
#include "app/state/workspaces_state.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/logger.h"

namespace quorvel_app::backoffice {

// A delivery changes the order, the stock it brings and the stock history.
constexpr RecordKinds kReceivingKinds = RecordKind::purchaseOrders | RecordKind::stock | RecordKind::auditLog;

using namespace purchase_rules;
using namespace purchase_labels;

PurchaseReceiving::PurchaseReceiving(const OperationServices& services, inventory::InventoryCommands& commands,
                                     PurchaseOrders& orders)
    : _s(services), _commands(commands), _orders(orders) {}

// A line with 10 ordered and 4 received reads "Tea (ordered 10, received 4, remaining 6)".
QString PurchaseReceiving::lineDescription(const POLine& line) {
    return QStringLiteral("%1 (ordered %2, received %3, remaining %4)")
        .arg(line.productName)
        .arg(line.quantity)
        .arg(line.receivedQuantity)
        .arg(line.remaining());
}

QString PurchaseReceiving::confirmation(const QString& orderId, PurchaseOrderStatus status, qint64 items,
                                        PurchaseReceivingLocation location) {
    // One arg call with all four strings fills the places in a single pass, so a percent sign
    // inside an order id is not taken for a place. That form takes strings only, hence
    // QString::number.
    return QStringLiteral("PO %1 updated to %2. %3 item(s) received into %4.")
        .arg(orderId, statusLabel(status), QString::number(items), locationLabel(location));
}

// The pointer leads into the active business's list. Copy the order before a co_await or a
// workspace edit, either of which may leave the pointer dangling.
const PurchaseOrder* PurchaseReceiving::findOrder(const QString& orderId) const {
    const BusinessWorkspace* business = _s.workspaces.activeBusiness();
    if (!business) return nullptr;
    for (const PurchaseOrder& order : business->purchaseOrders)
        if (order.id == orderId) return &order;
    return nullptr;
}

// updatedLines and delivered get one entry per order line, in the same order, and deliverInto
// pairs them by index; receiptLines holds just the lines with a delivery. Texts "3", "" and "0"
// give delivered 3, 0, 0, one receipt line and a total of 3. The first refusal ends the check and
// the partial plan is dropped.
std::variant<ReceivePlan, ReceiveResult> PurchaseReceiving::plan(const PurchaseOrder& order,
                                                                 const ReceiveForm& form) const {
    const BusinessWorkspace* business = _s.workspaces.activeBusiness();
    ReceivePlan plan;
    for (qsizetype i = 0; i < order.lines.size(); ++i) {
        const POLine& line = order.lines[i];
        // The form may hold fewer texts than the order has lines; a missing text counts as empty.
        const QString text = i < form.quantityTexts.size() ? form.quantityTexts[i].trimmed() : QString();
        bool ok = false;
        qint64 delivered = text.toLongLong(&ok);
        // Empty, unreadable and negative entries all count as no delivery instead of an error.
        if (!ok || delivered < 0) delivered = 0;
        if (delivered > line.remaining())
            return ReceiveResult{.error = QStringLiteral("The delivery for %1 cannot exceed %2.")
                                              .arg(line.productName)
                                              .arg(line.remaining())};
        // Stock that has no product to go to would be recorded as received
        // and then be lost: refuse it before anything changes.
        if (delivered > 0 && (!business || !findProductForPurchaseLine(*business, line)))
            return ReceiveResult{.error = QStringLiteral("%1 is not in the catalogue. Add the product before "
                                                         "receiving it, or leave its delivery at 0.")
                                              .arg(line.productName)};
        if (delivered > 0) plan.receiptLines.append({line.productCode, line.productName, delivered, line.unitPrice});
        POLine updated = line;
        updated.receivedQuantity += delivered;
        plan.updatedLines.append(updated);
        plan.delivered.append(delivered);
        plan.total += delivered;
    }
    // Tested after the loop, so a problem with one line is reported ahead of the message that
    // nothing was entered.
    if (plan.receiptLines.isEmpty()) return ReceiveResult{.error = kNothingEntered, .durationMs = 4000};
    return plan;
}

namespace {

// Adds each delivered line to its product's shop or warehouse stock with a
// FIFO cost layer at the agreed price, named by the receipt and the product.
DeliveredStock deliverInto(BusinessWorkspace& business, const ReceivePlan& delivery,
                           const PurchaseReceiptRecord& receipt, const QString& orderId) {
    QList<Product>& products = business.products;
    const bool toWarehouse = receipt.location == PurchaseReceivingLocation::warehouse;
    DeliveredStock stock;
    for (qsizetype i = 0; i < delivery.updatedLines.size(); ++i) {
        const qint64 d = delivery.delivered[i];
        // Lines without a delivery must be skipped here, or they would get an empty cost layer and
        // a new purchase price.
        if (d == 0) continue;
        const POLine& line = delivery.updatedLines[i];
        const std::optional<qsizetype> position = findProductForPurchaseLine(business, line);
        if (!position) continue;  // refused by the plan; the catalogue cannot change in between
        // A copy, because the product as it was is still needed for the undo list after its place
        // in the catalogue is overwritten.
        const Product product = products[*position];
        QList<InventoryCostLayer> layers = quorvel_app::normalizedCostLayers(product);
        const InventoryCostLayer layer{receipt.id + QLatin1Char('-') + line.productCode, line.unitPrice, d,
                                       receipt.receivedAt, orderId};
        // The new layer must be the last one: takeBackDelivery reads the last layer to recognise
        // this delivery.
        layers.append(layer);
        ProductChanges productChanges{.costLayers = layers, .purchasePrice = line.unitPrice};
        // Only the receiving side is set; copyWith gets no value for the other. A shop delivery of
        // 3 onto 4 in stock sets 7 and names no warehouse quantity.
        if (toWarehouse) {
            productChanges.warehouseQuantity = product.warehouseQuantity + d;
        } else {
            productChanges.stockQuantity = product.stockQuantity + d;
        }
        const Product received = product.copyWith(productChanges);
        // The replacement goes through record_changes with the business's change set, so the edit
        // knows which product was touched. The undo uses the same route.
        record_changes::replace(products, business.changes().products, *position, received);
        stock.replaced.append({product, received});
        // The command carries the product whose stock changed.
        stock.changedProducts.append(received);
        // The command gets the amounts added, not the new totals: 3 into the warehouse is sent as
        // 0 for the shop and 3 for the warehouse.
        stock.changes.append(
            inventory::InventoryCommands::inventoryChange(received, toWarehouse ? 0 : d, toWarehouse ? d : 0, layer));
    }
    return stock;
}

// Takes a delivery back out of the workspace; only records that still carry
// this receipt (its cost layer, its receipt on the order) are taken back.
void takeBackDelivery(BusinessWorkspace& business, const DeliveredStock& stock, const PurchaseOrder& before,
                      const QString& receiptId) {
    for (const auto& [old, applied] : stock.replaced) {
        // Not empty, since deliverInto appended a layer to each product it recorded as applied.
        const QString layerId = applied.costLayers.last().id;
        const qsizetype at = business.indexOfProductWithCode(applied.productCode);
        if (at < 0) continue;
        const Product& product = business.products.at(at);
        // The code is compared again because the lookup may settle on a product whose code is not
        // written identically. If another layer has been added on top since, the product is left
        // alone, as restoring the old copy would wipe out that later stock.
        if (product.productCode == applied.productCode && !product.costLayers.isEmpty() &&
            product.costLayers.last().id == layerId)
            record_changes::replace(business.products, business.changes().products, at, old);
    }
    for (PurchaseOrder& order : business.purchaseOrders) {
        // The same rule for the order: it is restored only while this receipt is its last one, so
        // a later receipt is not lost.
        if (order.id == before.id && !order.receipts.isEmpty() && order.receipts.last().id == receiptId) {
            order = before;
            break;
        }
    }
}

// The order with the delivery's received quantities, status and receipt.
PurchaseOrder receivedOrder(const PurchaseOrder& before, const ReceivePlan& delivery,
                            const PurchaseReceiptRecord& receipt) {
    QList<PurchaseReceiptRecord> receipts = before.receipts;
    receipts.append(receipt);
    // The status follows from the updated lines: 4 of 10 received before and 6 delivered now turns
    // partiallyReceived into received.
    return PurchaseOrder(before.id, before.supplierId, delivery.updatedLines, before.paymentType, before.created,
                         before.dueDate, statusOf(delivery.updatedLines), receipts);
}

// The "purchaseReceive" command's operation: where the stock went and what came.
rt::Map receiptOperation(const PurchaseReceiptRecord& receipt) {
    rt::List receiptLines;
    for (const PurchaseReceiptLine& line : receipt.lines) receiptLines.append(line.toMap());
    rt::Map operation;
    operation.insert(QStringLiteral("location"), receipt.location == PurchaseReceivingLocation::warehouse
                                                     ? QStringLiteral("warehouse")
                                                     : QStringLiteral("shop"));
    operation.insert(QStringLiteral("receiptId"), receipt.id);
    operation.insert(QStringLiteral("lines"), receiptLines);
    return operation;
}

}  // namespace

// The parameters are taken by value because the coroutine suspends and uses them afterwards, when
// the caller's own objects may be gone.
QCoro::Task<ReceiveResult> PurchaseReceiving::receive(QString orderId, ReceiveForm form, DialogOwner owner,
                                                      std::function<bool()> dialogShown,
                                                      std::function<void()> onApplied) {
    if (const auto problem = _orders.ownerProblem(owner))
        co_return ReceiveResult{.error = problem->message, .durationMs = problem->durationMs};
    // The order as the business holds it now: a delivery recorded meanwhile
    // (here or by the cloud) must count against what is outstanding.
    const PurchaseOrder* found = findOrder(orderId);
    if (!found) co_return ReceiveResult{.error = kOrderGone, .durationMs = 4000};
    // A copy, since the workspace may change during the save and `found` would no longer be valid.
    // It is also the state that the later comparison and the undo rely on.
    const PurchaseOrder before = *found;
    auto planned = plan(before, form);
    // A refusal returns here, before anything has been saved or changed.
    if (auto* refusal = std::get_if<ReceiveResult>(&planned)) co_return *refusal;
    const ReceivePlan delivery = std::get<ReceivePlan>(std::move(planned));

    // The order as it stood goes first, so the cloud has it before the command.
    auto savingOrder = _s.persistence.persistBusinessChildOrNotify(owner.businessId, QStringLiteral("purchaseOrders"),
                                                                   before.toMap(), false);
    const bool orderSaved = co_await std::move(savingOrder);
    // Nothing has been applied yet, so a failed save or a dialog closed meanwhile ends as a plain
    // refusal without an error text.
    if (!orderSaved || !dialogShown()) co_return ReceiveResult{};
    // The user may have switched business or signed out while the save ran, so the first check no
    // longer counts.
    if (const auto problem = _orders.ownerProblem(owner))
        co_return ReceiveResult{.error = problem->message, .durationMs = problem->durationMs};
    const PurchaseOrder* current = findOrder(orderId);
    // The plan was made from the lines in `before`. If another delivery came in during the save,
    // applying it would overwrite those received quantities with older ones.
    if (!current || current->lines != before.lines)
        co_return ReceiveResult{.error = QStringLiteral("This purchase order changed while it was being saved. "
                                                        "Check the quantities and receive again."),
                                .durationMs = 4000};

    // Apply the delivery in one step.
    const rt::DateTime now = _s.clock.nowUtc();
    PurchaseReceiptRecord receipt;
    // The id and receivedAt come from the same instant. The id also names the cost layers and is
    // what the undo looks for.
    receipt.id = record_ids::stamped(u"PR-", now.microsecondsSinceEpoch());
    receipt.location = form.location;
    receipt.lines = delivery.receiptLines;
    receipt.receivedAt = now;
    receipt.receivedBy = _s.session.cashierName();
    const PurchaseOrder updated = receivedOrder(before, delivery, receipt);
    DeliveredStock stock;
    // No suspension lies between the checks above and this edit, so what they found still holds.
    // Stock and order change in the same edit, so neither is seen without the other.
    _s.workspaces.edit(owner.businessId, kReceivingKinds, [&](BusinessWorkspace& b) {
        stock = deliverInto(b, delivery, receipt, before.id);
        for (PurchaseOrder& order : b.purchaseOrders) {
            if (order.id == updated.id) {
                order = updated;
                break;
            }
        }
    });
    // Called before the command is queued, so the dialog can react without waiting for it. The
    // callback is optional, and calling an empty std::function would throw.
    if (onApplied) onApplied();
    auto queueing = _queueReceipt(owner.businessId, before, updated, receipt, stock, delivery.total);
    const ReceiveResult result = co_await std::move(queueing);
    co_return result;
}

QCoro::Task<ReceiveResult> PurchaseReceiving::_queueReceipt(QString businessId, PurchaseOrder before,
                                                            PurchaseOrder updated, PurchaseReceiptRecord receipt,
                                                            DeliveredStock stock, qint64 items) {
    // When the command cannot be stored the delivery is taken back out, so a
    // new press receives it once.
    auto undo = [this, businessId, stock, before, receiptId = receipt.id] {
        // Works on copies captured by value, so the queue may call it without relying on this
        // coroutine's locals. Only `this` is captured as a pointer, so the object must still exist
        // then.
        _s.workspaces.edit(businessId, kReceivingKinds,
                           [&](BusinessWorkspace& b) { takeBackDelivery(b, stock, before, receiptId); });
    };
    // Named before it is awaited: GCC 12 destroys temporaries of a co_await
    // expression twice.
    inventory::InventoryCommandExtras extras{.operation = receiptOperation(receipt),
                                  .relatedDocument = updated.toMap(),
                                  .relatedField = QStringLiteral("purchaseOrders"),
                                  .undo = std::move(undo)};
    try {
        auto queueing = _commands.queueInventoryCommand(stock.changes, stock.changedProducts, updated.id,
                                                         QStringLiteral("purchaseReceive"), std::move(extras));
        const bool saved = co_await std::move(queueing);
        // A false answer only leaves out the confirmation. The delivery is in the workspace either
        // way, so the result is still applied; reporting a refusal would invite a second receipt
        // of the same goods.
        if (saved) _s.notifier.showMessage(confirmation(updated.id, updated.status, items, receipt.location));
        co_return ReceiveResult{.outcome = ReceiveOutcome::applied};
    } catch (const inventory::InventoryCommandNotQueued&) {
        // Undone and told: nothing of the delivery remains, so it may be tried again.
        co_return ReceiveResult{};
    } catch (...) {
        // Other errors are logged and not rethrown, so control goes on to the background save
        // below. The delivery is not taken back on this path.
        rt::logDebug(QStringLiteral("Failed to queue the purchase receipt of %1: ").arg(updated.id) +
                     rt::errorText(std::current_exception()));
    }
    // The delivery stays recorded on this device; the whole-workspace sync
    // carries it when no command can.
    saveWorkspacesInBackground(_s.persistence);
    _s.notifier.showMessage(QStringLiteral("PO %1 was received on this device, but its stock update could not be "
                                           "queued. Keep the app open while sync retries.")
                                .arg(updated.id),
                            quorvel_app::shownFor(4000));
    // Reported as applied although the command failed, because the stock and the receipt are
    // already in the workspace and the dialog must not offer the delivery again.
    co_return ReceiveResult{.outcome = ReceiveOutcome::applied};
}

}  // namespace quorvel_app::backoffice
