#include "app/inventory/inventory_operations.h"

#include "app/inventory/product_catalog.h"
#include "app/shell/home/session_state.h"
#include "app/shell/home/workspaces_state.h"
#include "app/model/notifier.h"

InventoryOperations::InventoryOperations(InventoryDependencies dependencies)
    : _d(dependencies),
      _transfers(std::make_unique<StockTransfers>(*this, _d.commands, _d.clock)),
      _restock(std::make_unique<ShopRestock>(*this, _d.commands, _d.clock)),
      _dispositions(std::make_unique<StockDispositions>(*this, _d.commands, _d.clock)),
      _catalog(std::make_unique<ProductCatalog>(
          ProductCatalogDependencies{.workspaces = _d.workspaces, .session = _d.session,
                                     .persistence = _d.persistence, .notifier = _d.notifier, .clock = _d.clock,
                                     .productsDeleted = _d.productsDeleted})) {
    // Another business, or a newly installed list, starts on the overview with every category.
    QObject::connect(&_d.workspaces, &stallwick_app::WorkspacesState::activeBusinessChanged, &_view,
                     [this] { _view.resetForBusiness(); });
    QObject::connect(&_d.workspaces, &stallwick_app::WorkspacesState::businessesReplaced, &_view,
                     [this] { _view.resetForBusiness(); });
}

InventoryOperations::~InventoryOperations() = default;

const BusinessWorkspace* InventoryOperations::activeBusiness() const { return _d.workspaces.activeBusiness(); }

const BusinessWorkspace* InventoryOperations::businessById(const QString& businessId) const {
    return _d.workspaces.businessById(businessId);
}

bool InventoryOperations::editBusiness(const QString& businessId, RecordKinds kinds,
                                       const std::function<void(BusinessWorkspace&)>& change) {
    return _d.workspaces.edit(businessId, kinds, change);
}

QString InventoryOperations::operatorName() const {
    if (const StaffAccess* access = _d.session.staffAccess()) return access->name;
    return _d.session.cashierName();
}

QString InventoryOperations::cashierName() const { return _d.session.cashierName(); }

void InventoryOperations::showMessage(const QString& text, std::optional<std::chrono::milliseconds> duration) {
    _d.notifier.showMessage(text, {.duration = duration});
}
