#include "app/offline/sale_outbox.h"

#include "app/model/sale_record.h"
#include "platform/runtime/json.h"
#include "tests/app/offline/full_disk_files.h"
#include "tests/app/offline/queue_test_files.h"
#include "tests/support/fake_clock.h"
#include "tests/support/run_task.h"
#include "tests/support/temp_environment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace quorvel_app::offline {

using testing_support::runTask;
using namespace queue_test_files;

namespace {

const rt::DateTime kNow = rt::DateTime::utc(1'741'338'902'123'000);  // 2025-03-07T09:15:02.123Z

LocalSaleSubmission sale(const char* saleId, rt::Map payload = {{"cashierId", "u1"}},
                         SaleSyncStatus status = SaleSyncStatus::pending, qint64 ageSeconds = 0) {
    return LocalSaleSubmission{.saleId = saleId, .ownerId = "owner", .businessId = "b1",
                               .payload = std::move(payload), .status = status,
                               .createdAt = kNow.addSeconds(-ageSeconds)};
}

QStringList ids(const QList<LocalSaleSubmission>& entries) {
    QStringList out;
    for (const LocalSaleSubmission& entry : entries) out.append(entry.saleId);
    return out;
}

QByteArray queueText(const QList<LocalSaleSubmission>& entries) {
    rt::List list;
    for (const LocalSaleSubmission& entry : entries) list.append(entry.toMap());
    return rt::json::encode(list);
}

class SaleOutboxTest : public ::testing::Test {
protected:
    SaleOutboxTest() { outbox.setUserId(QStringLiteral("u1")); }

    testing_support::TempEnvironment env;
    testing_support::FakeClock clock{kNow.microsecondsSinceEpoch()};
    SaleOutbox outbox{clock};

    QString file() const { return mainFile(outbox.storageKey()); }
    QList<LocalSaleSubmission> load() { return runTask(outbox.load()); }
    void enqueue(const LocalSaleSubmission& entry) { runTask(outbox.enqueue(entry)); }
};

TEST_F(SaleOutboxTest, ASaleTravelsWithItsRecordAndDatesAsUtcText) {
    const SaleRecord record{.saleId = "TW-1", .title = "Sale TW-1", .amount = 12.5,
                            .timestamp = kNow.addSeconds(-60)};
    const LocalSaleSubmission entry =
        sale("TW-1", rt::Map{{"cashierId", "u1"}, {"occurredAt", kNow.toLocal()}, {"sale", record.toMap()}});
    enqueue(entry);

    const QByteArray written = *contents(file());
    const QByteArray text = *saleEntries(file());
    EXPECT_TRUE(text.startsWith(
        R"([{"saleId":"TW-1","ownerId":"owner","businessId":"b1","payload":{"cashierId":"u1","occurredAt":"2025-03-07T09:15:02.123Z","sale":{)"))
        << text.constData();
    EXPECT_TRUE(text.endsWith(
        R"(,"status":"pending","createdAt":"2025-03-07T09:15:02.123Z","lastAttemptAt":null,"lastError":null}])"))
        << text.constData();

    const QList<LocalSaleSubmission> loaded = load();
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(loaded[0].payload.value("occurredAt"), rt::Value("2025-03-07T09:15:02.123Z"));
    EXPECT_EQ(SaleRecord::fromMap(loaded[0].payload.value("sale").asMap()), record);
    EXPECT_EQ(loaded[0].createdAt, kNow);

    // A second enqueue of the same sale changes nothing and writes nothing.
    enqueue(sale("TW-1", rt::Map{{"cashierId", "u1"}, {"other", true}}));
    EXPECT_EQ(contents(file()), written);
    EXPECT_FALSE(QFile::exists(file() + ".bak"));
}

TEST(LocalSaleSubmission, ReadsTolerantlyAndRefusesWrongKinds) {
    const auto read = [](const char* json) {
        return LocalSaleSubmission::fromMap(rt::json::decodeText(QString::fromUtf8(json)).asMap());
    };
    const LocalSaleSubmission loose = read(R"({"saleId":"s","status":"shipped","lastAttemptAt":"soon"})");
    EXPECT_EQ(loose.status, SaleSyncStatus::pending);
    EXPECT_EQ(loose.createdAt, rt::DateTime::utc(0));
    EXPECT_FALSE(loose.lastAttemptAt);
    EXPECT_EQ(loose.payload, rt::Map());
    EXPECT_EQ(read(R"({"status":"needsReview","lastAttemptAt":"2025-03-07T09:15:02.123Z"})").lastAttemptAt, kNow);

    for (const char* json : {R"({"saleId":5})", R"({"payload":[]})", R"({"status":1})", R"({"lastError":{}})",
                             R"({"createdAt":true})"})
        EXPECT_THROW(read(json), rt::TypeError) << json;
}

TEST_F(SaleOutboxTest, DamagedEntriesAreSetAsideOnceAndTheRestStays) {
    const QByteArray damaged = "[" + queueText({sale("TW-1")}).mid(1).chopped(1) + R"(,{"saleId":5},"x"])";
    put(file(), damaged);
    QList<std::pair<int, QString>> told;
    QObject::connect(&outbox.lossSignal(), &QueueLossSignal::damageFound,
                     [&](const QueueDamageNotice& notice) { told.append({notice.lost, notice.keptAt}); });
    EXPECT_EQ(ids(load()), QStringList{"TW-1"});
    // Kept aside at once, and told: the two elements that do not read.
    const QString kept = keptCopy(outbox.storageKey());
    EXPECT_EQ(contents(kept), damaged);
    EXPECT_EQ(told, (QList<std::pair<int, QString>>{{2, kept}}));

    enqueue(sale("TW-2"));
    EXPECT_EQ(contents(keptCopy(outbox.storageKey())), damaged);
    EXPECT_EQ(saleEntries(file()), queueText({sale("TW-1"), sale("TW-2")}));

    // Nothing readable left: the entries of the backup are merged back in.
    put(file(), "[{\"saleId\":");
    EXPECT_EQ(ids(load()), (QStringList{"TW-1"}));
    // Kept beside the earlier copy, which stays as it was.
    EXPECT_EQ(contents(keptCopy(outbox.storageKey(), 2)), QByteArray("[{\"saleId\":"));
    EXPECT_EQ(contents(kept), damaged);
    EXPECT_EQ(told.last(), std::pair(0, keptCopy(outbox.storageKey(), 2)));
    EXPECT_EQ(saleEntries(file()), queueText({sale("TW-1")}));
}

TEST_F(SaleOutboxTest, AUserWithoutAQueueTakesOverTheirEntriesOfTheSingleUserQueue) {
    const auto owned = [](const char* id, rt::Map payload, const char* owner) {
        LocalSaleSubmission entry = sale(id, std::move(payload));
        entry.ownerId = owner;
        return entry;
    };
    const QByteArray legacy = queueText({
        owned("TW-a", {{"cashierId", "u1"}}, "owner"),
        owned("TW-b", {{"cashierId", "u2"}}, "u1"),  // rung up by another cashier of the owner u1
        owned("TW-c", {}, "u1"),                     // no cashier: the owner's
        owned("TW-d", {{"cashierId", 5}}, "u1"),
        owned("TW-e", {}, "owner"),
    });
    put(mainFile("sale-outbox-v1"), legacy);

    EXPECT_EQ(ids(load()), (QStringList{"TW-a", "TW-c", "TW-d"}));
    EXPECT_TRUE(QFile::exists(file()));
    EXPECT_EQ(contents(mainFile("sale-outbox-v1")), legacy);  // left as it was

    // Nobody else's entries move, and without a match nothing is written.
    SaleOutbox other{clock};
    other.setUserId(QStringLiteral("u3"));
    EXPECT_TRUE(runTask(other.load()).isEmpty());
    EXPECT_FALSE(QFile::exists(mainFile(other.storageKey())));
    // Unbound, the single-user queue is the queue.
    SaleOutbox unbound{clock};
    EXPECT_EQ(runTask(unbound.load()).size(), 5);
}

TEST_F(SaleOutboxTest, ConfirmedSalesAreDroppedBySavesSevenDaysOrMoreAfterTheSale) {
    constexpr qint64 day = 86'400;
    put(file(), queueText({
                    sale("confirmed-6d", {{"cashierId", "u1"}}, SaleSyncStatus::confirmed, 6 * day),
                    sale("confirmed-7d", {{"cashierId", "u1"}}, SaleSyncStatus::confirmed, 7 * day),
                    sale("confirmed-8d", {{"cashierId", "u1"}}, SaleSyncStatus::confirmed, 8 * day),
                    sale("pending-30d", {{"cashierId", "u1"}}, SaleSyncStatus::pending, 30 * day),
                    sale("review-30d", {{"cashierId", "u1"}}, SaleSyncStatus::needsReview, 30 * day),
                }));
    EXPECT_EQ(load().size(), 5);  // only saves drop them
    enqueue(sale("TW-new"));
    EXPECT_EQ(ids(load()), (QStringList{"confirmed-6d", "pending-30d", "review-30d", "TW-new"}));

    clock.advance(std::chrono::hours(24));
    enqueue(sale("TW-next"));
    EXPECT_EQ(ids(load()), (QStringList{"pending-30d", "review-30d", "TW-new", "TW-next"}));
}

TEST_F(SaleOutboxTest, AnInterruptedWriteAddsOnlyOpenSalesOfThisUser) {
    enqueue(sale("TW-1"));
    LocalSaleSubmission changed = sale("TW-1", {{"cashierId", "u1"}, {"note", "older"}});
    put(file() + ".tmp", queueText({
                             changed,
                             sale("TW-2"),
                             sale("TW-3", {{"cashierId", "u1"}}, SaleSyncStatus::confirmed),
                             sale("TW-4", {{"cashierId", "u2"}}),
                         }));
    EXPECT_EQ(load(), (QList<LocalSaleSubmission>{sale("TW-1"), sale("TW-2")}));
    EXPECT_EQ(saleEntries(file()), queueText({sale("TW-1"), sale("TW-2")}));  // written back
}

TEST_F(SaleOutboxTest, AppendsAndWholeRewritesKeepEveryEntryInOrder) {
    constexpr qint64 day = 86'400;
    const LocalSaleSubmission confirmed = sale("confirmed-6d", {{"cashierId", "u1"}}, SaleSyncStatus::confirmed, 6 * day);
    // As an earlier build or a person may have left it: spaced out, with a final line break.
    const QByteArray earlier = "[\n  " + queueText({confirmed}).mid(1).chopped(1) + ",\n  " +
                               queueText({sale("p1")}).mid(1).chopped(1) + "\n]\n";
    put(file(), earlier);
    EXPECT_EQ(load().size(), 2);
    enqueue(sale("a1"));
    EXPECT_TRUE(queue_journal::isJournal(*contents(file())));  // the first write takes the framed form
    enqueue(sale("a2"));
    SaleOutbox reader{clock};
    reader.setUserId(QStringLiteral("u1"));
    EXPECT_EQ(ids(runTask(reader.load())), (QStringList{"confirmed-6d", "p1", "a1", "a2"}));

    // The confirmed sale's retention ends: the whole list is written again,
    // then appends go on from it.
    clock.advance(std::chrono::hours(24));
    enqueue(sale("a3"));
    EXPECT_EQ(saleEntries(file()), queueText({sale("p1"), sale("a1"), sale("a2"), sale("a3")}));
    enqueue(sale("a4"));
    EXPECT_EQ(saleEntries(file()), queueText({sale("p1"), sale("a1"), sale("a2"), sale("a3"), sale("a4")}));

    for (const QByteArray& empty : {QByteArray("[]"), QByteArray(" [ ]\r\n")}) {
        put(file(), empty);
        EXPECT_TRUE(load().isEmpty());
        enqueue(sale("b1"));
        enqueue(sale("b2"));
        EXPECT_EQ(ids(runTask(reader.load())), (QStringList{"b1", "b2"})) << empty.constData();
    }
}

TEST_F(SaleOutboxTest, EntriesTakenFromAnOldFolderAreWrittenAtOnce) {
    // The main file holds a sale twice; the old folder's copy holds another.
    put(file(), queueText({sale("TW-1"), sale("TW-1")}));
    const QString oldFolder = QDir(env.appDataDir()).filePath(QStringLiteral("stallwick/offline_workspaces"));
    put(QDir(oldFolder).filePath(FileWorkspaceStore::safeKey(outbox.storageKey()) + ".json"),
        queueText({sale("TW-2")}));
    EXPECT_EQ(ids(load()), (QStringList{"TW-1", "TW-2"}));

    // Acknowledged, the old copy is not offered again: the sale must be in the file.
    SaleOutbox later{clock};
    later.setUserId(QStringLiteral("u1"));
    EXPECT_EQ(ids(runTask(later.load())), (QStringList{"TW-1", "TW-2"}));
    EXPECT_EQ(saleEntries(file()), queueText({sale("TW-1"), sale("TW-2")}));
}

TEST_F(SaleOutboxTest, EnqueuesWriteTheSameFileWithoutReadingItAgain) {
    auto files = std::make_shared<CountingFiles>();
    SaleOutbox counted{clock, FileWorkspaceStore(files)};
    counted.setUserId(QStringLiteral("u1"));
    const rt::Map withDate{{"cashierId", "u1"}, {"occurredAt", kNow}};
    runTask(counted.enqueue(sale("s1", withDate)));
    const int readsOfFirstLoad = files->reads;
    runTask(counted.enqueue(sale("s2")));
    runTask(counted.enqueue(sale("s1", {{"cashierId", "u1"}, {"note", "later copy"}})));  // the first stays
    const QByteArray beforeS3 = *contents(file());
    runTask(counted.enqueue(sale("s3", withDate)));
    EXPECT_EQ(files->reads, readsOfFirstLoad);
    // Appended: the file before it is still there as it was, and was not moved aside.
    EXPECT_TRUE(contents(file())->startsWith(recordsOf(beforeS3)));
    EXPECT_FALSE(QFile::exists(file() + ".bak"));

    // Byte for byte what encoding the whole list writes, dates as UTC text.
    const QList<LocalSaleSubmission> expected{sale("s1", withDate), sale("s2"), sale("s3", withDate)};
    rt::List maps;
    for (const LocalSaleSubmission& entry : expected) maps.append(entry.toMap());
    EXPECT_EQ(saleEntries(file()), rt::json::encode(queue_decoding::withDatesAsText(maps)));

    // A failed write is not kept: the next enqueue reads the file again and the
    // refused entry is not written behind the caller's back.
    files->failWrites = true;
    EXPECT_THROW(runTask(counted.enqueue(sale("s4"))), workspace_store_native::FileSystemException);
    files->failWrites = false;
    runTask(counted.enqueue(sale("s5")));
    EXPECT_GT(files->reads, readsOfFirstLoad);
    EXPECT_EQ(ids(load()), (QStringList{"s1", "s2", "s3", "s5"}));

    // Another user's queue is its own file, read on first use.
    counted.setUserId(QStringLiteral("u2"));
    runTask(counted.enqueue(sale("t1", {{"cashierId", "u2"}})));
    EXPECT_EQ(ids(runTask(counted.load())), QStringList{"t1"});
}

// A week offline: what a start finds queued is read and decoded on a worker,
// once, and the first sale waits for that read rather than reading the file
// on the UI thread itself. A load reads off that thread too.
TEST_F(SaleOutboxTest, AStartReadsTheQueueOnAWorkerAndTheFirstSaleWaitsForThatRead) {
    for (const char* id : {"s1", "s2", "s3"}) enqueue(sale(id));
    auto files = std::make_shared<CountingFiles>();
    SaleOutbox started{clock, FileWorkspaceStore(files)};
    started.setUserId(QStringLiteral("u1"));
    started.startLoading();
    runTask(started.enqueue(sale("first-after-start")));
    EXPECT_EQ(files->reads, 1);
    EXPECT_EQ(files->readsOnAppThread, 0);
    EXPECT_EQ(started.counts().waiting, 4);
    EXPECT_EQ(ids(runTask(started.entries())), (QStringList{"s1", "s2", "s3", "first-after-start"}));
    EXPECT_EQ(files->reads, 1);

    EXPECT_EQ(runTask(started.load()).size(), 4);
    EXPECT_EQ(files->reads, 2);
    EXPECT_EQ(files->readsOnAppThread, 0);
}

// The queue holds a sale's payload only in its record: however the sale came
// to be held (appended, read at a start, kept for review after a damaged
// removal, written whole, sent again), it is read back whole, and its
// counts follow it.
TEST_F(SaleOutboxTest, EveryHeldSaleIsReadBackWithItsPayload) {
    const auto payloadOf = [](const QString& id) {
        return rt::Map{{"cashierId", "u1"}, {"sale", rt::Map{{"saleId", id}, {"amount", 12.5}}}, {"saleDocumentId", id}};
    };
    const auto payloads = [](const QList<LocalSaleSubmission>& entries) {
        QHash<QString, rt::Map> byId;
        for (const LocalSaleSubmission& entry : entries) byId.insert(entry.saleId, entry.payload);
        return byId;
    };
    const auto expected = [&](const QStringList& ids) {
        QHash<QString, rt::Map> byId;
        for (const QString& id : ids) byId.insert(id, payloadOf(id));
        return byId;
    };
    for (const char* id : {"s1", "s2", "s3"}) enqueue(sale(id, payloadOf(id)));
    EXPECT_EQ(payloads(runTask(outbox.entries())), expected({"s1", "s2", "s3"}));

    // A removal of s2 whose check fails: whether s2 left cannot be trusted.
    QByteArray removal = queue_journal::frame(queue_journal::RecordKind::drop, rt::json::encode(rt::List{"s2"}));
    removal[14] = char(removal.at(14) ^ 0x04);
    put(file(), recordsOf(*contents(file())) + removal);

    SaleOutbox started{clock};
    started.setUserId(QStringLiteral("u1"));
    started.startLoading();
    runTask(started.enqueue(sale("s4", payloadOf("s4"))));
    const QList<LocalSaleSubmission> held = runTask(started.entries());
    EXPECT_EQ(payloads(held), expected({"s1", "s2", "s3", "s4"}));
    EXPECT_EQ(ids(held), (QStringList{"s1", "s2", "s3", "s4"}));
    EXPECT_TRUE(held[1].keptForReview);
    EXPECT_EQ(started.counts().waiting, 3);
    EXPECT_EQ(started.counts().keptIds, QSet<QString>{"s2"});
    EXPECT_EQ(started.counts().unconfirmedIds, (QSet<QString>{"s1", "s2", "s3", "s4"}));

    const auto saleIdOf = [](const LocalSaleSubmission& entry) { return entry.saleId; };
    EXPECT_EQ(runTask(started.sendKept(keptAsRead(runTask(started.entries()), saleIdOf))), 1);
    runTask(started.compact());
    EXPECT_EQ(payloads(runTask(started.load())), expected({"s1", "s2", "s3", "s4"}));
    EXPECT_EQ(started.counts().waiting, 4);
    EXPECT_TRUE(started.counts().keptIds.isEmpty());

    SaleOutbox next{clock};
    next.setUserId(QStringLiteral("u1"));
    const QList<LocalSaleSubmission> reread = runTask(next.load());
    EXPECT_EQ(payloads(reread), expected({"s1", "s2", "s3", "s4"}));
    for (const LocalSaleSubmission& entry : reread) EXPECT_FALSE(entry.keptForReview) << entry.saleId.toStdString();
}

TEST_F(SaleOutboxTest, AnAppendCutOffByACrashIsDroppedAndTheNextAppendGoesWhereItBegan) {
    enqueue(sale("s1"));
    enqueue(sale("s2"));
    const QByteArray sound = recordsOf(*contents(file()));
    const QByteArray record =
        queue_journal::frame(queue_journal::RecordKind::put, SaleQueue::encodeEntry(sale("s3").toMap()));
    // Cut off where the file ends, or none of it written into the room an
    // earlier append left (unwritten pages of longer records: QueueDamageTest).
    for (const QByteArray& cut : {record.left(record.size() / 2), record.left(10), QByteArray(300, '\0'),
                                  record.chopped(1)}) {
        put(file(), sound + cut);
        EXPECT_EQ(ids(load()), (QStringList{"s1", "s2"}));
        enqueue(sale("s4"));
        EXPECT_EQ(contents(file())->left(sound.size()), sound);
        EXPECT_EQ(ids(load()), (QStringList{"s1", "s2", "s4"}));
        EXPECT_FALSE(QFile::exists(file() + ".bak"));
        EXPECT_FALSE(QFile::exists(keptCopy(outbox.storageKey())));
    }
}

TEST_F(SaleOutboxTest, DamageInTheMiddleIsSetAsideAndWhatSurroundsItIsKept) {
    enqueue(sale("s1"));
    enqueue(sale("s2"));
    enqueue(sale("s3"));
    QByteArray damaged = *contents(file());
    const qsizetype s2 = damaged.indexOf(R"("saleId":"s2")");
    damaged[s2 + 12] = 'X';  // the record's check no longer matches, nor does it read
    put(file(), damaged);
    EXPECT_EQ(ids(load()), (QStringList{"s1", "s3"}));

    enqueue(sale("s4"));
    EXPECT_EQ(contents(keptCopy(outbox.storageKey())), damaged);
    EXPECT_EQ(saleEntries(file()), queueText({sale("s1"), sale("s3"), sale("s4")}));
    EXPECT_TRUE(queue_journal::parse(*contents(file())).records.size() == 3);  // written whole
}

// A last record of full length whose check fails is no append a crash cut
// short: the file is kept aside before anything is written over it, and the
// cashier is told; the records before it stay.
TEST_F(SaleOutboxTest, ADamagedLastRecordIsKeptAsideToldAndNotWrittenOver) {
    for (const bool room : {false, true}) {
        SCOPED_TRACE(room ? "room after it" : "at the end");
        SaleOutbox queue{clock};
        queue.setUserId(room ? QStringLiteral("u2") : QStringLiteral("u3"));
        QList<std::pair<int, QString>> told;
        QObject::connect(&queue.lossSignal(), &QueueLossSignal::damageFound,
                         [&](const QueueDamageNotice& notice) { told.append({notice.lost, notice.keptAt}); });
        const QString queueFile = mainFile(queue.storageKey());
        const QString kept = keptCopy(queue.storageKey());
        runTask(queue.enqueue(sale("s1")));
        runTask(queue.enqueue(sale("s2")));
        QByteArray damaged = recordsOf(*contents(queueFile));
        damaged[damaged.lastIndexOf(R"("saleId":"s2")") + 12] = 'X';  // no longer reads
        if (room) damaged += QByteArray(64 * 1024, '\0');
        put(queueFile, damaged);

        EXPECT_EQ(ids(runTask(queue.load())), QStringList{"s1"});
        EXPECT_EQ(told, (QList<std::pair<int, QString>>{{1, kept}}));
        runTask(queue.enqueue(sale("s3")));
        EXPECT_EQ(contents(kept), damaged);  // s2 is still there, as it was
        EXPECT_EQ(ids(runTask(queue.load())), (QStringList{"s1", "s3"}));
        EXPECT_EQ(told.size(), 1);  // the file was written whole: nothing is told twice
    }
}

// Each record carries its own check: a damaged header line costs none of them.
TEST_F(SaleOutboxTest, ADamagedHeaderLineCostsNoEntry) {
    int told = 0;
    QObject::connect(&outbox.lossSignal(), &QueueLossSignal::damageFound, [&] { ++told; });
    enqueue(sale("s1"));
    enqueue(sale("s2"));
    QByteArray damaged = *contents(file());
    damaged[2] = char(damaged.at(2) ^ 0x10);
    put(file(), damaged);

    EXPECT_EQ(ids(load()), (QStringList{"s1", "s2"}));
    EXPECT_EQ(told, 0);  // nothing lost, nothing to tell
    EXPECT_EQ(contents(keptCopy(outbox.storageKey())), damaged);
    EXPECT_TRUE(queue_journal::isJournal(*contents(file())));  // written whole again
    enqueue(sale("s3"));
    EXPECT_EQ(ids(load()), (QStringList{"s1", "s2", "s3"}));
}

TEST_F(SaleOutboxTest, AnEnqueueOnAFullDiskIsQueuedAndSaidSoOrFailsAndIsNotQueued) {
    using full_disk_files::FullDiskFiles;
    const LocalSaleSubmission tested = sale("TW-new");
    const qint64 record =
        queue_journal::frame(queue_journal::RecordKind::put, SaleQueue::encodeEntry(tested.toMap())).size();
    struct Case {
        const char* name;
        QStringList before;  // the first is written whole, the next one grows the file with room after it
        std::optional<qint64> room;
        bool failSyncs;
        bool queued;
    };
    const Case cases[] = {
        {"no room: fails at the record", {"TW-1"}, 0, false, false},
        {"room for half the record", {"TW-1"}, record / 2, false, false},
        {"room for the record, not the room after it", {"TW-1"}, record + 100, false, true},
        {"the record written, then its sync fails", {"TW-1"}, std::nullopt, true, false},
        {"into the room an earlier append left: no room needed", {"TW-1", "TW-2"}, 0, false, true},
        {"room enough", {"TW-1"}, std::nullopt, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& ending : {QString(), QStringLiteral(".bak"), QStringLiteral(".tmp")})
            QFile::remove(file() + ending);
        auto files = std::make_shared<FullDiskFiles>();
        SaleOutbox full{clock, FileWorkspaceStore(files)};
        full.setUserId(QStringLiteral("u1"));
        for (const QString& id : c.before) runTask(full.enqueue(sale(id.toLatin1().constData())));
        files->room = c.room;
        files->failSyncs = c.failSyncs;
        bool queued = true;
        try {
            runTask(full.enqueue(tested));
        } catch (const workspace_store_native::FileSystemException& error) {
            queued = false;
            EXPECT_EQ(error.diskFull(), !c.failSyncs) << error.what();
        }
        EXPECT_EQ(queued, c.queued);

        // What this outbox, and a restart, read: the sale exactly when its
        // enqueue said so, in a sound file.
        const QStringList expected = c.before + (c.queued ? QStringList{"TW-new"} : QStringList{});
        EXPECT_EQ(ids(runTask(full.entries())), expected);
        const std::optional<QByteArray> bytes = contents(file());
        ASSERT_TRUE(bytes.has_value());
        const queue_decoding::ReadQueue<LocalSaleSubmission> read = queue_decoding::readQueue<LocalSaleSubmission>(
            bytes, &LocalSaleSubmission::fromMap, [](const LocalSaleSubmission& entry) { return entry.saleId; });
        EXPECT_EQ(ids(read.entries), expected);
        EXPECT_TRUE(read.complete);

        // With room again the retry takes it once, and appends go on.
        files->room.reset();
        files->failSyncs = false;
        runTask(full.enqueue(tested));
        runTask(full.enqueue(sale("TW-next")));
        SaleOutbox reader{clock};
        reader.setUserId(QStringLiteral("u1"));
        EXPECT_EQ(ids(runTask(reader.load())), c.before + QStringList({"TW-new", "TW-next"}));
        EXPECT_FALSE(QFile::exists(keptCopy(outbox.storageKey())));
    }
}

TEST(SaleOutboxKey, FollowsTheBoundUserAndRefusesEntriesWithoutAnId) {
    testing_support::TempEnvironment env;
    testing_support::FakeClock clock;
    SaleOutbox outbox{clock};
    EXPECT_EQ(outbox.storageKey(), "sale-outbox-v1");
    outbox.setUserId(QStringLiteral(" u1 "));
    EXPECT_EQ(outbox.storageKey(), "sale-outbox-v1.u1");
    outbox.setUserId(QStringLiteral("  "));
    EXPECT_EQ(outbox.storageKey(), "sale-outbox-v1");
    EXPECT_FALSE(outbox.userId());

    EXPECT_THROW(runTask(outbox.enqueue(sale(" "))), rt::StateError);
    EXPECT_FALSE(QFile::exists(mainFile(outbox.storageKey())));
    // Without a cloud database there is nothing to do.
    EXPECT_FALSE(runTask(outbox.synchronize()));
    runTask(outbox.close());
}

}  // namespace

}  // namespace quorvel_app::offline
