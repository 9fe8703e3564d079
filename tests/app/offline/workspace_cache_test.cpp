#include "app/offline/workspace_cache.h"

#include "app/model/business_workspace.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/json.h"
#include "tests/support/fake_clock.h"
#include "tests/support/run_task.h"
#include "tests/support/temp_environment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>

#include <gtest/gtest.h>

namespace quorvel_app::offline {

using testing_support::runTask;

namespace {

const QString kUser = QStringLiteral("uid-1");

QByteArray contents(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

void put(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A cache file as an earlier or interrupted write left it.
QByteArray cacheText(const rt::List& businesses, bool pending, const char* updatedAt) {
    return rt::json::encode(rt::Map{{"businesses", businesses}, {"pendingSync", pending}, {"updatedAt", updatedAt}});
}

rt::Map business(const char* id, const char* name) { return rt::Map{{"id", id}, {"name", name}}; }

class WorkspaceCacheTest : public ::testing::Test {
protected:
    testing_support::TempEnvironment env;
    // 2025-03-07T09:15:02.123Z
    testing_support::FakeClock clock{1'741'338'902'123'000};
    FileWorkspaceStore store;
    WorkspaceCache cache{store, clock};

    QString mainFile() const { return store.fileFor(kUser); }
    void save(const QList<rt::Map>& businesses, bool pending) { runTask(cache.save(kUser, businesses, pending)); }
    std::optional<CachedWorkspaceSnapshot> load() { return runTask(cache.load(kUser)); }
};

TEST_F(WorkspaceCacheTest, SaveAndLoadRoundTripWithDatesAsUtcText) {
    const rt::DateTime local = rt::DateTime::local(1'700'000'000'000'000);
    const rt::Map shop{
        {"id", "b1"},
        {"_clientUpdatedAt", local},
        {"_revision", 4},
        {"price", 5.0},
        {"auditLog", rt::List{rt::Map{{"timestamp", rt::DateTime::utc(1'700'000'000'000'001)}}}},
        {"synced", rt::Timestamp{1'700'000'000, 500'000'000}},
        {"logo", nullptr},
    };
    save({shop, business("b2", "Spa")}, /*pending=*/true);

    const QByteArray text = contents(mainFile());
    EXPECT_TRUE(text.startsWith(R"({"businesses":[{"id":"b1","_clientUpdatedAt":"2023-11-14T22:13:20.000Z",)"))
        << text.constData();
    EXPECT_TRUE(text.endsWith(R"(],"pendingSync":true,"updatedAt":"2025-03-07T09:15:02.123Z"})")) << text.constData();

    const auto loaded = load();
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->pendingSync);
    EXPECT_EQ(loaded->updatedAt, rt::DateTime::utc(clock.epochMicros()));
    ASSERT_EQ(loaded->businesses.size(), 2);
    const rt::Map& first = loaded->businesses[0];
    EXPECT_EQ(first.keys(), shop.keys());
    EXPECT_EQ(first.value("_clientUpdatedAt"), rt::Value("2023-11-14T22:13:20.000Z"));
    EXPECT_EQ(first.value("_revision"), rt::Value(4));
    EXPECT_EQ(first.value("price"), rt::Value(5.0));  // doubles stay doubles
    EXPECT_EQ(first.value("auditLog").asList()[0].asMap().value("timestamp"),
              rt::Value("2023-11-14T22:13:20.000001Z"));
    EXPECT_EQ(first.value("synced"), rt::Value("2023-11-14T22:13:20.500Z"));
    EXPECT_EQ(loaded->businesses[1], business("b2", "Spa"));

    // A plain load of an intact file writes nothing back.
    EXPECT_EQ(contents(mainFile()), text);

    save({business("b1", "Shop")}, /*pending=*/false);
    EXPECT_FALSE(load()->pendingSync);
}

TEST_F(WorkspaceCacheTest, AWorkspaceReadsBackFromItsCachedForm) {
    BusinessWorkspace shop{.id = "b1", .name = "Corner Shop", .location = "Ghana", .currency = "GHS - Ghana cedi",
                           .businessType = "Supermarket", .roleLabel = "Owner"};
    shop.cloudUpdatedAt = rt::DateTime::utc(1'741'000'000'123'000);
    shop.auditLog.append(InventoryAuditEntry{.productCode = "SKU-000001", .productName = "Rice",
                                             .action = InventoryAuditAction::restock, .delta = 5,
                                             .previousQuantity = 1, .newQuantity = 6,
                                             .timestamp = rt::DateTime::utc(1'741'000'000'000'000)});
    save({shop.toMap()}, true);

    const auto loaded = load();
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->businesses.size(), 1);
    const BusinessWorkspace back = BusinessWorkspace::fromMap(loaded->businesses[0], kLightThemeAccent, clock);
    EXPECT_EQ(back.toMap(), shop.toMap());
}

TEST_F(WorkspaceCacheTest, ASaveThatCannotBeWrittenAsJsonWritesNothing) {
    save({business("b1", "Shop")}, false);
    const QByteArray before = contents(mainFile());
    for (const rt::Value& bad : {rt::Value(QByteArray("raw")), rt::Value(std::nan(""))}) {
        rt::Map shop = business("b1", "Shop");
        shop.insert("logo", rt::List{bad});
        EXPECT_THROW(runTask(cache.save(kUser, {shop}, true)), rt::FormatException);
        EXPECT_EQ(contents(mainFile()), before);
    }
}

TEST(WorkspaceCacheDecode, ReadsOnlyWhatACacheFileCanHold) {
    const auto decode = [](const char* text) { return WorkspaceCache::decode(QString::fromUtf8(text)); };
    const auto mixed = decode(R"({"businesses":[{"id":"b1"},7,"x",null],"updatedAt":"2025-01-02T03:04:05Z"})");
    ASSERT_TRUE(mixed);
    EXPECT_EQ(mixed->businesses, (QList<rt::Map>{rt::Map{{"id", "b1"}}}));
    EXPECT_FALSE(mixed->pendingSync);
    EXPECT_EQ(mixed->updatedAt, rt::DateTime::fromUtcFields(2025, 1, 2, 3, 4, 5));

    // Only the boolean true is pending.
    EXPECT_TRUE(decode(R"({"businesses":[],"pendingSync":true})")->pendingSync);
    EXPECT_FALSE(decode(R"({"businesses":[],"pendingSync":"true"})")->pendingSync);
    EXPECT_FALSE(decode(R"({"businesses":[],"pendingSync":1})")->pendingSync);
    // A missing or unreadable time is epoch 0 in UTC.
    EXPECT_EQ(decode(R"({"businesses":[]})")->updatedAt, rt::DateTime::utc(0));
    EXPECT_EQ(decode(R"({"businesses":[],"updatedAt":"soon"})")->updatedAt, rt::DateTime::utc(0));
    // A time that is no text, or a file of another shape, is unreadable.
    for (const char* text : {R"({"businesses":[],"updatedAt":12})", R"({"businesses":{}})", R"({})", "[]",
                             R"({"businesses":[)", ""})
        EXPECT_FALSE(decode(text)) << text;
    EXPECT_FALSE(WorkspaceCache::decode(std::nullopt));
}

TEST(WorkspaceCacheReconcile, LaterSnapshotsReplaceBusinessesInPlace) {
    const CachedWorkspaceSnapshot first{
        {rt::Map{{"name", "first legacy"}}, business("b1", "old"), business("b2", "two")}, false,
        rt::DateTime::utc(10)};
    const CachedWorkspaceSnapshot second{
        {rt::Map{{"id", "  "}, {"name", "second legacy"}}, business("b3", "three"), business(" b1 ", "new")},
        true, rt::DateTime::utc(5)};
    const CachedWorkspaceSnapshot merged = WorkspaceCache::reconcile({first, second});
    // Ids are matched trimmed; the stored maps keep their own ids. Id-less
    // businesses match by position within their snapshot.
    EXPECT_EQ(merged.businesses, (QList<rt::Map>{rt::Map{{"id", "  "}, {"name", "second legacy"}},
                                                  business(" b1 ", "new"), business("b2", "two"),
                                                  business("b3", "three")}));
    EXPECT_TRUE(merged.pendingSync);
    EXPECT_EQ(merged.updatedAt, rt::DateTime::utc(5));  // the last snapshot's
}

TEST_F(WorkspaceCacheTest, APendingOlderCopyWinsOverACleanFile) {
    put(mainFile(), cacheText({business("b1", "cloud"), business("b2", "two")}, false, "2025-03-07T10:00:00.000Z"));
    // An interrupted write left local changes that never reached the cloud.
    put(mainFile() + ".tmp", cacheText({business("b1", "local"), business("b9", "nine")}, true,
                                       "2025-03-07T09:00:00.000Z"));
    const auto loaded = load();
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->pendingSync);
    EXPECT_EQ(loaded->businesses,
              (QList<rt::Map>{business("b1", "local"), business("b2", "two"), business("b9", "nine")}));
    // Written back, so the pending changes survive the next load too.
    const auto again = WorkspaceCache::decode(QString::fromUtf8(contents(mainFile())));
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->pendingSync);
    EXPECT_EQ(again->businesses, loaded->businesses);
}

TEST_F(WorkspaceCacheTest, NewerCopiesMergeOlderCleanOnesDoNot) {
    const QByteArray primary = cacheText({business("b1", "file")}, false, "2025-03-07T10:00:00.000Z");
    put(mainFile(), primary);
    put(mainFile() + ".tmp", cacheText({business("b1", "older")}, false, "2025-03-07T09:00:00.000Z"));
    EXPECT_EQ(load()->businesses, QList<rt::Map>{business("b1", "file")});
    EXPECT_EQ(contents(mainFile()), primary);  // nothing to write back

    // A crash after the new text was complete but before it was moved into place.
    put(mainFile() + ".tmp", cacheText({business("b1", "newer")}, false, "2025-03-07T11:00:00.000Z"));
    const auto loaded = load();
    EXPECT_EQ(loaded->businesses, QList<rt::Map>{business("b1", "newer")});
    EXPECT_EQ(loaded->updatedAt, rt::DateTime::fromUtcFields(2025, 3, 7, 11));
    EXPECT_NE(contents(mainFile()), primary);
}

TEST_F(WorkspaceCacheTest, ACopyInAnOldFolderIsBroughtInOnce) {
    const QByteArray legacy = cacheText({business("b1", "legacy")}, true, "2024-12-01T00:00:00.000Z");
    put(env.appDataDir() + "/stallwick/offline_workspaces/" + FileWorkspaceStore::safeKey(kUser) + ".json.bak",
        legacy);
    const auto loaded = load();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->businesses, QList<rt::Map>{business("b1", "legacy")});
    EXPECT_TRUE(loaded->pendingSync);
    EXPECT_EQ(contents(mainFile()), legacy);  // copied in by the store, not saved again

    // Acknowledged: later loads do not merge the old copy over newer saves.
    save({business("b1", "current")}, false);
    EXPECT_EQ(load()->businesses, QList<rt::Map>{business("b1", "current")});
}

TEST_F(WorkspaceCacheTest, ADamagedFileIsSetAsideAndRepairedFromItsBackup) {
    const QByteArray damagedCases[] = {QByteArray("{\"businesses\":[{\"id\""), QByteArray("\xff\xfe\x00garbage", 10)};
    for (const QByteArray& damaged : damagedCases) {
        save({business("b1", "previous")}, true);
        save({business("b1", "latest")}, true);
        put(mainFile(), damaged);

        const auto loaded = load();  // never throws for damaged content
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->businesses, QList<rt::Map>{business("b1", "previous")});
        EXPECT_TRUE(loaded->pendingSync);
        EXPECT_EQ(contents(store.fileFor(WorkspaceCache::unreadableKey(kUser))), damaged);
        EXPECT_TRUE(WorkspaceCache::decode(QString::fromUtf8(contents(mainFile()))));  // repaired
    }
}

TEST_F(WorkspaceCacheTest, RecordsReadStraightFromTheFileAreThoseOfTheMapPath) {
    struct Case {
        QByteArray file;
        QByteArray newerCopy;  // left by an interrupted write; empty for none
    };
    const Case cases[] = {
        // Ids matched trimmed, later ones in the earlier place; id-less ones by position; non-maps skipped.
        {cacheText({business("b1", "old"), rt::Map{{"name", "legacy"}}, 7, business(" b1 ", "new"),
                    rt::Map{{"id", ""}, {"name", "other legacy"}}},
                   true, "2025-03-07T10:00:00.000Z"),
         {}},
        {R"({"updatedAt":null,"businesses":[{"id":"b1","products":[{"productCode":"A"}]}],"pendingSync":1})", {}},
        // Shapes only the map path decides, and a copy to merge.
        {R"({"businesses":[{"id":"b1"}],"businesses":[{"id":"b2"}]})", {}},
        {cacheText({business("b1", "file")}, false, "2025-03-07T10:00:00.000Z"),
         cacheText({business("b1", "newer"), business("b2", "two")}, true, "2025-03-07T11:00:00.000Z")},
        {"not json", {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        // The same files for two users: one loaded as maps, one as records.
        const QString viaMaps = QStringLiteral("maps-%1").arg(n), viaRecords = QStringLiteral("records-%1").arg(n);
        ++n;
        for (const QString& user : {viaMaps, viaRecords}) {
            put(store.fileFor(user), c.file);
            if (!c.newerCopy.isEmpty()) put(store.fileFor(user) + ".tmp", c.newerCopy);
        }
        const std::optional<CachedWorkspaceSnapshot> maps = runTask(cache.load(viaMaps));
        const std::optional<CachedWorkspaces> records = runTask(cache.loadWorkspaces(viaRecords, kLightThemeAccent));
        ASSERT_EQ(maps.has_value(), records.has_value()) << c.file.constData();
        EXPECT_EQ(contents(store.fileFor(viaRecords)), contents(store.fileFor(viaMaps))) << c.file.constData();
        if (!maps) continue;
        QList<rt::Map> expected, read;
        for (const rt::Map& map : maps->businesses)
            expected.append(BusinessWorkspace::fromMap(map, kLightThemeAccent, clock).toMap());
        for (const BusinessWorkspace& business : records->businesses) read.append(business.toMap());
        EXPECT_EQ(read, expected) << c.file.constData();
        EXPECT_EQ(records->pendingSync, maps->pendingSync) << c.file.constData();
        EXPECT_EQ(records->updatedAt, maps->updatedAt) << c.file.constData();
        EXPECT_EQ(cache.knownPendingSync(viaRecords), maps->pendingSync);
    }

    // A record that cannot be read is set aside and counted; a business field
    // of the wrong kind fails the load, as reading the map does.
    put(mainFile(), R"({"businesses":[{"id":"b1","products":[{"productCode":7}]}]})");
    EXPECT_EQ(runTask(cache.loadWorkspaces(kUser, kLightThemeAccent))->businesses.at(0).setAsideRecords, 1);
    put(mainFile(), R"({"businesses":[{"id":"b1","products":{}}]})");
    EXPECT_THROW(runTask(cache.loadWorkspaces(kUser, kLightThemeAccent)), rt::TypeError);
}

TEST_F(WorkspaceCacheTest, ALargeShopOpensOnWorkersInOrderTellingHowFarItHasCome) {
    // Enough records for the long lists to be read in several runs at once,
    // one of them unreadable and one that is no record at all.
    rt::List products, sales, audit;
    for (int i = 0; i < 5000; ++i) {
        products.append(Product{.name = QStringLiteral("Item %1").arg(i), .productCode = QStringLiteral("C%1").arg(i),
                                .stockQuantity = i}
                            .toMap());
        audit.append(InventoryAuditEntry{.productCode = QStringLiteral("C%1").arg(i), .delta = i}
                         .toMap());
    }
    for (int i = 0; i < 2500; ++i)
        sales.append(SaleRecord{.saleId = QStringLiteral("s%1").arg(i), .amount = double(i)}.toMap());
    products[1234] = rt::Map{{"productCode", 7}};
    products[4321] = 5;
    const rt::Map shop{{"id", "b1"}, {"products", products}, {"recentSales", sales}, {"auditLog", audit}};
    save({shop}, false);

    QList<int> told;
    bool offThisThread = false;
    cache.setOpenProgress([&](int percent) {
        told.append(percent);
        offThisThread = offThisThread || QThread::currentThread() != qApp->thread();
    });
    const std::optional<CachedWorkspaces> opened = runTask(cache.loadWorkspaces(kUser, kLightThemeAccent));
    ASSERT_TRUE(opened.has_value());
    testing_support::waitUntil([&] { return !told.isEmpty() && told.last() == -1; });
    const BusinessWorkspace& read = opened->businesses.at(0);
    // What the map path reads from the same file.
    EXPECT_EQ(read.toMap(), BusinessWorkspace::fromMap(load()->businesses.at(0), kLightThemeAccent, clock).toMap());
    EXPECT_EQ(read.products.size(), 4998);
    EXPECT_EQ(read.setAsideRecords, 1);
    EXPECT_EQ(read.products[4000].productCode, "C4001");

    // Percentages that only grow, up to 100, then -1 when it is done; all on this thread.
    ASSERT_GE(told.size(), 3);
    EXPECT_EQ(told.last(), -1);
    EXPECT_EQ(told[told.size() - 2], 100);
    EXPECT_TRUE(std::is_sorted(told.begin(), told.end() - 1));
    EXPECT_FALSE(offThisThread);
}

TEST_F(WorkspaceCacheTest, ADamagedFileWithNothingElseLoadsAsNoneAndIsKept) {
    put(mainFile(), "not json");
    EXPECT_EQ(load(), std::nullopt);
    EXPECT_EQ(contents(mainFile()), QByteArray("not json"));
    EXPECT_EQ(contents(store.fileFor(WorkspaceCache::unreadableKey(kUser))), QByteArray("not json"));
    EXPECT_EQ(runTask(cache.load(QStringLiteral("nobody"))), std::nullopt);
}

}  // namespace

namespace {

// The real file system with writes that can be made to fail and a count of cache-file writes.
class CountingFiles final : public workspace_store_native::RealFileOperations {
public:
    void writeDurably(const QString& path, const workspace_store_native::ByteSource& source) override {
        if (failWrites) throw workspace_store_native::FileSystemException(QStringLiteral("Disk full"), path);
        if (path.endsWith(QStringLiteral(".json.tmp"))) ++writes;
        RealFileOperations::writeDurably(path, source);
    }
    std::atomic<int> writes = 0;
    std::atomic<bool> failWrites = false;
};

BusinessWorkspace namedShop(const QString& name) {
    BusinessWorkspace shop;
    shop.id = QStringLiteral("b1");
    shop.name = name;
    shop.recentSales.append(SaleRecord{.saleId = name});
    return shop;
}

QString savedName(const QByteArray& file) {
    return rt::json::decode(file).asMap().value("businesses").asList().at(0).asMap().value("name").asText();
}

}  // namespace

TEST_F(WorkspaceCacheTest, BackgroundSavesWriteWhatSaveWritesAndCollapseWhileOneRuns) {
    auto files = std::make_shared<CountingFiles>();
    WorkspaceCache background{FileWorkspaceStore(files), clock};
    EXPECT_EQ(background.knownPendingSync(kUser), std::nullopt);

    // The file of an ordinary save of the same maps, which names the journal
    // of changes started beside it.
    QList<BusinessWorkspace> shops{namedShop("first")};
    runTask(background.saveInBackground(kUser, WorkspaceCache::snapshotOf(shops), true));
    std::optional<CachedWorkspaceSnapshot> written = WorkspaceCache::decodeUtf8(contents(mainFile()));
    save({shops.first().toMap()}, true);
    const std::optional<CachedWorkspaceSnapshot> ordinary = WorkspaceCache::decodeUtf8(contents(mainFile()));
    ASSERT_TRUE(written && ordinary);
    EXPECT_TRUE(written->journalGeneration);
    EXPECT_FALSE(ordinary->journalGeneration);
    written->journalGeneration.reset();
    EXPECT_EQ(*written, *ordinary);
    EXPECT_EQ(background.knownPendingSync(kUser), true);

    // Three requests in one turn: the first runs, the other two become one save
    // of the newest maps. Nobody hears "saved" before a file holding their change is written.
    files->writes = 0;
    QStringList seen;
    auto request = [&](QString name, bool pending) -> QCoro::Task<> {
        shops.first() = namedShop(name);  // changed after the snapshot of the request before
        co_await background.saveInBackground(kUser, WorkspaceCache::snapshotOf(shops), pending);
        seen.append(name + QStringLiteral(" -> ") + savedName(contents(mainFile())));
    };
    auto all = [&]() -> QCoro::Task<> {
        auto a = request("a", true);
        auto b = request("b", true);
        auto c = request("c", false);
        co_await std::move(a);
        co_await std::move(b);
        co_await std::move(c);
    };
    runTask(all());
    EXPECT_EQ(seen, (QStringList{"a -> a", "b -> c", "c -> c"}));
    EXPECT_EQ(files->writes, 4);  // two saves, each of the file and of the new journal beside it
    EXPECT_EQ(background.knownPendingSync(kUser), false);
    // What is in memory afterwards is untouched by the snapshots taken of it.
    EXPECT_EQ(shops.first().recentSales.first().saleId, "c");

    // A failed save fails its callers, leaves the file and the known flag as they were.
    files->failWrites = true;
    shops.first() = namedShop("lost");
    EXPECT_THROW(runTask(background.saveInBackground(kUser, WorkspaceCache::snapshotOf(shops), true)),
                 workspace_store_native::FileSystemException);
    EXPECT_EQ(savedName(contents(mainFile())), "c");
    EXPECT_EQ(background.knownPendingSync(kUser), false);
    files->failWrites = false;

    // A load reads the flag as well; values JSON cannot hold fail the save,
    // even after much of the file is written (the text goes out as it is
    // encoded): the previous file stays and no partial copy is left behind.
    EXPECT_EQ(runTask(background.load(kUser))->pendingSync, false);
    for (int i = 0; i < 2000; ++i) shops.first().products.append(Product{.name = QStringLiteral("Item %1").arg(i)});
    shops.first().products.append(Product{.purchasePrice = std::nan("")});
    EXPECT_THROW(runTask(background.saveInBackground(kUser, WorkspaceCache::snapshotOf(shops), true)),
                 rt::FormatException);
    EXPECT_EQ(savedName(contents(mainFile())), "c");
    EXPECT_FALSE(QFileInfo::exists(mainFile() + ".tmp"));
}

namespace {

TEST_F(WorkspaceCacheTest, ThePendingFlagIsReadOnceThenKeptBesideTheFile) {
    put(mainFile(), cacheText({business("b1", "Shop")}, true, "2025-03-07T10:00:00.000Z"));
    EXPECT_TRUE(runTask(cache.pendingSync(kUser)));  // read from the file
    EXPECT_FALSE(runTask(cache.pendingSync(QStringLiteral("nobody"))));

    // Known from then on: the file is not read again for it.
    put(mainFile(), "not json");
    EXPECT_TRUE(runTask(cache.pendingSync(kUser)));

    // A save asked for first is waited for.
    const QList<BusinessWorkspace> shops{BusinessWorkspace{.id = "b1"}};
    auto both = [&]() -> QCoro::Task<bool> {
        auto save = cache.saveInBackground(kUser, WorkspaceCache::snapshotOf(shops), false);
        auto pending = cache.pendingSync(kUser);
        const bool flag = co_await std::move(pending);
        co_await std::move(save);
        co_return flag;
    };
    EXPECT_FALSE(runTask(both()));
}

}  // namespace

namespace {

// Each waits for its operation and keeps how it ended.
QCoro::Task<> saveAndNote(WorkspaceCache& cache, QList<BusinessWorkspace> shops, QString* outcome) {
    try {
        auto saving = cache.saveInBackground(kUser, WorkspaceCache::snapshotOf(shops), true);
        co_await std::move(saving);
        *outcome = QStringLiteral("saved");
    } catch (const rt::StateError&) {
        *outcome = QStringLiteral("closed");
    }
}

QCoro::Task<> loadAndNote(WorkspaceCache& cache, QString* outcome) {
    try {
        auto loading = cache.load(kUser);
        co_await std::move(loading);
        *outcome = QStringLiteral("loaded");
    } catch (const rt::StateError&) {
        *outcome = QStringLiteral("closed");
    }
}

}  // namespace

TEST_F(WorkspaceCacheTest, SavesInFlightWhenTheCacheGoesLandOnDiskAndWaitingLoadsStop) {
    auto closing = std::make_unique<WorkspaceCache>(store, clock);
    QString running, waiting, loading;
    // One save is being written, a newer one waits its turn, and a load waits behind both.
    auto first = saveAndNote(*closing, {namedShop("first")}, &running);
    auto second = saveAndNote(*closing, {namedShop("second")}, &waiting);
    auto third = loadAndNote(*closing, &loading);
    closing.reset();

    ASSERT_TRUE(testing_support::waitUntil(
        [&] { return !running.isEmpty() && !waiting.isEmpty() && !loading.isEmpty(); }));
    EXPECT_EQ(running, "saved");
    EXPECT_EQ(waiting, "saved");
    EXPECT_EQ(loading, "closed") << "a load after the cache has gone must not touch it";
    EXPECT_EQ(savedName(contents(mainFile())), "second");
    const std::optional<CachedWorkspaceSnapshot> onDisk = load();
    ASSERT_TRUE(onDisk.has_value());
    EXPECT_TRUE(onDisk->pendingSync);
}

}  // namespace quorvel_app::offline
