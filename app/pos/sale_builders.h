#pragma once

#include "app/model/business_workspace.h"
#include "app/model/sale_record.h"
#include "app/offline/sale_outbox.h"
#include "app/pos/sale_session.h"
#include "platform/runtime/date_time.h"
#include "platform/runtime/value.h"

#include <QList>
#include <QString>

#include <optional>

namespace quorvel_app::pos {

// The records a sale is made of, each built from what was decided before:
// pure functions, so the checkout itself only orders the steps.
namespace sale_builders {

// The units of one catalogue product over all its cart lines. Products
// without a code are told apart by the product itself, never by code.
struct SoldProduct {
    Product product;
    qsizetype productIndex = -1;  // in the business's list when the sale was built
    qint64 quantity = 0;
};

// A cart costed against the catalogue from the cost layers; nothing changes.
struct CostedCart {
    QList<SoldProduct> products{};
    QList<qsizetype> productOfLine{};  // each cart line's entry in `products`
    QList<double> unitCosts{};         // each product's average cost of the units sold
    QList<QList<InventoryCostLayer>> layersAfterSale{};
    // The name of a line's product the catalogue no longer holds; the rest is empty then.
    std::optional<QString> missingProduct{};
};
CostedCart costCart(const BusinessWorkspace& business, const QList<CartLine>& lines);

// What a receipt says about its issue, beyond the business.
struct ReceiptIssue {
    QString reference{};
    QString cashier{};
    QString paymentLabel{};
    QString printerLabel{};  // trimmed here
    QString currencyCode{};
    QString customerName{};  // trimmed here
    rt::DateTime instant{};
};
// A receipt without items or amounts yet.
ReceiptData receiptHeader(const BusinessWorkspace& business, const ReceiptIssue& issue);

// Adds the cart's lines as items at what they sold for, with their costs;
// returns the units sold. Sets the discount total. A line sells for its total
// rounded to `digits` after the point (the currency's minor units).
qint64 addCartLines(ReceiptData& receipt, const QList<CartLine>& lines, const CostedCart& costed, int digits);

// The sale as the business lists it: "Order <reference>", the payment and the units.
SaleRecord saleRecord(const QString& saleId, const ReceiptData& receipt, qint64 units, double amount);

InventoryAuditEntry saleAuditEntry(const Product& product, qint64 quantity, const QString& reference,
                                   const rt::DateTime& instant);

// What the cloud processing writes for a cart sale, as the queue and the
// cloud repository carry it.
struct StockChanges {
    rt::List productChanges{};
    rt::List inventoryMovements{};
    rt::List auditEntries{};
};
StockChanges stockChanges(const CostedCart& costed, const QString& reference, const rt::DateTime& instant);
// The sold products as they will stand here and in the cloud.
rt::List productsAfterSale(const CostedCart& costed);

// The queue entry of a completed sale: the submission the cloud processing
// turns into the sale document, its stock changes and the summaries.
struct SubmissionContext {
    QString userId{};
    QString ownerId{};
    QString businessId{};
    QString summaryDate{};  // the business date of the sale (business_time::businessDateId)
    bool offline = false;
};
offline::LocalSaleSubmission saleSubmission(const SubmissionContext& context, const SaleRecord& sale, const rt::Map& saleMap,
                                            const rt::List& productChanges, const rt::List& inventoryMovements);

// The confirmation of a checkout: `changeDue` as shown, empty for none (a
// credit sale); `saved`: the shop's copy was saved on this device.
QString checkoutConfirmation(const QString& reference, const QString& changeDue, bool saved);

}  // namespace sale_builders

}  // namespace quorvel_app::pos
