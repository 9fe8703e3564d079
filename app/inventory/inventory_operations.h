#pragma once

// The inventory subsystem's operations as the inventory feature owns them: the
// stock operations and the catalogue, wired to the shared services. The
// feature's inventory commands and stock counts are passed in; pages reach
// everything through this object. No widgets.

#include "app/inventory/catalog_matches.h"
#include "app/inventory/catalog_view_state.h"
#include "app/inventory/inventory_commands.h"
#include "app/inventory/shop_restock.h"
#include "app/inventory/stock_alerts.h"
#include "app/inventory/stock_counts.h"
#include "app/inventory/stock_dispositions.h"
#include "app/inventory/stock_operations.h"
#include "app/inventory/stock_transfers.h"

#include "app/state/shared_services.h"

#include <memory>

namespace quorvel_app::inventory {

class ProductCatalog;

class InventoryOperations final {
public:
    InventoryOperations(const quorvel_app::SharedServices& services, InventoryCommands& commands,
                        StockCounts& stockCounts);
    ~InventoryOperations();
    InventoryOperations(const InventoryOperations&) = delete;
    InventoryOperations& operator=(const InventoryOperations&) = delete;

    InventoryCommands& commands() { return _commands; }
    StockCounts& stockCounts() { return _stockCounts; }
    StockTransfers& transfers() { return *_transfers; }
    ShopRestock& restock() { return *_restock; }
    StockDispositions& dispositions() { return *_dispositions; }
    ProductCatalog& catalog() { return *_catalog; }
    // The search, category and sub-page the catalogue pages share.
    CatalogViewState& view() { return _view; }
    // The products the shared category and search match, kept between refreshes.
    CatalogMatches& matches() { return _matches; }
    // The catalogue's out-of-stock and low-stock counts, kept between sales.
    StockAlerts& stockAlerts() { return _stockAlerts; }
    quorvel_app::WorkspacesState& workspaces() { return _s.workspaces; }
    quorvel_app::SessionState& session() { return _s.session; }
    quorvel_app::WorkspacePersistence& persistence() { return _s.persistence; }
    quorvel_app::Notifier& notifier() { return _s.notifier; }
    rt::Clock& clock() { return _s.clock; }
    // Null while there is no workspace.
    const BusinessWorkspace* activeBusiness() const;

private:
    quorvel_app::SharedServices _s;
    OperationServices _services;
    InventoryCommands& _commands;
    StockCounts& _stockCounts;
    std::unique_ptr<StockTransfers> _transfers;
    std::unique_ptr<ShopRestock> _restock;
    std::unique_ptr<StockDispositions> _dispositions;
    std::unique_ptr<ProductCatalog> _catalog;
    CatalogViewState _view;
    CatalogMatches _matches;
    StockAlerts _stockAlerts;
};

}  // namespace quorvel_app::inventory
