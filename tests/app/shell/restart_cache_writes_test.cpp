// A start of a signed-in owner meets the cloud's copy of the shop with the
// cache of this device: what the cloud holds as the cache does is not
// written again, and what another terminal changed reaches the journal of
// changes beside the cache file alone, never the file whole.
#include "app/firebase/firestore_business_repository.h"
#include "app/firebase/shared_listeners.h"
#include "app/offline/workspace_cache.h"
#include "app/offline/workspace_journal.h"
#include "app/offline/workspace_store_native.h"
#include "app/state/workspaces_state.h"
#include "tests/app/shell/shop_with_tea.h"

#include <QFile>

#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace cloud_home_testing;

class RestartCacheWritesTest : public ShopWithTeaTest {
protected:
    // The owner's shop with a second product, "Sugar 1kg" (code "SUGAR") at 90.
    void openShop() {
        openShopWithTea();
        inventory::ProductForm form{.name = "Sugar 1kg", .code = "SUGAR", .category = "Dry goods", .stock = "12",
                                    .purchase = "60", .retail = "90"};
        ASSERT_EQ(runTask(home->inventory().operations().catalog().registerProduct(form, false)),
                  inventory::CatalogOutcome::saved);
        ASSERT_TRUE(runTask(home->persistence().persistBusinessesAndWait()));
        runSyncCycle();
        userId = *home->session().signedInUserId();
        ownerId = *home->session().ownerId();
    }

    // Started again, signed in, the cloud's copy loaded (the listeners start
    // then) and every save that started ended.
    void restart() {
        open();
        ASSERT_TRUE(testing_support::waitUntil([&] {
            return home->session().isSignedIn() && home->sync().listeners().isListening() &&
                   !home->isLoadingWorkspace() && !home->syncStatus().counters().hasPendingLocalPersist &&
                   home->sync().coreSync().isIdle() && !home->syncCycle().isRunning();
        }));
        // The cache's saves run one at a time: this read comes after them.
        runTask(home->workspaceCache().pendingSync(userId));
    }

    QString cacheFile() const { return offline::FileWorkspaceStore().fileFor(userId); }
    QString journalFile() const {
        return offline::FileWorkspaceStore().fileFor(offline::WorkspaceCache::journalKey(userId));
    }
    // The saves the journal holds, as JSON text.
    QList<QByteArray> journalSaves() const {
        const std::optional<offline::workspace_journal::Contents> contents =
            offline::workspace_journal::read(bytesOf(journalFile()));
        return contents ? contents->saves : QList<QByteArray>();
    }

    const Product* product(const QString& code) { return business().productWithCode(code); }

    // Another terminal of the owner saves the business with the product repriced.
    void repriceElsewhere(const QString& code, double price) {
        BusinessWorkspace elsewhere = business();
        elsewhere.products[elsewhere.indexOfProductWithCode(code)].sellingPrice = price;
        auto repository =
            std::make_shared<firebase::FirestoreBusinessRepository>(ownerId, cloudSide.firestore().instance(), clock);
        runTask(repository->saveWorkspaces({elsewhere}));
    }

    // Another terminal adds `added`, a copy of the sugar under another name
    // and code, as a catalogue import saves the whole list.
    void addElsewhere(const QString& name, const QString& code, QList<InventoryCostLayer> layers) {
        Product added = *business().productWithCode("SUGAR");
        added.name = name;
        added.productCode = code;
        added.barcode = code;
        added.costLayers = std::move(layers);
        rt::Map withAdded = business().toMap();
        rt::List products = withAdded.value("products").asList();
        products.append(added.toMap());
        withAdded.insert("products", std::move(products));
        auto repository =
            std::make_shared<firebase::FirestoreBusinessRepository>(ownerId, cloudSide.firestore().instance(), clock);
        runTask(repository->saveBusinesses(rt::List{std::move(withAdded)}));
    }

    // The cloud's processing counted the tea, then the sugar: two entries of the history.
    void countInTheCloud() {
        const rt::DateTime at = clock.nowUtc();
        int second = 0;
        for (const char* code : {"TEA", "SUGAR"}) {
            InventoryAuditEntry entry{.productCode = code, .productName = code, .action = InventoryAuditAction::edited,
                                      .reason = QStringLiteral("Counted"),
                                      .timestamp = rt::DateTime::utc(at.microsecondsSinceEpoch() + 1'000'000 * ++second)};
            const QString path = QStringLiteral("businesses/%1/auditEntries/count-%2").arg(business().id, code);
            runTask(cloudSide.firestore().instance().document(path).set(cloud_client::WriteData(entry.toMap())));
        }
    }
    // Another terminal's history no longer holds the oldest entry: its document is gone from the cloud.
    void dropOldestHistoryEntryElsewhere() {
        ASSERT_EQ(business().auditLog.size(), 2);
        ASSERT_EQ(business().auditLog.last().productCode, QStringLiteral("TEA"));
        const QString path = QStringLiteral("businesses/%1/auditEntries/count-TEA").arg(business().id);
        runTask(cloudSide.firestore().instance().document(path).deleteDocument());
    }

    QString userId;
    QString ownerId;
};

