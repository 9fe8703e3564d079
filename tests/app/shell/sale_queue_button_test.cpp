// The top bar's sale button over the real home state and the cloud stand-in:
// it says how many sales wait, and goes once the cloud has confirmed them.

#include "app/offline/business_child_outbox.h"
#include "app/offline/inventory_command_outbox.h"
#include "app/shell/frame/top_bar.h"
#include "app/shell/home/sync_cycle.h"
#include "platform/cloud_processing/cloud_processor.h"
#include "platform/connectivity/connectivity_types.h"
#include "tests/app/shell/signed_in_window.h"
#include "tests/support/qt_printers.h"

#include <QToolButton>

namespace signed_in_window {
namespace {

class SaleQueueButtonTest : public SignedInWindowTest {
protected:
    QToolButton* button() { return window->frame()->topBar()->saleQueueButton(); }
    // What the button tells, once the bar has redrawn: its tooltip, or "hidden".
    QString shown() {
        QCoreApplication::processEvents();
        return button()->isVisible() ? button()->toolTip() : QStringLiteral("hidden");
    }
    // One retry cycle, once this device's saves have ended.
    void runSyncCycle() {
        ASSERT_TRUE(waitUntil([&] {
            return !state().syncStatus().counters().hasPendingLocalPersist && state().sync().coreSync().isIdle();
        }));
        runTask(state().syncCycle().runAndWait());
    }
    void signOutAndIn() {
        state().resetToSignedOut();
        runTask(window->signIn().loginCashier(testing_support::kOwnerEmail, testing_support::kOwnerPassword));
        ASSERT_TRUE(waitUntil([&] { return state().session().isSignedIn() && !state().isLoadingWorkspace(); }));
    }
};

Product tea() {
    Product product;
    product.name = QStringLiteral("Tea 250g");
    product.productCode = QStringLiteral("SKU-000001");
    product.category = QStringLiteral("Beverages");
    product.stockQuantity = 40;
    product.purchasePrice = 100;
    product.sellingPrice = 150;
    return product;
}

// A burst of sales, the cashier's shift handed over at the same till (signed
// out and in again), then the cloud confirms: the button counts the queue
// throughout and is gone within one cycle of the last confirmation.
TEST_F(SaleQueueButtonTest, AfterABurstTheButtonClearsWithinOneCycleOfTheLastConfirmation) {
    stock({tea()});
    for (int i = 0; i < 3; ++i) sell(QStringLiteral("SKU-000001"), 1);
    runSyncCycle();  // submitted: still waiting
    EXPECT_EQ(shown(), QStringLiteral("3 sales are waiting to sync"));

    // The other queues keep their counts across the hand-over too.
    const QString userId = *state().session().signedInUserId();
    runTask(state().inventoryCommandOutbox().enqueue(offline::LocalInventoryCommand{
        .commandId = "IC-1", .businessId = business().id, .payload = rt::Map{{"userId", userId}},
        .createdAt = clock.nowUtc()}));
    state().syncStatus().setOffline(true);  // the command and the change stay queued
    runTask(state().businessChildOutbox().enqueue(offline::PendingBusinessChildMutation{
        .businessId = business().id, .field = "expenses", .childId = "E-1", .value = rt::Map{{"id", "E-1"}},
        .createdAt = clock.nowUtc()}));
    const SyncStatus::Counters before = state().syncStatus().counters();
    signOutAndIn();
    EXPECT_EQ(shown(), QStringLiteral("3 sales are waiting to sync"));
    EXPECT_EQ(state().syncStatus().counters().pendingInventoryCommands, before.pendingInventoryCommands);
    EXPECT_EQ(state().syncStatus().counters().pendingChildChanges, before.pendingChildChanges);
    EXPECT_EQ(state().syncStatus().unconfirmedSaleIds().size(), 3);
    state().syncStatus().setOffline(false);

    testing_support::DirectCloud cloudSide{QString(), testing_support::DirectCloud::Rights::service};
    runTask(cloudSide.start());
    cloud_processing::CloudProcessor processor(cloudSide.sdkFirestore());
    EXPECT_EQ(processor.processWaiting().confirmed, 3);
    runSyncCycle();
    EXPECT_EQ(shown(), QStringLiteral("hidden"));
    EXPECT_TRUE(state().syncStatus().unconfirmedSaleIds().isEmpty());

    sell(QStringLiteral("SKU-000001"), 1);
    EXPECT_EQ(shown(), QStringLiteral("1 sale is waiting to sync"));
}

// A sale made offline, then the connection back. The cycle that the
// connection's return starts sends it (and the record changes made meanwhile,
// which count as done once written); once the cloud's processing confirms
// the sale, the button goes without another cycle.
TEST_F(SaleQueueButtonTest, BackOnlineTheButtonGoesOnceTheCloudConfirmsWithoutWaitingForACycle) {
    stock({tea()});
    state().handleConnectivityChanged({connectivity::ConnectivityResult::none});
    sell(QStringLiteral("SKU-000001"), 1);
    EXPECT_EQ(shown(), QStringLiteral("1 sale is waiting to sync"));
    const Product sold = *business().productWithCode(QStringLiteral("SKU-000001"));
    inventory::ProductForm repriced = inventory::product_forms::formFor(sold);
    repriced.retail = QStringLiteral("160");
    ASSERT_EQ(runTask(state().inventory().operations().catalog().editProduct(sold, repriced)),
              inventory::CatalogOutcome::saved);
    ASSERT_TRUE(waitUntil([&] { return !state().syncCycle().isRunning(); }));
    EXPECT_EQ(state().syncStatus().counters().pendingChildChanges, 1);

    state().handleConnectivityChanged({connectivity::ConnectivityResult::wifi});
    ASSERT_TRUE(waitUntil([&] { return !state().syncCycle().isRunning() && cloudCount("saleSubmissions") == 1; }));
    EXPECT_EQ(shown(), QStringLiteral("1 sale is waiting to sync"));  // sent, not yet confirmed
    EXPECT_EQ(state().syncStatus().counters().pendingChildChanges, 0);

    int cycles = 0;
    QObject::connect(&state().syncStatus(), &SyncStatus::syncingChanged, window,
                     [&](bool syncing) { cycles += syncing ? 1 : 0; });
    testing_support::DirectCloud cloudSide{QString(), testing_support::DirectCloud::Rights::service};
    runTask(cloudSide.start());
    cloud_processing::CloudProcessor processor(cloudSide.sdkFirestore());
    ASSERT_EQ(processor.processWaiting().confirmed, 1);
    clock.advance(std::chrono::seconds(5));  // well inside the cycle's minute
    EXPECT_TRUE(waitUntil([&] { return shown() == QStringLiteral("hidden"); })) << shown().toStdString();
    EXPECT_EQ(cycles, 0);
    EXPECT_TRUE(state().syncStatus().unconfirmedSaleIds().isEmpty());
}

}  // namespace
}  // namespace signed_in_window
