/*
 * Builds the stock operations and the catalogue over one copy of the shared services and hands
 * them the feature's commands. The copy is initialised before the parts that are made from it, so
 * the members' declaration order matters. Both workspace signals lead to the same reset of the
 * shared catalogue view.
 */
#include "app/inventory/inventory_operations.h"

#include "app/inventory/product_catalog.h"
#include "app/state/session_state.h"
#include "app/state/workspaces_state.h"
#include "app/model/notifier.h"

namespace quorvel_app::inventory {

InventoryOperations::InventoryOperations(const quorvel_app::SharedServices& services, InventoryCommands& commands,
                                         StockCounts& stockCounts)
    : _s(services),
      _services(OperationServices::of(_s)),
      _commands(commands),
      _stockCounts(stockCounts),
      _transfers(std::make_unique<StockTransfers>(_services, _commands)),
      _restock(std::make_unique<ShopRestock>(_services, _commands)),
      _dispositions(std::make_unique<StockDispositions>(_services, _commands)),
      _catalog(std::make_unique<ProductCatalog>(_services)),
      _matches(_s.workspaces),
      _stockAlerts(_s.workspaces) {
    // Another business, or a newly installed list, starts on the overview with every category.
    QObject::connect(&_s.workspaces, &quorvel_app::WorkspacesState::activeBusinessChanged, &_view,
                     [this] { _view.resetForBusiness(); });
    QObject::connect(&_s.workspaces, &quorvel_app::WorkspacesState::businessesReplaced, &_view,
                     [this] { _view.resetForBusiness(); });
}

// The header only forward-declares ProductCatalog; its unique_ptr can be destroyed only here,
// where the full type is included.
InventoryOperations::~InventoryOperations() = default;

const BusinessWorkspace* InventoryOperations::activeBusiness() const { return _s.workspaces.activeBusiness(); }

}  // namespace quorvel_app::inventory
