/*
 * Assembles the inventory feature from the shared services and the command queue. The constructor
 * builds its parts in a chain, each later one given references to earlier ones: the host, the
 * commands, the stock counts, then the operations. Commands reach the cloud through the host,
 * which relays pending products, audit entries and documents to the shared connection and takes
 * the offline answer from the sync status. A deletion in the catalogue leaves as the feature's own
 * productsDeleted signal.
 */
#include "app/inventory/inventory_feature.h"

#include "app/firebase/cloud_connection.h"
#include "app/inventory/product_catalog.h"
#include "app/state/session_state.h"
#include "app/state/sync_status.h"
#include "app/state/workspace_persistence.h"
#include "app/state/workspaces_state.h"
#include "app/model/notifier.h"

namespace quorvel_app::inventory {

// The commands' cloud side goes to the shared connection; whether they may
// go now is the sync status's.
class InventoryFeature::CommandHost final : public InventoryCommandHost {
public:
    CommandHost(firebase::CloudConnection& cloud, const SyncStatus& status) : _cloud(cloud), _status(status) {}

    void registerPendingInventoryProducts(const QString& businessId, const rt::List& products) override {
        _cloud.registerPendingInventoryProducts(businessId, products);
    }
    void registerPendingInventoryAuditEntries(const QString& businessId, const rt::List& entries) override {
        _cloud.registerPendingInventoryAuditEntries(businessId, entries);
    }
    void registerPendingInventoryDocument(const QString& businessId, const QString& field,
                                          const rt::Map& record) override {
        _cloud.registerPendingInventoryDocument(businessId, field, record);
    }
    bool isOffline() const override { return _status.isOffline(); }

private:
    firebase::CloudConnection& _cloud;
    const SyncStatus& _status;
};

InventoryFeature::InventoryFeature(SharedServices services, Setup setup, QObject* parent)
    : QObject(parent), _services(std::move(services)) {
    // Read from the member, because the services parameter has already been moved from by this
    // point.
    const OperationServices inventory = OperationServices::of(_services);
    _commandHost = std::make_unique<CommandHost>(_services.cloud, _services.syncStatus);
    _commands = std::make_unique<InventoryCommands>(inventory, *_commandHost, setup.commandOutbox);
    _stockCounts = std::make_unique<StockCounts>(inventory, _services.confirmer, *_commands);
    _operations = std::make_unique<InventoryOperations>(_services, *_commands, *_stockCounts);
    connect(&_operations->catalog(), &ProductCatalog::productsDeleted, this, &InventoryFeature::productsDeleted);
}

// Defined here, where CommandHost is a complete type, since destroying its unique_ptr needs the
// full definition.
InventoryFeature::~InventoryFeature() = default;

}  // namespace quorvel_app::inventory
