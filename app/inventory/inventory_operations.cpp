#include "app/inventory/inventory_operations.h"

#include "app/inventory/product_catalog.h"
#include "app/shell/home/session_state.h"
#include "app/shell/home/workspaces_state.h"
#include "app/model/notifier.h"

namespace stallwick_app::inventory {

InventoryOperations::InventoryOperations(const stallwick_app::SharedServices& services, InventoryCommands& commands,
                                         StockCounts& stockCounts)
    : _s(services),
      _commands(commands),
      _stockCounts(stockCounts),
      _transfers(std::make_unique<StockTransfers>(*this, _s.notifier, _commands, _s.clock)),
      _restock(std::make_unique<ShopRestock>(*this, _s.notifier, _commands, _s.clock)),
      _dispositions(std::make_unique<StockDispositions>(*this, _s.notifier, _commands, _s.clock)),
      _catalog(std::make_unique<ProductCatalog>(ProductCatalogDependencies{.workspaces = _s.workspaces,
                                                                           .session = _s.session,
                                                                           .persistence = _s.persistence,
                                                                           .notifier = _s.notifier,
                                                                           .clock = _s.clock})) {
    // Another business, or a newly installed list, starts on the overview with every category.
    QObject::connect(&_s.workspaces, &stallwick_app::WorkspacesState::activeBusinessChanged, &_view,
                     [this] { _view.resetForBusiness(); });
    QObject::connect(&_s.workspaces, &stallwick_app::WorkspacesState::businessesReplaced, &_view,
                     [this] { _view.resetForBusiness(); });
}

InventoryOperations::~InventoryOperations() = default;

const BusinessWorkspace* InventoryOperations::activeBusiness() const { return _s.workspaces.activeBusiness(); }

const BusinessWorkspace* InventoryOperations::businessById(const QString& businessId) const {
    return _s.workspaces.businessById(businessId);
}

bool InventoryOperations::editBusiness(const QString& businessId, RecordKinds kinds,
                                       const std::function<void(BusinessWorkspace&)>& change) {
    return _s.workspaces.edit(businessId, kinds, change);
}

QString InventoryOperations::operatorName() const {
    if (const accounts::StaffAccess* access = _s.session.staffAccess()) return access->name;
    return _s.session.cashierName();
}

QString InventoryOperations::cashierName() const { return _s.session.cashierName(); }

}  // namespace stallwick_app::inventory
