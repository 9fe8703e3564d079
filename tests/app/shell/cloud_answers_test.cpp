// The cloud's answer on a till's work reaches that till as a change, within
// moments and without a retry cycle: the products of the work take the
// stock the cloud holds, a confirmed sale's history takes the figures of
// the cloud's own movements, a refused stock change brings the cloud's
// transfer and stock back into the panel that shows them. Nothing of it
// reads the business whole or writes the cache file whole, and neither
// does a start with a sale the cloud refused.
#include "app/firebase/answer_merge.h"
#include "app/inventory/catalog_queries.h"
#include "app/inventory/ui/inventory_page.h"
#include "app/offline/sale_outbox.h"
#include "app/offline/workspace_cache.h"
#include "app/offline/workspace_store_native.h"
#include "app/page_contract/page_context.h"
#include "platform/connectivity/connectivity_client.h"
#include "tests/app/shell/stock_round_trip_fixture.h"

#include <QAbstractItemView>
#include <QFile>
#include <QListWidget>

#include <algorithm>
#include <set>
#include <string>
#include <utility>

using namespace cloud_home_testing;

namespace {

class CloudAnswersTest : public StockTillsTest {
protected:
    // Nothing of `till` under way: its saves, its cycle and the answers it took.
    static void settle(QuorvelHomePageState& till) {
        ASSERT_TRUE(testing_support::waitUntil([&] {
            return !till.syncCycle().isRunning() && !till.syncStatus().counters().hasPendingLocalPersist &&
                   till.sync().coreSync().isIdle() && !till.sync().answers().isTaking() && !till.isLoadingWorkspace();
        }));
        // The cache's saves run one at a time: this read comes after them.
        runTask(till.workspaceCache().pendingSync(*till.session().signedInUserId()));
    }

    // The first till started again, signed in again by itself, the cloud's
    // copy loaded and its listeners started.
    void restart() {
        open();
        ASSERT_TRUE(testing_support::waitUntil([&] {
            return home->session().isSignedIn() && home->sync().listeners().isListening() &&
                   !home->isLoadingWorkspace();
        }));
        settle(*home);
        ASSERT_TRUE(runTask(home->persistence().persistBusinessesAndWait()));
        settle(*home);
    }

    // The first till's cache file, as the disk holds it.
    QByteArray cacheFile() const {
        return bytesOf(offline::FileWorkspaceStore().fileFor(*home->session().signedInUserId()));
    }

    // The cloud takes the till's waiting work: one cycle sends it and the
    // cloud processes it; what the till learns of it from then on comes
    // through its listens, no further cycle runs.
    void sendAndProcess(QuorvelHomePageState& till) {
        runSyncCycleOf(till);
        processor->processWaiting();
    }

    void sellOn(QuorvelHomePageState& till, const QString& code, qint64 quantity) {
        ASSERT_TRUE(till.pos().saleSessions().addProduct(productOf(till, code), quantity));
        till.pos().saleSessions().editForm({.amountPaidText = QStringLiteral("10000")});
        runTask(till.pos().checkout().checkout());
    }

    void goOffline() {
        cloud.sdkFirestore()->disableNetwork().wait(std::chrono::seconds(10));
        home->handleConnectivityChanged({connectivity::ConnectivityResult::none});
    }
    void goOnline() {
        cloud.sdkFirestore()->enableNetwork().wait(std::chrono::seconds(10));
        home->handleConnectivityChanged({connectivity::ConnectivityResult::wifi});
    }