TEST_F(RestartCacheWritesTest, TheCloudsCopyReachesTheCacheByTheRecordsThatDiffer) {
    const struct {
        const char* name;
        // The price another terminal gives the sugar in the cloud before the start; none: nothing changes.
        std::optional<double> sugarPrice;
        bool historyEntryGone = false;
    } cases[] = {
        {"nothing changed", std::nullopt},
        {"the sugar repriced by another terminal", 95.0},
        // A shorter list from the cloud: the entry is taken out by its place.
        {"an entry of the history gone from the cloud", 95.0, true},
    };
    openShop();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.historyEntryGone) countInTheCloud();
        restart();  // the cache file and its journal as a start leaves them
        const QByteArray file = bytesOf(cacheFile());
        const qsizetype savesBefore = journalSaves().size();
        ASSERT_FALSE(file.isEmpty());
        const qsizetype entriesBefore = business().auditLog.size();
        const bool repriced = c.sugarPrice && product("SUGAR")->sellingPrice != *c.sugarPrice;
        if (repriced) repriceElsewhere("SUGAR", *c.sugarPrice);
        if (c.historyEntryGone) dropOldestHistoryEntryElsewhere();

        restart();
        EXPECT_EQ(bytesOf(cacheFile()), file) << "the cache file was written whole";
        const QByteArray added = journalSaves().mid(savesBefore).join();
        EXPECT_FALSE(added.contains("TEA")) << added.toStdString();
        EXPECT_EQ(added.contains("SUGAR"), repriced) << added.toStdString();
        EXPECT_EQ(business().auditLog.size(), entriesBefore - (c.historyEntryGone ? 1 : 0));
        ASSERT_TRUE(product("SUGAR"));
        EXPECT_EQ(product("SUGAR")->sellingPrice, c.sugarPrice.value_or(90.0));
        EXPECT_EQ(product("TEA")->sellingPrice, 150.0);

        // Without the cloud, the sign-in shows what the cache and its journal hold.
        open(false);
        runTask(signIn->loginCashier(kEmail, kPassword));
        ASSERT_TRUE(home->session().isSignedIn());
        ASSERT_TRUE(product("SUGAR"));
        EXPECT_EQ(product("SUGAR")->sellingPrice, c.sugarPrice.value_or(90.0));
        EXPECT_EQ(product("TEA")->sellingPrice, 150.0);
        EXPECT_EQ(business().auditLog.size(), entriesBefore - (c.historyEntryGone ? 1 : 0));
    }
}

// The cloud gives back a date in local time, the cache file the same date in
// UTC: a restart whose cloud holds what the cache holds writes nothing for it.
TEST_F(RestartCacheWritesTest, ADateReadBackInAnotherZoneIsNoChange) {
    openShop();
    // Another terminal adds salt, received on a day it names in UTC.
    const rt::DateTime received = rt::DateTime::utc(1'735'689'600'000'000);  // 2025-01-01T00:00:00Z
    addElsewhere("Salt 1kg", "SALT",
                 {InventoryCostLayer{.id = "layer-salt", .unitCost = 20, .remainingQuantity = 12,
                                     .receivedAt = received, .source = "purchase"}});
    restart();  // the salt reaches the cache
    ASSERT_TRUE(product("SALT"));
    ASSERT_EQ(product("SALT")->costLayers.size(), 1);
    ASSERT_EQ(product("SALT")->costLayers.first().receivedAt.microsecondsSinceEpoch(),
              received.microsecondsSinceEpoch());
    const QByteArray file = bytesOf(cacheFile());
    const qsizetype savesBefore = journalSaves().size();

    restart();
    EXPECT_EQ(bytesOf(cacheFile()), file) << "the cache file was written whole";
    const QByteArray added = journalSaves().mid(savesBefore).join();
    EXPECT_FALSE(added.contains("SALT")) << added.toStdString();
    ASSERT_TRUE(product("SALT"));
    EXPECT_EQ(product("SALT")->costLayers.size(), 1);
}

// Another terminal adds a product whose name sorts first under a code that
// sorts last: the start brings it in the order the products listener keeps,
// so the listener's first answer changes nothing (it replaced the whole list,
// and the cache file was written whole).
TEST_F(RestartCacheWritesTest, TheLoadedCatalogueIsWhatTheListenersFirstAnswerHolds) {
    openShop();
    addElsewhere("Apple juice", "ZZ-APPLE", {});

    open();
    int answers = 0;
    QList<ListChanges> productChanges;
    QObject::connect(&home->sync().listeners(), &firebase::SharedListeners::productsReplaced, home.get(),
                     [&] { ++answers; });
    QObject::connect(&home->workspaces(), &WorkspacesState::businessChanged, home.get(),
                     [&](const BusinessChange& change) {
                         if (!change.products.isEmpty()) productChanges.append(change.products);
                     });
    ASSERT_TRUE(testing_support::waitUntil([&] {
        return home->session().isSignedIn() && answers > 0 && !home->isLoadingWorkspace() &&
               !home->syncCycle().isRunning();
    }));
    QStringList codes;
    for (const Product& product : business().products) codes << product.productCode;
    EXPECT_EQ(codes, QStringList({"ZZ-APPLE", "SUGAR", "TEA"}));
    ASSERT_FALSE(productChanges.isEmpty());  // the load's own change: the apple in front
    for (const ListChanges& change : productChanges) EXPECT_FALSE(change.whole);
}

}  // namespace
