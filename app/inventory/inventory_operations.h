#pragma once

// The inventory subsystem's operations as the home page state owns them: the
// stock operations and the catalogue, wired to the shared state slices and the
// local-first saves. The home state's inventory commands and stock counts are
// passed in; pages reach everything through this object. No widgets.

#include "app/inventory/catalog_view_state.h"
#include "app/inventory/inventory_commands.h"
#include "app/inventory/shop_restock.h"
#include "app/inventory/stock_counts.h"
#include "app/inventory/stock_dispositions.h"
#include "app/inventory/stock_operation_host.h"
#include "app/inventory/stock_transfers.h"

#include <functional>
#include <memory>

namespace stallwick_app {
class Notifier;
}

namespace stallwick_app {
class SessionState;
class WorkspacePersistence;
class WorkspacesState;
}  // namespace stallwick_app

class ProductCatalog;

struct InventoryDependencies {
    stallwick_app::WorkspacesState& workspaces;
    stallwick_app::SessionState& session;
    stallwick_app::WorkspacePersistence& persistence;
    stallwick_app::Notifier& notifier;
    rt::Clock& clock;
    InventoryCommands& commands;
    StockCounts& stockCounts;
    // Passed on to the catalogue: products a deletion took out of a business.
    std::function<void(const QString& businessId, const QList<Product>& products)> productsDeleted{};
};

class InventoryOperations final : public StockOperationHost {
public:
    explicit InventoryOperations(InventoryDependencies dependencies);
    ~InventoryOperations() override;
    InventoryOperations(const InventoryOperations&) = delete;
    InventoryOperations& operator=(const InventoryOperations&) = delete;

    InventoryCommands& commands() { return _d.commands; }
    StockCounts& stockCounts() { return _d.stockCounts; }
    StockTransfers& transfers() { return *_transfers; }
    ShopRestock& restock() { return *_restock; }
    StockDispositions& dispositions() { return *_dispositions; }
    ProductCatalog& catalog() { return *_catalog; }
    // The search, category and sub-page the catalogue pages share.
    CatalogViewState& view() { return _view; }
    stallwick_app::WorkspacesState& workspaces() { return _d.workspaces; }
    stallwick_app::SessionState& session() { return _d.session; }
    stallwick_app::WorkspacePersistence& persistence() { return _d.persistence; }
    stallwick_app::Notifier& notifier() { return _d.notifier; }
    rt::Clock& clock() { return _d.clock; }

    // StockOperationHost
    const BusinessWorkspace* activeBusiness() const override;
    const BusinessWorkspace* businessById(const QString& businessId) const override;
    bool editBusiness(const QString& businessId, RecordKinds kinds,
                      const std::function<void(BusinessWorkspace&)>& change) override;
    bool isShown() const override { return true; }
    QString operatorName() const override;
    QString cashierName() const override;
    void showMessage(const QString& text, std::optional<std::chrono::milliseconds> duration) override;

private:
    InventoryDependencies _d;
    std::unique_ptr<StockTransfers> _transfers;
    std::unique_ptr<ShopRestock> _restock;
    std::unique_ptr<StockDispositions> _dispositions;
    std::unique_ptr<ProductCatalog> _catalog;
    CatalogViewState _view;
};