    // The "previous → new" of the till's history entry of its sale `saleId`
    // of the product `code`, and of the cloud's movement of it.
    static std::string historyOf(const QuorvelHomePageState& till, const QString& saleId, const QString& code) {
        const BusinessWorkspace& business = *till.workspaces().activeBusiness();
        const SaleRecord* sale = business.saleWithId(saleId);
        if (!sale || !sale->receipt) return "<no sale>";
        for (const InventoryAuditEntry& entry : business.auditLog)
            if (entry.productCode == code && entry.reason == "Completed sale " + sale->receipt->reference)
                return QStringLiteral("%1 -> %2").arg(entry.previousQuantity).arg(entry.newQuantity).toStdString();
        return "<no entry>";
    }
    std::string cloudMovementOf(const QString& saleId) {
        const rt::Map movement =
            stored(QStringLiteral("businesses/%1/inventoryMovements/sale-%2-0").arg(businessId, saleId));
        return QStringLiteral("%1 -> %2")
            .arg(movement.value("previousQuantity").asInt())
            .arg(movement.value("newShopQuantity").asInt())
            .toStdString();
    }

    // The ids of the till's sales, newest first.
    static QStringList saleIdsOf(const QuorvelHomePageState& till) {
        QStringList ids;
        for (const SaleRecord& sale : till.workspaces().activeBusiness()->recentSales) ids << sale.saleId;
        return ids;
    }
};

// The first till's listeners are stopped: only the answer on its own sale
// can bring the cloud's figures. Another till sold two Oil and repriced the
// Tea meanwhile, so the cloud's stock after the first till's sale is not
// the till's own, and a whole reload would bring the Tea's price too.
TEST_F(CloudAnswersTest, ASaleIsAnsweredWithItsProductsStockAndHistoryAlone) {
    openShop();
    restart();
    openSecondTill();
    home->sync().listeners().stop();
    sellOn(*second, "OIL", 2);
    editPrices(*second, "TEA", "50", "95");
    syncThroughTheCloud(*second);
    ASSERT_EQ(stored(productPath("OIL")).value("stockQuantity"), rt::Value(qint64(34)));
    settle(*home);
    const QByteArray file = cacheFile();
    ASSERT_FALSE(file.isEmpty());

    sell("OIL", 3);
    ASSERT_EQ(productOf(*home, "OIL").stockQuantity, 33);
    const QString saleId = saleIdsOf(*home).value(0);
    ASSERT_EQ(historyOf(*home, saleId, "OIL"), "36 -> 33");
    sendAndProcess(*home);
    ASSERT_EQ(stored(productPath("OIL")).value("stockQuantity"), rt::Value(qint64(31)));

    EXPECT_TRUE(testing_support::waitUntil([&] { return productOf(*home, "OIL").stockQuantity == 31; }))
        << productOf(*home, "OIL").stockQuantity;
    settle(*home);
    EXPECT_EQ(home->syncStatus().counters().pendingSales, 0);
    EXPECT_EQ(historyOf(*home, saleId, "OIL"), cloudMovementOf(saleId));
    EXPECT_EQ(cloudMovementOf(saleId), "34 -> 31");
    EXPECT_EQ(productOf(*home, "TEA").sellingPrice, 80.0) << "the business was read whole";
    EXPECT_EQ(productOf(*home, "TEA").stockQuantity, 20);
    // The cloud's own history of the sale says the same.
    const rt::Map audit = stored(QStringLiteral("businesses/%1/auditEntries/sale-%2-0").arg(businessId, saleId));
    EXPECT_EQ(QStringLiteral("%1 -> %2")
                  .arg(audit.value("previousQuantity").asInt())
                  .arg(audit.value("newQuantity").asInt())
                  .toStdString(),
              "34 -> 31");
    // What changed reached the cache beside its file, never the file whole.
    EXPECT_TRUE(cacheFile() == file) << "the cache file was written whole";

    // The other till hears the sale as any change of the cloud.
    EXPECT_TRUE(testing_support::waitUntil([&] { return productOf(*second, "OIL").stockQuantity == 31; }))
        << productOf(*second, "OIL").stockQuantity;
    // Started again, the till holds what its cache and journal hold.
    open(false);
    runTask(signIn->loginCashier(kEmail, kPassword));
    ASSERT_TRUE(home->session().isSignedIn());
    EXPECT_EQ(productOf(*home, "OIL").stockQuantity, 31);
    EXPECT_EQ(historyOf(*home, saleId, "OIL"), "34 -> 31");
}

// Three sales made offline while another till sold one of the same product:
// once the link is back the till shows the cloud's stock and its history
// entries read as the cloud's movements, without waiting for a later change
// of the cloud to bring them.
TEST_F(CloudAnswersTest, ThreeSalesMadeOfflineEndWithTheCloudsStockAndHistory) {
    openShop();
    openSecondTill();
    goOffline();
    for (int i = 0; i < 3; ++i) sell("OIL", 1);
    ASSERT_EQ(productOf(*home, "OIL").stockQuantity, 33);
    const QStringList sales = saleIdsOf(*home).mid(0, 3);
    sellOn(*second, "OIL", 1);
    syncThroughTheCloud(*second);
    ASSERT_EQ(stored(productPath("OIL")).value("stockQuantity"), rt::Value(qint64(35)));

    goOnline();
    sendAndProcess(*home);
    ASSERT_EQ(stored(productPath("OIL")).value("stockQuantity"), rt::Value(qint64(32)));
    EXPECT_TRUE(testing_support::waitUntil([&] {
        return productOf(*home, "OIL").stockQuantity == 32 && home->syncStatus().counters().pendingSales == 0 &&
               !home->sync().answers().isTaking();
    })) << productOf(*home, "OIL").stockQuantity;
    settle(*home);
    // The cloud took the three in an order of its own, after the other till's sale.
    std::set<std::string> movements;
    for (const QString& saleId : sales) {
        SCOPED_TRACE(saleId.toStdString());
        EXPECT_EQ(historyOf(*home, saleId, "OIL"), cloudMovementOf(saleId));
        movements.insert(cloudMovementOf(saleId));
    }
    EXPECT_EQ(movements, (std::set<std::string>{"35 -> 34", "34 -> 33", "33 -> 32"}));
    EXPECT_TRUE(testing_support::waitUntil([&] { return productOf(*second, "OIL").stockQuantity == 32; }));
}

// A till that still holds a transfer as it was before another till received
// the rest receives it again; the cloud refuses the receipt. The Warehouse /
// Storage panel open on that till shows the cloud's transfer and stock again
// within moments of the refusal, with no cycle run and nothing opened anew.
TEST_F(CloudAnswersTest, ARefusedTransferReceiptComesBackInTheOpenPanel) {
    openShop();
    inventory::StockTransfers& transfers = home->inventory().operations().transfers();
    runTask(transfers.dispatch(StockTransferDirection::shopToWarehouse,
                               {{.productCode = "OIL", .productName = "Oil 1L", .quantity = 4}}));
    const QString transferId = home->workspaces().activeBusiness()->stockTransfers().first().id;
    runTask(transfers.receive(transferId, {{QStringLiteral("OIL"), 2}}));
    syncThroughTheCloud(*home);
    openSecondTill();
    // The transfer's news has not reached the first till yet.
    home->sync().recordListeners().stop();
    runTask(second->inventory().operations().transfers().receive(transferId, {{QStringLiteral("OIL"), 2}}));
    syncThroughTheCloud(*second);
    ASSERT_TRUE(testing_support::waitUntil([&] { return productOf(*home, "OIL").warehouseQuantity == 4; }));
    settle(*home);
    // From here only the answer can bring the cloud's figures: the cloud's
    // copy does not change when it refuses.
    home->sync().listeners().stop();

    PageContext context = homePageContext(*home);
    inventory::ui::InventoryPage page(context);
    page.resize(1280, 720);
    page.show();
    page.setSubPage(InventorySubPage::warehouseStorage);
    QAbstractItemView* stored = nullptr;
    QListWidget* shownTransfers = nullptr;
    for (QAbstractItemView* view : page.findChildren<QAbstractItemView*>()) {
        if (view->accessibleName() == QStringLiteral("Stored products")) stored = view;
        if (view->accessibleName() == QStringLiteral("Transfers")) shownTransfers = qobject_cast<QListWidget*>(view);
    }
    ASSERT_TRUE(stored && shownTransfers);
    // What a person reads: the stored Oil and the transfer's row.
    const auto panel = [&] {
        QCoreApplication::processEvents();
        const QString oil = stored->model()->rowCount() > 0 ? stored->model()->index(0, 0).data().toString() : QString();
        const QString transfer = shownTransfers->count() > 0 ? shownTransfers->item(0)->text() : QString();
        return QStringLiteral("%1 | %2").arg(oil.section(QStringLiteral("    "), -1), transfer.section('\n', 1, 1));
    };
    ASSERT_EQ(panel().toStdString(),
              "4 stored | 4 dispatched | 2 received | 2 in transit    Partially received — open to receive");

    // The old copy lets the last 2 in again.
    runTask(transfers.receive(transferId, {{QStringLiteral("OIL"), 2}}));
    ASSERT_EQ(panel().toStdString(), "6 stored | 4 dispatched | 4 received | 0 in transit    Received");
    sendAndProcess(*home);
    const QString cloudView = "4 stored | 4 dispatched | 4 received | 0 in transit    Received";
    EXPECT_TRUE(testing_support::waitUntil([&] {
        return home->syncStatus().counters().inventoryCommandsNeedingReview == 1 && panel() == cloudView;
    })) << panel().toStdString();
    EXPECT_EQ(productOf(*home, "OIL").warehouseQuantity, 4);
    EXPECT_EQ(productOf(*home, "OIL").stockQuantity, 32);
}

// A sale the cloud refused (another till deleted its product before the
// sale was processed) stays held for review. A start with the sale held
// reads nothing beyond the start's own load: the cache file stays as the
// start leaves it, every time.
TEST_F(CloudAnswersTest, AStartWithASaleHeldForReviewReloadsNothing) {
    openShop();
    // Started once, the cache holds the cloud's copy of the shop.
    restart();
    openSecondTill();
    sell("TEA", 1);
    const QString refused = saleIdsOf(*home).value(0);
    sell("OIL", 2);  // one sale of two products would be refused whole: two sales
    ASSERT_TRUE(runTask(second->inventory().operations().catalog().deleteProduct(productOf(*second, "TEA"))));
    syncThroughTheCloud(*second);  // the deletion, then the sales
    ASSERT_TRUE(testing_support::waitUntil([&] { return home->syncStatus().counters().salesNeedingReview == 1; }));
    settle(*home);
    ASSERT_EQ(stored(productPath("OIL")).value("stockQuantity"), rt::Value(qint64(34)));
    ASSERT_TRUE(runTask(home->persistence().persistBusinessesAndWait()));
    settle(*home);

    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        const QByteArray file = cacheFile();
        restart();
        EXPECT_TRUE(cacheFile() == file) << "the cache file was written whole";
        EXPECT_EQ(productOf(*home, "OIL").stockQuantity, 34);
        EXPECT_EQ(home->syncStatus().counters().salesNeedingReview, 1);
        // Still listed, held for review; no history of stock the cloud never moved.
        EXPECT_TRUE(home->workspaces().activeBusiness()->saleWithId(refused));
        EXPECT_EQ(historyOf(*home, refused, "TEA"), "<no entry>");
    }
}

