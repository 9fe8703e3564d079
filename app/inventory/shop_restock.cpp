/*
 * Adds a typed quantity to a product's stock and queues the matching inventory command. The text
 * is checked first, then one workspace edit raises the stock and prepends an audit entry, and last
 * the command is queued and awaited. The edit leaves copies of the product and the entry; the
 * command, its undo and the closing message work from those, since the live record can change
 * during the wait. Both the edit and the undo look the product up afresh.
 */
#include "app/inventory/shop_restock.h"

#include "app/state/session_state.h"
#include "app/state/workspaces_state.h"

#include <algorithm>

namespace quorvel_app::inventory {

namespace shop_restock {

QString validateQuantity(const QString& text) {
    // Text that does not parse holds no value, and the && stops before reading it. A parsed 0
    // fails the second test and gets the same message.
    const std::optional<qint64> quantity = stock_operations::parseQuantity(text);
    return quantity && *quantity >= 1 ? QString() : kInvalidQuantity;
}

QString dialogTitle(const Product& product) { return QStringLiteral("Restock %1").arg(product.name); }

}  // namespace shop_restock

namespace {

// The catalogue's entry for `product`: the product its code names, else (a
// product without a code) the one equal to it.
Product* sameProduct(BusinessWorkspace& business, const Product& product) {
    // A code decides alone: other fields may have changed since `product` was copied, and a code
    // that finds nothing is not retried by equality.
    if (!product.productCode.trimmed().isEmpty()) return business.productWithCode(product.productCode);
    const QList<Product>& products = business.products;
    const auto found = std::find(products.cbegin(), products.cend(), product);
    return found == products.cend() ? nullptr : &business.products[found - products.cbegin()];
}

}  // namespace

ShopRestock::ShopRestock(const OperationServices& services, InventoryCommands& commands)
    : _s(services), _commands(commands) {}

QCoro::Task<RestockOutcome> ShopRestock::restock(Product opened, QString quantityText, QString reasonText) {
    if (!shop_restock::validateQuantity(quantityText).isEmpty()) co_return RestockOutcome::invalid;
    // The same text has just passed validateQuantity, so a value is present.
    const qint64 quantity = *stock_operations::parseQuantity(quantityText);
    const QString reason = reasonText.trimmed();
    const BusinessWorkspace* business = _s.workspaces.activeBusiness();
    if (!business) co_return RestockOutcome::productGone;
    const QString businessId = business->id;

    bool found = false;
    Product updated;
    InventoryAuditEntry entry;
    _s.workspaces.edit(businessId, RecordKind::stock | RecordKind::auditLog, [&](BusinessWorkspace& workspace) {
        Product* product = sameProduct(workspace, opened);
        if (!product) return;
        found = true;
        // With 7 in stock and a quantity of 5, the entry records 7 before, 12 after and a delta of
        // 5.
        const qint64 before = product->stockQuantity;
        product->stockQuantity = before + quantity;
        updated = *product;
        entry = InventoryAuditEntry{.productCode = product->productCode,
                                    .productName = product->name,
                                    .action = InventoryAuditAction::restock,
                                    .delta = quantity,
                                    .previousQuantity = before,
                                    .newQuantity = product->stockQuantity,
                                    .reason = reason.isEmpty() ? std::nullopt : std::optional<QString>(reason),
                                    .timestamp = _s.clock.now()};
        // The pointer difference is the product's index, so `product` must still point into this
        // list here.
        workspace.changes().products.noteReplaced(product - workspace.products.constData(), workspace.products.size());
        workspace.auditLog.prepend(entry);
        workspace.changes().auditLog.notePrepended();
    });
    if (!found) {
        _s.notifier.showMessage(QStringLiteral("%1 is no longer in the catalogue.").arg(opened.name));
        co_return RestockOutcome::productGone;
    }

    InventoryCommandExtras extras{
        .optimisticAuditEntries = {entry},
        .undo =
            [this, businessId, updated, entry, quantity] {
                _s.workspaces.edit(businessId, RecordKind::stock | RecordKind::auditLog, [&](BusinessWorkspace& workspace) {
                    // Searches with the copy taken after the increase, because a product without a
                    // code is found by equality and `opened` predates the change.
                    if (Product* product = sameProduct(workspace, updated)) {
                        // Takes the quantity off instead of restoring the old figure, so other
                        // movements stay counted: 7 raised to 12, then 2 sold, goes back to 5.
                        product->stockQuantity -= quantity;
                        workspace.noteProductChanged(*product);
                    }
                    record_changes::removeOne(workspace.auditLog, workspace.changes().auditLog, entry);
                });
            },
    };
    // Named first: GCC 12 cannot hold braced lists in a co_await expression.
    rt::List changes{InventoryCommands::inventoryChange(updated, quantity)};
    QList<Product> changed{updated};
    QString commandReason = reason.isEmpty() ? QStringLiteral("Product restocked") : reason;
    bool saved = false;
    try {
        // Both lists hold their own copies of `updated`, so moving them away leaves it whole for
        // the message below.
        auto queueing = _commands.queueInventoryCommand(std::move(changes), std::move(changed),
                                                         std::move(commandReason), QStringLiteral("shopRestock"),
                                                         std::move(extras));
        saved = co_await std::move(queueing);
    } catch (const InventoryCommandNotQueued&) {
        co_return RestockOutcome::notQueued;
    }
    // A failed save has shown its own message; the command is queued either
    // way, so the dialog closes and a second press cannot queue it twice.
    if (!saved) co_return RestockOutcome::saveFailed;
    QString text = QStringLiteral("Restocked %1 by %2. New stock is %3.")
                       .arg(updated.name)
                       .arg(quantity)
                       .arg(updated.stockQuantity);
    if (!reason.isEmpty()) text += QStringLiteral(" Reason: %1").arg(reason);
    _s.notifier.showMessage(text);
    co_return RestockOutcome::saved;
}

}  // namespace quorvel_app::inventory
