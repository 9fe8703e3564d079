#pragma once

// The inventory feature: the stock commands and their queue, stock counts,
// and the operations of the Products and Inventory pages. The home state
// makes one; the pages get it through their context.

#include "app/inventory/inventory_commands.h"
#include "app/inventory/inventory_operations.h"
#include "app/inventory/stock_counts.h"
#include "app/state/shared_services.h"

#include <QObject>

#include <memory>

namespace quorvel_app::inventory {

class InventoryFeature final : public QObject {
    Q_OBJECT
public:
    struct Setup {
        offline::InventoryCommandOutbox& commandOutbox;
    };

    InventoryFeature(SharedServices services, Setup setup, QObject* parent = nullptr);
    ~InventoryFeature() override;

    InventoryCommands& commands() { return *_commands; }
    StockCounts& stockCounts() { return *_stockCounts; }
    InventoryOperations& operations() { return *_operations; }

signals:
    // A deletion took these products out of a business (open carts drop them).
    void productsDeleted(const QString& businessId, const QList<Product>& products);

private:
    class CommandHost;

    SharedServices _services;
    std::unique_ptr<CommandHost> _commandHost;
    std::unique_ptr<InventoryCommands> _commands;
    std::unique_ptr<StockCounts> _stockCounts;
    std::unique_ptr<InventoryOperations> _operations;
};

}  // namespace quorvel_app::inventory
