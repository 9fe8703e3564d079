// The saves of changes beside the workspace cache: written small, folded in
// at open, never applied twice, and a file of an earlier build still opens.
#include "app/offline/workspace_cache.h"
#include "app/offline/workspace_journal.h"

#include "app/model/business_workspace.h"
#include "app/state/workspace_cache_save.h"
#include "app/state/workspaces_state.h"
#include "platform/runtime/json.h"
#include "tests/app/offline/queue_test_files.h"
#include "tests/support/fake_clock.h"
#include "tests/support/run_task.h"
#include "tests/support/temp_environment.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace quorvel_app::offline {

using testing_support::runTask;

namespace {

const QString kJournalUser = QStringLiteral("uid-journal");

QByteArray bytesOf(const QString& path) { return queue_test_files::contents(path).value_or(QByteArray()); }

BusinessWorkspace journalShop(const QString& id, int products, int sales) {
    BusinessWorkspace shop{.id = id, .name = QStringLiteral("Shop ") + id, .currency = QStringLiteral("GHS")};
    for (int i = 0; i < products; ++i)
        shop.products.append(Product{.name = QStringLiteral("Item %1").arg(i),
                                     .productCode = QStringLiteral("SKU-%1").arg(i),
                                     .stockQuantity = 50,
                                     .sellingPrice = 2.5});
    for (int i = 0; i < sales; ++i)
        shop.recentSales.append(SaleRecord{.saleId = QStringLiteral("S-%1").arg(i), .amount = 2.5});
    return shop;
}

// A sale as the checkout records it: the product's stock, an audit entry and the sale.
void sell(BusinessWorkspace& shop, qsizetype product, const QString& saleId) {
    shop.products[product].stockQuantity -= 1;
    shop.changes().products.noteReplaced(product, shop.products.size());
    shop.auditLog.prepend(InventoryAuditEntry{.productCode = shop.products[product].productCode,
                                              .action = InventoryAuditAction::adjustment,
                                              .delta = -1,
                                              .timestamp = rt::DateTime::utc(1'741'000'000'000'000)});
    shop.changes().auditLog.notePrepended();
    shop.recentSales.prepend(SaleRecord{.saleId = saleId, .amount = 2.5});
    shop.changes().sales.notePrepended();
}

// The text a map is stored as, so that a date reads the same in both forms.
QString storedText(const rt::Map& map) { return QString::fromUtf8(rt::json::encodeWithDatesAsUtcText(map)); }

QList<rt::Map> mapsOf(const QList<BusinessWorkspace>& businesses) {
    QList<rt::Map> maps;
    for (const BusinessWorkspace& business : businesses) maps.append(business.toMap());
    return maps;
}

class WorkspaceJournalTest : public ::testing::Test {
protected:
    testing_support::TempEnvironment env;
    testing_support::FakeClock clock{1'741'338'902'123'000};
    FileWorkspaceStore store;
    WorkspaceCache cache{store, clock};
    QList<BusinessWorkspace> shops{journalShop("b1", 2000, 300), journalShop("b2", 3, 1)};

    QString mainFile() const { return store.fileFor(kJournalUser); }
    QString journalFile() const { return store.fileFor(WorkspaceCache::journalKey(kJournalUser)); }

    void saveWhole(WorkspaceCache& target) {
        workspace_journal::clearChanges(shops);
        runTask(target.saveInBackground(kJournalUser, WorkspaceCache::snapshotOf(shops), true));
    }
    void saveChanges(WorkspaceCache& target) {
        ASSERT_TRUE(target.acceptsChanges(kJournalUser));
        std::optional<QList<workspace_journal::BusinessChanges>> changes = workspace_journal::takeChanges(shops);
        ASSERT_TRUE(changes);
        runTask(target.saveChangesInBackground(kJournalUser, std::move(*changes), true));
    }
    // What a new start opens, straight into records and through the maps.
    void expectOpensAsInMemory() {
        WorkspaceCache reopened{store, clock};
        const std::optional<CachedWorkspaces> records = runTask(reopened.loadWorkspaces(kJournalUser, kLightThemeAccent));
        ASSERT_TRUE(records);
        ASSERT_EQ(records->businesses.size(), shops.size());
        for (qsizetype i = 0; i < shops.size(); ++i)
            EXPECT_EQ(storedText(records->businesses[i].toMap()), storedText(shops[i].toMap())) << i;
        WorkspaceCache throughMaps{store, clock};
        const std::optional<CachedWorkspaceSnapshot> maps = runTask(throughMaps.load(kJournalUser));
        ASSERT_TRUE(maps);
        ASSERT_EQ(maps->businesses.size(), shops.size());
        for (qsizetype i = 0; i < shops.size(); ++i)
            EXPECT_EQ(storedText(maps->businesses[i]), storedText(shops[i].toMap())) << i;
    }
};

TEST_F(WorkspaceJournalTest, SavesAfterASaleWriteItsRecordsBesideTheFileAndTheOpenFoldsThemIn) {
    saveWhole(cache);
    const QByteArray file = bytesOf(mainFile());
    ASSERT_GT(file.size(), 200'000);

    // A sale; then a product added at the end and changed again, the first
    // product changed and the other shop renamed; then a sale of the new product.
    sell(shops[0], 10, "new-1");
    saveChanges(cache);
    const qint64 afterOneSale = queue_test_files::recordsOf(bytesOf(journalFile())).size();
    shops[0].products.append(Product{.name = "Added", .productCode = "SKU-NEW"});
    shops[0].changes().products.noteAppended();
    shops[0].products.last().sellingPrice = 9.0;
    shops[0].changes().products.noteReplaced(shops[0].products.size() - 1, shops[0].products.size());
    shops[0].products[0].name = "Renamed";
    shops[0].changes().products.noteReplaced(0, shops[0].products.size());
    shops[1].name = "Spa by the sea";
    shops[1].changes().rest = true;
    saveChanges(cache);
    sell(shops[0], shops[0].products.size() - 1, "new-2");
    sell(shops[0], 10, "new-3");
    saveChanges(cache);

    // The file itself is untouched; a sale's save is a few hundred bytes.
    EXPECT_EQ(bytesOf(mainFile()), file);
    EXPECT_LT(afterOneSale, 4'000);
    expectOpensAsInMemory();

    // After an open the next changes go on where the journal ends.
    WorkspaceCache reopened{store, clock};
    ASSERT_TRUE(runTask(reopened.loadWorkspaces(kJournalUser, kLightThemeAccent)));
    workspace_journal::clearChanges(shops);
    sell(shops[0], 1999, "after-open");
    saveChanges(reopened);
    expectOpensAsInMemory();
}

// A whole save writes the shops as they were when it was asked for: a sale
// and a rename made while it is written (each of the long lists it holds)
// are neither in its file, half or whole, nor lost: the next save holds them.
TEST_F(WorkspaceJournalTest, EditsDuringAWholeSaveGoToTheNextSaveAndNoneIntoThisOne) {
    const QList<rt::Map> asked = mapsOf(shops);
    auto whole = cache.saveWorkspacesInBackground(kJournalUser, shops, true);  // no journal yet: whole
    sell(shops[0], 10, "during-1");
    shops[0].products[5].name = QStringLiteral("Renamed during the save");
    shops[0].changes().products.noteReplaced(5, shops[0].products.size());
    runTask(std::move(whole));

    WorkspaceCache opened{store, clock};
    const std::optional<CachedWorkspaces> file = runTask(opened.loadWorkspaces(kJournalUser, kLightThemeAccent));
    ASSERT_TRUE(file);
    ASSERT_EQ(file->businesses.size(), asked.size());
    for (qsizetype i = 0; i < asked.size(); ++i)
        EXPECT_EQ(storedText(file->businesses[i].toMap()), storedText(asked[i])) << i;

    ASSERT_TRUE(cache.acceptsChanges(kJournalUser));
    runTask(cache.saveWorkspacesInBackground(kJournalUser, shops, true));
    expectOpensAsInMemory();
}

TEST_F(WorkspaceJournalTest, AJournalIsNeverAppliedTwiceNorPastACutEnd) {
    saveWhole(cache);
    sell(shops[0], 3, "in-old-journal");
    saveChanges(cache);
    const QByteArray oldJournal = bytesOf(journalFile());

    // A crash between the whole write and the new journal leaves the old
    // journal beside a file that already holds its changes.
    saveWhole(cache);
    queue_test_files::put(journalFile(), oldJournal);
    expectOpensAsInMemory();

    // A crash in the middle of an append leaves a cut record: the open holds
    // the saves before it, and the next save goes on from there.
    saveWhole(cache);
    const QList<BusinessWorkspace> beforeCut = shops;
    sell(shops[0], 4, "cut");
    saveChanges(cache);
    const QByteArray whole = queue_test_files::recordsOf(bytesOf(journalFile()));
    queue_test_files::put(journalFile(), whole.left(whole.size() - 40));
    shops = beforeCut;
    expectOpensAsInMemory();
    WorkspaceCache reopened{store, clock};
    ASSERT_TRUE(runTask(reopened.loadWorkspaces(kJournalUser, kLightThemeAccent)));
    sell(shops[0], 5, "after-cut");
    saveChanges(reopened);
    expectOpensAsInMemory();

    // A save that does not fit the records (a list of another length) stops
    // the fold there, and the next save is whole.
    queue_test_files::put(journalFile(), queue_test_files::recordsOf(bytesOf(journalFile())) + workspace_journal::entry(
                                 {workspace_journal::BusinessChanges{
                                     .businessId = "b1",
                                     .sales = {.baseSize = 7, .front = {SaleRecord{.saleId = "stray"}}}}},
                                 true, rt::DateTime::utc(0)));
    expectOpensAsInMemory();
    WorkspaceCache afterStray{store, clock};
    ASSERT_TRUE(runTask(afterStray.loadWorkspaces(kJournalUser, kLightThemeAccent)));
    EXPECT_FALSE(afterStray.acceptsChanges(kJournalUser));
}

TEST_F(WorkspaceJournalTest, AFileWithoutAJournalOpensAndIsWrittenWholeFirst) {
    // As an earlier build wrote it, or an ordinary save of maps: a journal
    // beside it is not the file's own.
    saveWhole(cache);
    sell(shops[0], 3, "journaled");
    saveChanges(cache);
    runTask(cache.save(kJournalUser, mapsOf(shops), false));
    EXPECT_FALSE(cache.acceptsChanges(kJournalUser));
    expectOpensAsInMemory();

    WorkspaceCache reopened{store, clock};
    ASSERT_TRUE(runTask(reopened.loadWorkspaces(kJournalUser, kLightThemeAccent)));
    EXPECT_FALSE(reopened.acceptsChanges(kJournalUser));
    saveWhole(reopened);
    EXPECT_TRUE(WorkspaceCache::decodeUtf8(bytesOf(mainFile()))->journalGeneration);
    EXPECT_TRUE(reopened.acceptsChanges(kJournalUser));
    sell(shops[0], 8, "then-journaled");
    saveChanges(reopened);
    expectOpensAsInMemory();
}

// The file operations of the real file system, with appends that fail.
// A whole save written from elsewhere (the sign-in's merge writes the file
// from its own maps) can replace the journal between the moment a save of
// the workspaces takes its changes and the moment they are appended; they
// then go in a whole save of the workspaces, not nowhere.
TEST_F(WorkspaceJournalTest, ChangesAWholeSaveOvertookReachTheFileWhole) {
    WorkspacesState workspaces;
    workspaces.setBusinesses(shops);
    runTask(saveWorkspacesToCache(cache, workspaces, kJournalUser, true));
    const QList<rt::Map> before = mapsOf(workspaces.businesses());

    // The cache is busy with a save while the merge's whole save waits behind it.
    auto busy = cache.saveInBackground(kJournalUser, WorkspaceCache::snapshotOf(workspaces.businesses()), true);
    auto overtaking = cache.save(kJournalUser, before, true);
    workspaces.edit(QStringLiteral("b1"), RecordKind::products | RecordKind::sales | RecordKind::auditLog,
                    [](BusinessWorkspace& shop) { sell(shop, 7, QStringLiteral("overtaken")); });
    ASSERT_TRUE(cache.acceptsChanges(kJournalUser));
    auto saving = saveWorkspacesToCache(cache, workspaces, kJournalUser, true);
    runTask(std::move(busy));
    runTask(std::move(overtaking));
    runTask(std::move(saving));

    shops = workspaces.businesses();
    expectOpensAsInMemory();
    EXPECT_EQ(shops[0].recentSales.first().saleId, QStringLiteral("overtaken"));
}

class FailingAppends final : public workspace_store_native::RealFileOperations {
public:
    bool appendDurably(const QString& path, qint64 expectedSize, const QByteArray& bytes) override {
        if (fail) throw workspace_store_native::FileSystemException(QStringLiteral("Disk full"), path);
        return RealFileOperations::appendDurably(path, expectedSize, bytes);
    }
    std::atomic<bool> fail = false;
};

TEST_F(WorkspaceJournalTest, AFailedAppendFailsItsSaveAndTheNextSaveIsWhole) {
    auto files = std::make_shared<FailingAppends>();
    WorkspaceCache failing{FileWorkspaceStore(files), clock};
    saveWhole(failing);
    sell(shops[0], 3, "lost-append");
    files->fail = true;
    std::optional<QList<workspace_journal::BusinessChanges>> changes = workspace_journal::takeChanges(shops);
    ASSERT_TRUE(changes);
    EXPECT_THROW(runTask(failing.saveChangesInBackground(kJournalUser, std::move(*changes), true)),
                 workspace_store_native::FileSystemException);
    EXPECT_FALSE(failing.acceptsChanges(kJournalUser));
    files->fail = false;
    saveWhole(failing);
    expectOpensAsInMemory();
}

// The real file system, with the compaction's file held back until released,
// or failing to take the cache's place.
class HeldCompaction final : public workspace_store_native::RealFileOperations {
public:
    void writeDurably(const QString& path, const workspace_store_native::ByteSource& source) override {
        if (path.endsWith(QStringLiteral(".next"))) {
            std::unique_lock lock(_mutex);
            staging = true;
            _released.wait(lock, [this] { return _open; });
        }
        RealFileOperations::writeDurably(path, source);
    }
    void rename(const QString& from, const QString& to) override {
        if (failReplacement && from.endsWith(QStringLiteral(".next")))
            throw workspace_store_native::FileSystemException(QStringLiteral("Stopped"), from);
        RealFileOperations::rename(from, to);
    }
    void release() {
        {
            std::lock_guard lock(_mutex);
            _open = true;
        }
        _released.notify_all();
    }
    std::atomic<bool> staging = false;
    std::atomic<bool> failReplacement = false;

private:
    std::mutex _mutex;
    std::condition_variable _released;
    bool _open = false;
};

// A shop whose every sale saves a quarter of a megabyte: twenty products
// with long descriptions, so that the journal passes its limit in a few sales.
BusinessWorkspace bulkyShop() {
    BusinessWorkspace shop = journalShop("bulky", 20, 0);
    for (Product& product : shop.products) product.description = QString(250'000, QLatin1Char('d'));
    return shop;
}

class WorkspaceJournalCompactionTest : public WorkspaceJournalTest {
protected:
    WorkspaceJournalCompactionTest() { shops = {bulkyShop()}; }
    ~WorkspaceJournalCompactionTest() override { files->release(); }

    // A sale and the program's save of it.
    void sellAndSave(std::chrono::milliseconds bound = std::chrono::seconds(20)) {
        sell(shops[0], sold % 20, QStringLiteral("S-%1").arg(sold));
        ++sold;
        runTask(saving.saveWorkspacesInBackground(kJournalUser, shops, true), bound);
    }
    // Saves sales until the journal has passed its limit.
    void fillTheJournal() {
        sellAndSave();  // the first save is whole
        const qint64 limit = WorkspaceCache::journalLimit(QFileInfo(mainFile()).size());
        while (queue_test_files::recordsOf(bytesOf(journalFile())).size() < limit) {
            ASSERT_LT(sold, 100);
            sellAndSave();
        }
    }
    std::optional<qint64> fileGeneration() const { return WorkspaceCache::decodeUtf8(bytesOf(mainFile()))->journalGeneration; }

    std::shared_ptr<HeldCompaction> files = std::make_shared<HeldCompaction>();
    WorkspaceCache saving{FileWorkspaceStore(files), clock};
    int sold = 0;
};

// The save that finds the journal past its limit appends its sale and
// returns; the file is rewritten behind it while later saves go on to the
// journal, and every point of that opens as the shop stands.
TEST_F(WorkspaceJournalCompactionTest, ASaveAtTheLimitReturnsAndTheJournalIsFoldedInBehindIt) {
    fillTheJournal();
    const QByteArray file = bytesOf(mainFile());
    sellAndSave(std::chrono::seconds(5));
    ASSERT_TRUE(testing_support::waitUntil([&] { return files->staging.load(); }));
    sellAndSave(std::chrono::seconds(5));
    sellAndSave(std::chrono::seconds(5));
    EXPECT_EQ(bytesOf(mainFile()), file);
    expectOpensAsInMemory();

    files->release();
    runTask(saving.compaction(kJournalUser));
    EXPECT_NE(fileGeneration(), WorkspaceCache::decodeUtf8(file)->journalGeneration);
    // The new journal holds the two saves made while the file was written.
    const std::optional<workspace_journal::Contents> journal = workspace_journal::read(bytesOf(journalFile()));
    ASSERT_TRUE(journal);
    EXPECT_EQ(journal->generation, fileGeneration());
    EXPECT_EQ(journal->saves.size(), 2);
    expectOpensAsInMemory();
    ASSERT_TRUE(saving.acceptsChanges(kJournalUser));
    sellAndSave();
    expectOpensAsInMemory();
}

// Stopped after the journal started anew but before the file took the
// cache's place (as a crash there leaves it): the journal before it, kept as
// the backup, is the old file's and is folded in; the next save is whole.
TEST_F(WorkspaceJournalCompactionTest, ACompactionStoppedBeforeTheFileIsReplacedOpensWithTheJournalBefore) {
    fillTheJournal();
    const QByteArray file = bytesOf(mainFile());
    sellAndSave();
    ASSERT_TRUE(testing_support::waitUntil([&] { return files->staging.load(); }));
    sellAndSave();  // made while the file is written: in the journal before and the new one
    files->failReplacement = true;
    files->release();
    runTask(saving.compaction(kJournalUser));
    EXPECT_EQ(bytesOf(mainFile()), file);
    const std::optional<workspace_journal::Contents> journal = workspace_journal::read(bytesOf(journalFile()));
    ASSERT_TRUE(journal);
    EXPECT_NE(journal->generation, fileGeneration());
    expectOpensAsInMemory();

    files->failReplacement = false;
    EXPECT_FALSE(saving.acceptsChanges(kJournalUser));
    sellAndSave();
    EXPECT_EQ(workspace_journal::read(bytesOf(journalFile()))->generation, fileGeneration());
    expectOpensAsInMemory();
}

}  // namespace

namespace {

// The journal grows with the cache file before a whole save folds it in: a
// large shop's imports do not write the whole file every few saves, and a
// small cache keeps the floor.
TEST(WorkspaceJournalLimit, AnEighthOfTheCacheFileAboveAFloorOf4MB) {
    constexpr qint64 kMB = 1024 * 1024;
    const struct {
        qint64 fileSize;
        qint64 limit;
    } cases[] = {
        {0, 4 * kMB},           // no file known yet (opened through the maps)
        {2 * kMB, 4 * kMB},     // a small shop
        {32 * kMB, 4 * kMB},    // where the floor ends
        {144 * kMB, 18 * kMB},  // 100,000 products
        {433 * kMB, 433 * kMB / 8},
    };
    for (const auto& c : cases) EXPECT_EQ(WorkspaceCache::journalLimit(c.fileSize), c.limit) << c.fileSize;
}

}  // namespace

}  // namespace quorvel_app::offline
