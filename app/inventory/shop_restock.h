#pragma once

// "Restock": adds stock to a product's shop quantity with a restock audit
// entry and a "shopRestock" inventory command.

#include "app/state/shared_services.h"
#include "app/inventory/inventory_commands.h"
#include "app/inventory/stock_operations.h"
#include "app/model/notifier.h"
#include "platform/runtime/clock.h"

#include <QCoroTask>
#include <QString>

namespace quorvel_app::inventory {

namespace shop_restock {

inline const QString kInvalidQuantity = QStringLiteral("Enter a valid restock quantity.");

// The field's validator: the error, or empty for a whole number of at least 1.
QString validateQuantity(const QString& text);

// "Restock <name>".
QString dialogTitle(const Product& product);

}  // namespace shop_restock

// How a confirmed restock ended; the dialog closes on everything but `invalid`
// and `notQueued` (the change was undone, so pressing again is safe).
enum class RestockOutcome { invalid, productGone, notQueued, saved, saveFailed };

class ShopRestock {
public:
    // The services and `commands` must outlive this object.
    ShopRestock(const OperationServices& services, InventoryCommands& commands);
    ShopRestock(const ShopRestock&) = delete;
    ShopRestock& operator=(const ShopRestock&) = delete;

    // Adds the quantity to the shop stock the product has now (sales made
    // while the dialog was open stay counted), records the audit entry and
    // queues the command. `opened` is the product the dialog was opened for.
    QCoro::Task<RestockOutcome> restock(Product opened, QString quantityText, QString reasonText);

private:
    OperationServices _s;
    InventoryCommands& _commands;
};

}  // namespace quorvel_app::inventory
