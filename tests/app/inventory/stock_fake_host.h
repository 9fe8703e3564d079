#pragma once

// The home page as far as the stock operations see it: workspaces in memory,
// a real inventory command queue in the test's temporary folder, and the
// messages and saves recorded.

#include "app/inventory/inventory_commands.h"
#include "app/inventory/stock_operation_host.h"
#include "app/offline/workspace_store_native.h"
#include "tests/support/recording_notifier.h"
#include "tests/support/run_task.h"

#include <QStringList>

#include <memory>

namespace inventory_testing {

// The real file system, whose writes can be made to fail.
class SwitchableFiles final : public workspace_store_native::RealFileOperations {
public:
    void writeDurably(const QString& path, const workspace_store_native::ByteSource& source) override {
        if (failWrites) throw workspace_store_native::FileSystemException(QStringLiteral("disk full"), path);
        workspace_store_native::RealFileOperations::writeDurably(path, source);
    }
    bool appendDurably(const QString& path, qint64 expectedSize, const QByteArray& bytes) override {
        if (failWrites) throw workspace_store_native::FileSystemException(QStringLiteral("disk full"), path);
        return workspace_store_native::RealFileOperations::appendDurably(path, expectedSize, bytes);
    }
    bool failWrites = false;
};

class StockFakeHost final : public stallwick_app::inventory::StockOperationHost, public stallwick_app::inventory::InventoryCommandHost {
public:
    explicit StockFakeHost(rt::Clock& clock) : outbox(clock, workspace_store_native::FileWorkspaceStore(files)) {
        outbox.setUserId(QStringLiteral("u1"));
        businesses.append(BusinessWorkspace{.id = QStringLiteral("b1"), .name = QStringLiteral("Shop One")});
    }

    // StockOperationHost
    const BusinessWorkspace* activeBusiness() const override { return businessById(activeId); }
    const BusinessWorkspace* businessById(const QString& id) const override {
        for (const BusinessWorkspace& business : businesses) {
            if (business.id == id) return &business;
        }
        return nullptr;
    }
    bool editBusiness(const QString& id, RecordKinds, const std::function<void(BusinessWorkspace&)>& change) override {
        for (BusinessWorkspace& business : businesses) {
            if (business.id == id) {
                change(business);
                ++stateUpdates;
                return true;
            }
        }
        return false;
    }
    bool isShown() const override { return shown; }
    QString operatorName() const override { return QStringLiteral("Ann"); }
    QString cashierName() const override { return QStringLiteral("Main Counter"); }

    // InventoryCommandHost
    std::optional<QString> signedInUserId() const override { return userId; }
    QString activeBusinessId() const override { return activeId; }
    InventoryCommandOutbox& inventoryCommandOutbox() override { return outbox; }
    void registerPendingInventoryProducts(const QString&, const rt::List&) override {}
    void registerPendingInventoryAuditEntries(const QString&, const rt::List&) override {}
    void registerPendingInventoryDocument(const QString&, const QString&, const rt::Map&) override {}
    QCoro::Task<bool> persistBusinessesOrNotify() override {
        ++saves;
        co_return saveSucceeds;
    }

    BusinessWorkspace& business() { return businesses[0]; }
    QList<LocalInventoryCommand> queued() { return testing_support::runTask(outbox.load()); }

    std::shared_ptr<SwitchableFiles> files = std::make_shared<SwitchableFiles>();
    InventoryCommandOutbox outbox;
    QList<BusinessWorkspace> businesses;
    QString activeId = QStringLiteral("b1");
    std::optional<QString> userId = QStringLiteral("u1");
    bool shown = true;
    bool saveSucceeds = true;
    int saves = 0;
    int stateUpdates = 0;
    QStringList messages;
};

inline Product product(const QString& code, qint64 shop, qint64 warehouse = 0, double purchase = 2.0) {
    return Product{.name = QStringLiteral("Item %1").arg(code), .productCode = code, .stockQuantity = shop,
                   .warehouseQuantity = warehouse, .purchasePrice = purchase, .sellingPrice = purchase * 2};
}

}  // namespace inventory_testing
