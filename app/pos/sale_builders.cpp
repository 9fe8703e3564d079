/*
 * Turns a cart into the parts of a completed sale: costs, receipt, sale record, stock changes,
 * updated products, queue submission and closing message. costCart comes first, because the
 * receipt lines, stock changes and updated products all read its result by index. The receipt is
 * then filled and goes into the sale record, which in turn feeds the submission. The business is
 * only read here; storing and queueing the results is left to the caller.
 */
#include "app/pos/sale_builders.h"

#include "app/model/business_content_hash.h"
#include "app/model/count_text.h"
#include "app/model/fifo_cost.h"
#include "app/pos/sale_sessions.h"
#include "platform/runtime/money.h"

#include <algorithm>

namespace quorvel_app::pos {

namespace sale_builders {

// Merges cart lines of the same catalogue product, then costs each product once. Lines of 2 A, 1 B
// and 3 A give products A with 5 and B with 1, and productOfLine 0, 1, 0. unitCosts and
// layersAfterSale run parallel to products.
CostedCart costCart(const BusinessWorkspace& business, const QList<CartLine>& lines) {
    CostedCart costed;
    for (const CartLine& line : lines) {
        const qsizetype index = SaleSessions::catalogueIndex(business, line.product);
        // The first line without a catalogue product ends the work, and what was gathered so far
        // is dropped. Callers must look at missingProduct before they use the lists.
        if (index < 0) return CostedCart{.missingProduct = line.product.name};
        auto found = std::find_if(costed.products.begin(), costed.products.end(),
                                  [&](const SoldProduct& sold) { return sold.productIndex == index; });
        if (found == costed.products.end()) {
            // The index is taken before the append, when the size is still the new product's
            // position.
            costed.productOfLine.append(costed.products.size());
            // The product is copied from the catalogue, not from the cart line, so stock and cost
            // layers are those the business holds now.
            costed.products.append({business.products.at(index), index, line.quantity});
        } else {
            costed.productOfLine.append(found - costed.products.begin());
            found->quantity += line.quantity;
        }
    }
    // Costing waits for the merged quantities: costing two lines of one product separately would
    // start from the same oldest layers twice.
    for (const SoldProduct& sold : costed.products) {
        FifoCostResult cost = consumeFifoCost(sold.product, sold.quantity);
        // An average over the units costed: 18.00 for 5 units gives 3.60 each. With no units
        // costed it is 0, which avoids a division by zero.
        costed.unitCosts.append(cost.quantity > 0 ? cost.totalCost / double(cost.quantity) : 0.0);
        costed.layersAfterSale.append(std::move(cost.layers));
    }
    return costed;
}

ReceiptData receiptHeader(const BusinessWorkspace& business, const ReceiptIssue& issue) {
    ReceiptData receipt;
    receipt.reference = issue.reference;
    receipt.cashier = issue.cashier;
    receipt.paymentMethod = issue.paymentLabel;
    receipt.printerLabel = issue.printerLabel.trimmed();
    receipt.currencyCode = issue.currencyCode;
    receipt.businessName = business.name;
    // The location stands in when the business has no address.
    receipt.businessAddress = business.address.isEmpty() ? business.location : business.address;
    receipt.businessPhone = business.phone;
    receipt.customerName = issue.customerName.trimmed();
    receipt.issuedAt = issue.instant;
    return receipt;
}

// Appends one receipt item per cart line and returns the units sold, which saleRecord needs for
// its subtitle. `costed` must come from these same lines, as productOfLine is read by line
// position.
qint64 addCartLines(ReceiptData& receipt, const QList<CartLine>& lines, const CostedCart& costed, int digits) {
    qint64 units = 0;
    rt::money::Sum discountTotal(digits);
    for (qsizetype lineIndex = 0; lineIndex < lines.size(); ++lineIndex) {
        const CartLine& line = lines.at(lineIndex);
        const qint64 q = line.quantity;
        ReceiptItem item;
        item.name = line.product.name;
        item.quantity = q;
        // The rounded line total is divided and the quotient left unrounded, so 10.00 for 3 units
        // is kept as 3.333… and times 3 leads back to the line's total. A quantity of zero gives
        // 0.
        item.unitPrice = q == 0 ? 0.0 : line.roundedTotal(digits) / double(q);
        item.productCode = line.product.productCode;
        // Lines of the same product share one average cost, whichever line came first.
        item.unitCost = costed.unitCosts.at(costed.productOfLine.at(lineIndex));
        item.listUnitPrice = line.unitPrice;
        item.discountPerItem = q == 0 ? 0.0 : line.roundedDiscount(digits) / double(q);
        receipt.items.append(item);
        units += q;
        // Adds the discounts as rounded per line, so the total agrees with the lines.
        discountTotal += line.roundedDiscount(digits);
    }
    // Replaces any earlier total, so all lines of a receipt belong in one call.
    receipt.discountTotal = discountTotal.value();
    return units;
}

// The receipt should be complete by now, since the record takes it as it stands, along with its
// reference, payment label and time.
SaleRecord saleRecord(const QString& saleId, const ReceiptData& receipt, qint64 units, double amount) {
    SaleRecord sale;
    sale.saleId = saleId;
    sale.title = QStringLiteral("Order ") + receipt.reference;
    sale.subtitle = receipt.paymentMethod + QStringLiteral(" • ") +
                    count_text::countText(units, QStringLiteral("item"), QStringLiteral("items"));
    sale.amount = amount;
    sale.timestamp = receipt.issuedAt;
    sale.receipt = receipt;
    return sale;
}

// `product` must still carry its stock from before the sale: 10 in stock and 3 sold give a delta
// of -3 and a new quantity of 7.
InventoryAuditEntry saleAuditEntry(const Product& product, qint64 quantity, const QString& reference,
                                   const rt::DateTime& instant) {
    InventoryAuditEntry entry;
    entry.productCode = product.productCode;
    entry.productName = product.name;
    entry.action = InventoryAuditAction::adjustment;
    entry.delta = -quantity;
    entry.previousQuantity = product.stockQuantity;
    entry.newQuantity = product.stockQuantity - quantity;
    entry.reason = QStringLiteral("Completed sale ") + reference;
    entry.timestamp = instant;
    return entry;
}

// Makes one change, one audit entry and one movement per product, not per cart line, all in the
// order of costed.products.
StockChanges stockChanges(const CostedCart& costed, const QString& reference, const rt::DateTime& instant) {
    namespace repository = firestore_business_repository;
    StockChanges changes;
    for (qsizetype i = 0; i < costed.products.size(); ++i) {
        const Product& product = costed.products.at(i).product;
        const qint64 q = costed.products.at(i).quantity;
        const rt::Map productMap = product.toMap();
        rt::Map change;
        // The position passed is a constant 0, so the product's place in this cart has no part in
        // its id.
        change.insert(QStringLiteral("productId"),
                      repository::normalizedBusinessChildId(QStringLiteral("products"), productMap, 0));
        change.insert(QStringLiteral("productCode"), productMap.value(QStringLiteral("productCode")));
        // Sent as a signed difference, not as a new stock level.
        change.insert(QStringLiteral("quantityDelta"), -q);
        changes.productChanges.append(change);

        const rt::Map auditMap = saleAuditEntry(product, q, reference, instant).toMap();
        changes.auditEntries.append(auditMap);
        rt::Map movement = auditMap;
        // The id is worked out from the audit map without documentId, and only the movement
        // carries it.
        movement.insert(QStringLiteral("documentId"),
                        repository::normalizedBusinessChildId(QStringLiteral("auditLog"), auditMap, i));
        changes.inventoryMovements.append(movement);
    }
    return changes;
}

// Works on copies: each product loses its merged quantity and takes the layers left by
// consumeFifoCost, so stock and cost layers move together.
rt::List productsAfterSale(const CostedCart& costed) {
    rt::List products;
    for (qsizetype i = 0; i < costed.products.size(); ++i) {
        Product sold = costed.products.at(i).product;
        sold.stockQuantity -= costed.products.at(i).quantity;
        sold.costLayers = costed.layersAfterSale.at(i);
        products.append(sold.toMap());
    }
    return products;
}

// Wraps the sale for the sync queue as pending. The sale's id and time go into both payload and
// submission, so the two agree.
offline::LocalSaleSubmission saleSubmission(const SubmissionContext& context, const SaleRecord& sale, const rt::Map& saleMap,
                                            const rt::List& productChanges, const rt::List& inventoryMovements) {
    rt::Map payload;
    payload.insert(QStringLiteral("cashierId"), context.userId);
    // Derived from the user, not the device: the same cashier has the same terminal id on every
    // computer.
    payload.insert(QStringLiteral("terminalId"), QStringLiteral("pos-") + context.userId);
    payload.insert(QStringLiteral("occurredAt"), sale.timestamp);
    payload.insert(QStringLiteral("offlineAtCheckout"), context.offline);
    payload.insert(QStringLiteral("summaryDate"), context.summaryDate);
    payload.insert(QStringLiteral("sale"), saleMap);
    payload.insert(QStringLiteral("saleDocumentId"), sale.saleId);
    payload.insert(QStringLiteral("productChanges"), productChanges);
    payload.insert(QStringLiteral("inventoryMovements"), inventoryMovements);

    offline::LocalSaleSubmission submission;
    submission.saleId = sale.saleId;
    submission.ownerId = context.ownerId;
    submission.businessId = context.businessId;
    submission.payload = payload;
    submission.status = SaleSyncStatus::pending;
    submission.createdAt = sale.timestamp;
    return submission;
}

// Both texts say the sale will sync, so call this once the submission is queued; `saved` tells
// only whether the local copy of the shop was written. `changeDue` arrives formatted, and an empty
// one leaves out its sentence.
QString checkoutConfirmation(const QString& reference, const QString& changeDue, bool saved) {
    const QString changeText =
        changeDue.isEmpty() ? QString() : QStringLiteral(" Change due ") + changeDue + QLatin1Char('.');
    if (saved)
        return QStringLiteral("Checkout complete. Receipt ") + reference + QStringLiteral(" ready.") + changeText +
               QStringLiteral(" The sale is saved locally and will sync automatically.");
    return QStringLiteral("Checkout complete. Receipt ") + reference +
           QStringLiteral(" is safe in the sale queue and will sync.") + changeText +
           QStringLiteral(" This device's copy of the shop could not be saved; keep the app open so it can be "
                          "saved again.");
}

}  // namespace sale_builders

}  // namespace quorvel_app::pos
