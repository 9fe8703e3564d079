/*
 * A test sets up the shop with edit(), runs an operation built on services() and the outbox, then
 * reads back the shop, queued(), messages and the save records. StockWorld is both the persistence
 * and the command host, so what an operation saves or registers lands in the one object the test
 * inspects. The outbox writes through the same SwitchableFiles object that the test holds as
 * files, so setting failWrites makes queue writes throw while the workspace stays in memory.
 */
#pragma once

// The shared state as the stock operations see it: the real workspaces and
// session state holding one shop, a real inventory command queue in the
// test's temporary folder, and the messages and saves recorded.

#include "app/inventory/inventory_commands.h"
#include "app/state/shared_services.h"
#include "app/offline/workspace_store_native.h"
#include "app/state/session_state.h"
#include "app/state/workspace_persistence.h"
#include "app/state/workspaces_state.h"
#include "tests/support/recording_notifier.h"
#include "tests/support/run_task.h"

#include <QStringList>

#include <functional>
#include <memory>

namespace inventory_testing {

namespace workspace_store_native = quorvel_app::offline::workspace_store_native;

// The real file system, whose writes can be made to fail.
class SwitchableFiles final : public workspace_store_native::RealFileOperations {
public:
    // The check comes before the base call, so a failing write throws without touching the file.
    void writeDurably(const QString& path, const workspace_store_native::ByteSource& source) override {
        if (failWrites) throw workspace_store_native::FileSystemException(QStringLiteral("disk full"), path);
        workspace_store_native::RealFileOperations::writeDurably(path, source);
    }
    // Appends obey the same switch; otherwise a store that extends an existing file would still
    // succeed while failWrites is set.
    bool appendDurably(const QString& path, qint64 expectedSize, const QByteArray& bytes) override {
        if (failWrites) throw workspace_store_native::FileSystemException(QStringLiteral("disk full"), path);
        return workspace_store_native::RealFileOperations::appendDurably(path, expectedSize, bytes);
    }
    bool failWrites = false;
};

class StockWorld final : public quorvel_app::WorkspacePersistence,
                         public quorvel_app::inventory::InventoryCommandHost {
public:
    // Members are initialised in declaration order: files is declared before outbox and is ready
    // here, while _clock comes last, so the outbox takes the parameter instead. The clock is held
    // by reference and must outlive the world.
    explicit StockWorld(rt::Clock& clock)
        : outbox(clock, workspace_store_native::FileWorkspaceStore(files)), _clock(clock) {
        outbox.setUserId(QStringLiteral("u1"));
        workspaces.setBusinesses({quorvel_app::BusinessWorkspace{.id = QStringLiteral("b1"), .name = QStringLiteral("Shop One")}});
        quorvel_app::accounts::StaffAccess ann;
        ann.userId = QStringLiteral("u1");
        ann.name = QStringLiteral("Ann");
        session.signIn(ann);
    }

    quorvel_app::OperationServices services() {
        return {.workspaces = workspaces, .session = session, .persistence = *this, .notifier = notifier,
                .clock = _clock};
    }
    // Dereferences without a check, so it relies on the business set in the constructor being
    // active.
    const quorvel_app::BusinessWorkspace& business() const { return *workspaces.activeBusiness(); }
    // Changes the shop as another page would: through the one edit path.
    void edit(const std::function<void(quorvel_app::BusinessWorkspace&)>& change) {
        workspaces.editActive(quorvel_app::RecordKind::products | quorvel_app::RecordKind::stock | quorvel_app::RecordKind::stockTransfers |
                                  quorvel_app::RecordKind::stockDispositions | quorvel_app::RecordKind::stockCounts | quorvel_app::RecordKind::auditLog,
                              change);
    }
    QList<quorvel_app::offline::LocalInventoryCommand> queued() { return testing_support::runTask(outbox.load()); }

    // The commands' cloud side: nothing to register without a cloud.
    void registerPendingInventoryProducts(const QString&, const rt::List&) override {}
    void registerPendingInventoryAuditEntries(const QString&, const rt::List&) override {}
    void registerPendingInventoryDocument(const QString&, const QString&, const rt::Map&) override {}

    // The local saves: whole saves are counted and answer `saveSucceeds`;
    // saves of one record are kept.
    QCoro::Task<bool> persistBusinessesOrNotify() override {
        // Counted before answering, so a save told to fail still shows up in saves.
        ++saves;
        co_return saveSucceeds;
    }
    // Answers true whatever saveSucceeds holds, and is not counted.
    QCoro::Task<bool> persistBusinessesAndWait() override { co_return true; }
    QCoro::Task<bool> persistBusinessChildOrNotify(QString, QString field, rt::Map record, bool) override {
        childSaves.append({field, record});
        co_return true;
    }
    QCoro::Task<bool> persistBusinessChildrenOrNotify(QString, QString, rt::List, bool) override { co_return true; }

    quorvel_app::WorkspacesState workspaces;
    quorvel_app::SessionState session;
    QStringList messages;
    // Built on messages, so it has to stay declared after it.
    testing_support::RecordingNotifier notifier{messages};
    std::shared_ptr<SwitchableFiles> files = std::make_shared<SwitchableFiles>();
    quorvel_app::offline::InventoryCommandOutbox outbox;
    bool saveSucceeds = true;
    int saves = 0;
    QList<std::pair<QString, rt::Map>> childSaves;

private:
    rt::Clock& _clock;
};

// The name comes from the code, so "A" gives the "Item A" that expected messages use. The selling
// price is twice the purchase price: 4.0 by default.
inline quorvel_app::Product product(const QString& code, qint64 shop, qint64 warehouse = 0, double purchase = 2.0) {
    return quorvel_app::Product{.name = QStringLiteral("Item %1").arg(code), .productCode = code, .stockQuantity = shop,
                   .warehouseQuantity = warehouse, .purchasePrice = purchase, .sellingPrice = purchase * 2};
}

}  // namespace inventory_testing
