#include "app/inventory/inventory_feature.h"

#include "app/firebase/cloud_connection.h"
#include "app/inventory/product_catalog.h"
#include "app/shell/home/session_state.h"
#include "app/shell/home/workspace_persistence.h"
#include "app/shell/home/workspaces_state.h"
#include "app/model/notifier.h"

namespace stallwick_app::inventory {

namespace {

// Puts each of `replacements` in place of every product with its code, noting each.
void replaceProducts(BusinessWorkspace& business, const QList<Product>& replacements) {
    QHash<QString, const Product*> byCode;
    for (const Product& replacement : replacements) byCode.insert(replacement.productCode, &replacement);
    if (byCode.isEmpty()) return;
    for (Product& product : business.products) {
        if (const Product* replacement = byCode.value(product.productCode)) {
            product = *replacement;
            business.noteProductChanged(product);
        }
    }
}

}  // namespace

// The stock commands' side of the shared services.
class InventoryFeature::CommandHost final : public InventoryCommandHost {
public:
    CommandHost(const SharedServices& services, InventoryCommandOutbox& outbox) : _s(services), _outbox(outbox) {}

    std::optional<QString> signedInUserId() const override { return _s.session.signedInUserId(); }
    QString activeBusinessId() const override {
        const BusinessWorkspace* business = _s.workspaces.activeBusiness();
        return business ? business->id : QString();
    }
    InventoryCommandOutbox& inventoryCommandOutbox() override { return _outbox; }
    bool isShown() const override { return true; }
    void registerPendingInventoryProducts(const QString& businessId, const rt::List& products) override {
        _s.cloud.registerPendingInventoryProducts(businessId, products);
    }
    void registerPendingInventoryAuditEntries(const QString& businessId, const rt::List& entries) override {
        _s.cloud.registerPendingInventoryAuditEntries(businessId, entries);
    }
    void registerPendingInventoryDocument(const QString& businessId, const QString& field,
                                          const rt::Map& record) override {
        _s.cloud.registerPendingInventoryDocument(businessId, field, record);
    }
    QCoro::Task<bool> persistBusinessesOrNotify() override { return _s.persistence.persistBusinessesOrNotify(); }

private:
    const SharedServices& _s;
    InventoryCommandOutbox& _outbox;
};

// The stock counts' side of the shared services: the active business's
// products and counts, changed through its edit path.
class InventoryFeature::CountsHost final : public StockCountsHost {
public:
    explicit CountsHost(const SharedServices& services) : _s(services) {}

    QList<Product> products() const override {
        const BusinessWorkspace* business = _s.workspaces.activeBusiness();
        return business ? business->products : QList<Product>();
    }
    QList<StockCount> stockCounts() const override {
        const BusinessWorkspace* business = _s.workspaces.activeBusiness();
        return business ? business->stockCounts() : QList<StockCount>();
    }
    const accounts::StaffAccess* staffAccess() const override { return _s.session.staffAccess(); }
    QString activeWorkspaceRoleLabel() const override {
        const BusinessWorkspace* business = _s.workspaces.activeBusiness();
        return business ? business->roleLabel : QString();
    }
    QString cashierName() const override { return _s.session.cashierName(); }
    bool isShown() const override { return true; }

    void insertStockCount(const StockCount& count) override {
        _s.workspaces.editActive(RecordKind::stockCounts,
                                 [&](BusinessWorkspace& business) { business.stockCounts().prepend(count); });
    }

    void applyStockCountApproval(const QList<Product>& changedProducts, const StockCount& approvedCount,
                                 const QList<InventoryAuditEntry>& auditEntries) override {
        const RecordKinds kinds = RecordKind::stock | RecordKind::stockCounts | RecordKind::auditLog;
        _s.workspaces.editActive(kinds, [&](BusinessWorkspace& business) {
            replaceProducts(business, changedProducts);
            for (StockCount& count : business.stockCounts()) {
                if (count.id == approvedCount.id) count = approvedCount;
            }
            business.auditLog = auditEntries + business.auditLog;
            business.changes().auditLog.notePrepended(auditEntries.size());
        });
    }

    void revertStockCountApproval(const QList<Product>& restoredProducts,
                                  const QList<InventoryAuditEntry>& removedEntries,
                                  const std::optional<StockCount>& restoredCount) override {
        const RecordKinds kinds = RecordKind::stock | RecordKind::stockCounts | RecordKind::auditLog;
        _s.workspaces.editActive(kinds, [&](BusinessWorkspace& business) {
            replaceProducts(business, restoredProducts);
            record_changes::removeIf(business.auditLog, business.changes().auditLog,
                                     [&](const InventoryAuditEntry& entry) { return removedEntries.contains(entry); });
            if (restoredCount) {
                for (StockCount& count : business.stockCounts()) {
                    if (count.id == restoredCount->id) count = *restoredCount;
                }
            }
        });
    }

    QCoro::Task<bool> persistBusinessChildOrNotify(QString field, rt::Map record) override {
        return _s.persistence.persistBusinessChildOrNotify(_s.workspaces.activeBusinessId(), std::move(field),
                                                           std::move(record));
    }
    QCoro::Task<bool> persistBusinessesOrNotify() override { return _s.persistence.persistBusinessesOrNotify(); }

private:
    const SharedServices& _s;
};

InventoryFeature::InventoryFeature(SharedServices services, Setup setup, QObject* parent)
    : QObject(parent), _services(std::move(services)) {
    _commandHost = std::make_unique<CommandHost>(_services, setup.commandOutbox);
    _countsHost = std::make_unique<CountsHost>(_services);
    _commands = std::make_unique<InventoryCommands>(*_commandHost, _services.notifier, _services.clock);
    _stockCounts = std::make_unique<StockCounts>(*_countsHost, _services.notifier, _services.confirmer, *_commands,
                                                 _services.clock);
    _operations = std::make_unique<InventoryOperations>(_services, *_commands, *_stockCounts);
    connect(&_operations->catalog(), &ProductCatalog::productsDeleted, this, &InventoryFeature::productsDeleted);
}

InventoryFeature::~InventoryFeature() = default;

}  // namespace stallwick_app::inventory