// Sales of one instant the cloud confirmed, then a start with a sale held for
// review. The cloud lists the entries of one instant in the order of its
// documents' names, the till in the order it sold, and the till holds more
// of the history than the page a start reads: the start takes the cloud's
// order through the journal, never the history or the cache file whole, and
// the history the till shows is the cloud's, entry by entry, in time order
// (entries of one instant have no order of their own). With older entries
// (a history longer than the page a start reads of it: the till holds more
// entries than the cloud's copy) or with none, where most of the history
// is of one instant.
class StartAfterAnsweredSales : public CloudAnswersTest, public ::testing::WithParamInterface<int> {};

TEST_P(StartAfterAnsweredSales, FindsTheCloudsHistory) {
    openShop();
    const rt::DateTime lastYear = clock.nowUtc().addDays(-365);
    for (int i = 0; i < GetParam(); ++i) {
        const InventoryAuditEntry entry{.productCode = "OIL", .productName = "Oil 1L",
                                        .action = InventoryAuditAction::adjustment, .delta = -1,
                                        .previousQuantity = 500 - i, .newQuantity = 499 - i,
                                        .reason = QStringLiteral("Completed sale OLD-%1").arg(i),
                                        .timestamp = lastYear};
        const QString path = QStringLiteral("businesses/%1/auditEntries/old-%2").arg(businessId).arg(i);
        runTask(cloudSide.firestore().instance().document(path).set(cloud_client::WriteData(entry.toMap())));
    }
    restart();
    openSecondTill();
    const struct {
        const char* code;
        qint64 quantity;
        bool later;
    } sales[] = {{"OIL", 2, true}, {"TEA", 1, false}, {"OIL", 1, false}, {"TEA", 3, false}};
    for (const auto& sale : sales) {
        if (sale.later) clock.advance(std::chrono::seconds(3));
        sell(sale.code, sale.quantity);
    }
    sendAndProcess(*home);
    ASSERT_TRUE(testing_support::waitUntil([&] {
        return home->syncStatus().counters().pendingSales == 0 && !home->sync().answers().isTaking();
    }));
    settle(*home);
    // A sale the cloud refuses: its product deleted by the other till first.
    clock.advance(std::chrono::seconds(3));
    sell("TEA", 1);
    ASSERT_TRUE(runTask(second->inventory().operations().catalog().deleteProduct(productOf(*second, "TEA"))));
    syncThroughTheCloud(*second);
    ASSERT_TRUE(testing_support::waitUntil([&] { return home->syncStatus().counters().salesNeedingReview == 1; }));
    settle(*home);
    ASSERT_TRUE(runTask(home->persistence().persistBusinessesAndWait()));
    settle(*home);

    // Newest first; those of one instant in one order, whatever the list's.
    const auto inTimeOrder = [](const QList<InventoryAuditEntry>& history) {
        QList<std::pair<qint64, QString>> entries;
        for (const InventoryAuditEntry& entry : history)
            entries.append({-entry.timestamp.microsecondsSinceEpoch(), canonical(entry.toMap())});
        EXPECT_TRUE(std::is_sorted(entries.cbegin(), entries.cend(),
                                   [](const auto& a, const auto& b) { return a.first < b.first; }));
        std::sort(entries.begin(), entries.end());
        QStringList out;
        for (const auto& entry : std::as_const(entries)) out << entry.second;
        return out;
    };
    const auto cloudHistory = [&] {
        auto repository = std::make_shared<firebase::FirestoreBusinessRepository>(
            *home->session().ownerId(), cloudSide.firestore().instance(), clock);
        const std::optional<rt::Map> map = runTask(repository->loadBusiness(businessId, std::nullopt));
        QList<InventoryAuditEntry> entries;
        if (map)
            for (const rt::Value& entry : map->value("auditLog").asList())
                entries << InventoryAuditEntry::fromMap(entry.asMap());
        return inTimeOrder(entries);
    };
    const auto tillHistory = [&] { return inTimeOrder(home->workspaces().activeBusiness()->auditLog); };
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        const QByteArray file = cacheFile();
        restart();
        EXPECT_TRUE(cacheFile() == file) << "the cache file was written whole";
        EXPECT_EQ(home->syncStatus().counters().salesNeedingReview, 1);
        EXPECT_EQ(tillHistory().join('\n').toStdString(), cloudHistory().join('\n').toStdString());
    }
}

INSTANTIATE_TEST_SUITE_P(WithOlderEntriesOrNone, StartAfterAnsweredSales,
                         ::testing::Values(int(firebase::FirestoreBusinessRepository::kPageSize), 0));

}  // namespace
