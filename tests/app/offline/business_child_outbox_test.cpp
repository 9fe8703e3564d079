#include "app/offline/business_child_outbox.h"

#include "app/model/product.h"
#include "platform/runtime/json.h"
#include "tests/app/offline/queue_test_files.h"
#include "tests/support/run_task.h"
#include "tests/support/temp_environment.h"

#include <QFile>

#include <gtest/gtest.h>

namespace quorvel_app::offline {

using testing_support::runTask;
using namespace queue_test_files;

namespace {

using Mutation = PendingBusinessChildMutation;

const rt::DateTime kStamp = rt::DateTime::utc(1'741'338'902'123'000);  // 2025-03-07T09:15:02.123Z

Mutation change(const char* field, const char* childId, qint64 secondsAfterStamp, rt::Map value = {}) {
    return Mutation{.businessId = "b1", .field = field, .childId = childId, .value = std::move(value),
                    .createdAt = kStamp.addSeconds(secondsAfterStamp)};
}

QStringList keysAndTimes(const QList<Mutation>& entries) {
    QStringList out;
    for (const Mutation& entry : entries)
        out.append(entry.key() + "@" + QString::number((entry.createdAt.microsecondsSinceEpoch() -
                                                         kStamp.microsecondsSinceEpoch()) / 1'000'000));
    return out;
}

class BusinessChildOutboxTest : public ::testing::Test {
protected:
    BusinessChildOutboxTest() { outbox.setUserId(QStringLiteral("u1")); }

    testing_support::TempEnvironment env;
    BusinessChildOutbox outbox;

    QString file() const { return mainFile(outbox.storageKey()); }
    QList<Mutation> load() { return runTask(outbox.load()); }
    void enqueue(const Mutation& mutation) { runTask(outbox.enqueue(mutation)); }
};

TEST_F(BusinessChildOutboxTest, OneEntryPerRecordTheLatestAtTheEnd) {
    enqueue(change("products", "p1", 0));
    enqueue(change("customers", "c1", 1));
    enqueue(change("products", "p1", 2));
    EXPECT_EQ(keysAndTimes(load()), (QStringList{"b1/customers/c1@1", "b1/products/p1@2"}));

    // A discard takes the entries no newer than itself; a newer change stays.
    runTask(outbox.discard(change("products", "p1", 1)));
    EXPECT_EQ(load().size(), 2);
    runTask(outbox.discard(change("products", "p1", 2)));
    EXPECT_EQ(keysAndTimes(load()), QStringList{"b1/customers/c1@1"});
}

TEST_F(BusinessChildOutboxTest, DateTimesInsideValuesTravelAsDollarDateTimeObjects) {
    Product rice{.name = "Rice", .productCode = "SKU-1", .stockQuantity = 4, .purchasePrice = 2.5,
                 .sellingPrice = 3.0};
    rice.costLayers.append(InventoryCostLayer{.id = "L1", .unitCost = 2.5, .remainingQuantity = 4,
                                              .receivedAt = kStamp});
    rt::Map value = rice.toMap();
    value.insert("notADate", rt::Map{{"$dateTime", "soon"}});
    value.insert("twoKeys", rt::Map{{"$dateTime", "2025-03-07T09:15:02.123Z"}, {"x", 1}});
    value.insert("localTime", kStamp.toLocal());
    Mutation mutation = change("products", "p1", 0, value);
    mutation.lastError = "earlier";
    mutation.attempts = 2;
    enqueue(mutation);

    const QByteArray text = *childEntries(file());
    EXPECT_TRUE(text.startsWith(R"([{"businessId":"b1","field":"products","childId":"p1","value":{"name":"Rice",)"))
        << text.constData();
    EXPECT_TRUE(text.contains(R"("receivedAt":{"$dateTime":"2025-03-07T09:15:02.123Z"})")) << text.constData();
    EXPECT_TRUE(text.contains(R"("localTime":{"$dateTime":"2025-03-07T09:15:02.123Z"})")) << text.constData();
    EXPECT_TRUE(text.endsWith(
        R"("delete":false,"createdAt":"2025-03-07T09:15:02.123Z","attempts":2,"lastError":"earlier","permanentFailure":false}])"))
        << text.constData();

    const QList<Mutation> loaded = load();
    ASSERT_EQ(loaded.size(), 1);
    rt::Map expected = value;
    expected.insert("localTime", kStamp);  // read back in UTC
    EXPECT_EQ(loaded[0].value, expected);
    EXPECT_EQ(Product::fromMap(loaded[0].value), rice);
    EXPECT_EQ(loaded[0].value.value("notADate"), rt::Value(rt::Map{{"$dateTime", "soon"}}));
    EXPECT_TRUE(loaded[0].value.value("twoKeys").isMap());
    mutation.value = expected;
    EXPECT_EQ(loaded[0], mutation);
}

TEST(PendingBusinessChildMutation, ReadsTolerantlyAndRefusesWrongKinds) {
    const auto read = [](const char* json) {
        return Mutation::fromMap(rt::json::decodeText(QString::fromUtf8(json)).asMap());
    };
    const Mutation loose = read(
        R"({"businessId":"b","childId":"c","value":[1],"delete":"true","attempts":2.9,"permanentFailure":1,"createdAt":"later"})");
    EXPECT_EQ(loose.field, "");
    EXPECT_EQ(loose.value, rt::Map());  // not an object
    EXPECT_FALSE(loose.isDelete);       // only exactly true counts
    EXPECT_EQ(loose.attempts, 2);
    EXPECT_FALSE(loose.permanentFailure);
    EXPECT_EQ(loose.createdAt, rt::DateTime::utc(0));
    EXPECT_FALSE(loose.lastError);
    EXPECT_TRUE(read(R"({"delete":true,"permanentFailure":true})").isDelete);

    for (const char* json : {R"({"businessId":5})", R"({"attempts":"2"})", R"({"lastError":false})",
                             R"({"createdAt":12})"})
        EXPECT_THROW(read(json), rt::TypeError) << json;
}

TEST_F(BusinessChildOutboxTest, SynchronizeRecordsFailuresAndKeepsChangesQueuedMeanwhile) {
    enqueue(change("products", "p1", 0));
    enqueue(change("customers", "c1", 1));
    enqueue(change("products", "p2", 2));

    QStringList applied;
    const BusinessChildOutbox::Apply apply = [&](Mutation mutation) -> QCoro::Task<> {
        applied.append(mutation.key());
        if (mutation.childId == "p1" && mutation.createdAt == kStamp) {
            // The user edits the record again while its replay is under way.
            co_await outbox.enqueue(change("products", "p1", 10));
            co_return;
        }
        if (mutation.childId == "c1") throw rt::CloudException("permission-denied", "Not allowed.");
        if (mutation.childId == "p2") throw rt::CloudException("unavailable", "Offline.");
    };
    const BusinessChildOutbox::IsPermanent isPermanent = [](const std::exception& error) {
        const auto* cloud = dynamic_cast<const rt::CloudException*>(&error);
        return cloud && cloud->code() == "permission-denied";
    };
    runTask(outbox.synchronize(apply, isPermanent));
    EXPECT_EQ(applied, (QStringList{"b1/products/p1", "b1/customers/c1", "b1/products/p2"}));

    QList<Mutation> queued = load();
    EXPECT_EQ(keysAndTimes(queued), (QStringList{"b1/customers/c1@1", "b1/products/p2@2", "b1/products/p1@10"}));
    EXPECT_EQ(queued[0].attempts, 1);
    EXPECT_EQ(queued[0].lastError, "[cloud_firestore/permission-denied] Not allowed.");
    EXPECT_TRUE(queued[0].permanentFailure);
    EXPECT_EQ(queued[1].attempts, 1);
    EXPECT_FALSE(queued[1].permanentFailure);
    EXPECT_EQ(queued[2].attempts, 0);
    EXPECT_EQ(keysAndTimes(runTask(outbox.permanentFailures())), QStringList{"b1/customers/c1@1"});

    // Every entry is tried again on every call, permanent failures included.
    applied.clear();
    runTask(outbox.synchronize(apply, isPermanent));
    EXPECT_EQ(applied, (QStringList{"b1/customers/c1", "b1/products/p2", "b1/products/p1"}));
    queued = load();
    EXPECT_EQ(keysAndTimes(queued), (QStringList{"b1/customers/c1@1", "b1/products/p2@2"}));
    EXPECT_EQ(queued[0].attempts, 2);
    EXPECT_EQ(queued[1].attempts, 2);
}

// A change read back from a damaged record is held back, and not reported
// as refused by the cloud, until the cashier sends it or edits the record
// again (the newer change replaces it).
TEST_F(BusinessChildOutboxTest, AChangeKeptForReviewIsReplayedOnlyOnceSent) {
    enqueue(change("expenses", "e1", 0, {{"note", "abcdef"}}));
    enqueue(change("customers", "c1", 1, {{"note", "abcdef"}}));
    damageReadably(file(), "e1");
    damageReadably(file(), "c1");

    BusinessChildOutbox started;
    started.setUserId(QStringLiteral("u1"));
    QList<Mutation> queued = runTask(started.load());
    ASSERT_EQ(queued.size(), 2);
    EXPECT_TRUE(queued[0].keptForReview && queued[0].permanentFailure && queued[1].keptForReview);
    EXPECT_EQ(started.counts().keptIds, (QSet<QString>{"b1/expenses/e1", "b1/customers/c1"}));
    EXPECT_TRUE(runTask(started.permanentFailures()).isEmpty());

    QStringList applied;
    const BusinessChildOutbox::Apply apply = [&](Mutation mutation) -> QCoro::Task<> {
        applied.append(mutation.key());
        co_return;
    };
    runTask(started.synchronize(apply, {}));
    EXPECT_TRUE(applied.isEmpty());

    runTask(started.enqueue(change("customers", "c1", 5)));  // edited again: the new change goes
    runTask(started.synchronize(apply, {}));
    EXPECT_EQ(applied, QStringList{"b1/customers/c1"});
    EXPECT_EQ(runTask(started.sendKept(keptAsRead(runTask(started.entries()), &Mutation::key))), 1);
    runTask(started.synchronize(apply, {}));
    EXPECT_EQ(applied, (QStringList{"b1/customers/c1", "b1/expenses/e1"}));
    EXPECT_TRUE(runTask(started.load()).isEmpty());
}

TEST_F(BusinessChildOutboxTest, ADamagedFileIsKeptOnceAndItsReadableEntriesStay) {
    const QString unreadable = keptCopy(outbox.storageKey());
    const Mutation good = change("products", "p1", 0);
    const QByteArray damaged = "[" + rt::json::encode(good.toMap()) +
                               R"(,{"businessId":"b1","field":"products","childId":""},{"businessId":7},"x"])";
    put(file(), damaged);

    EXPECT_EQ(load(), QList<Mutation>{good});
    EXPECT_EQ(contents(unreadable), damaged);  // kept aside at once, so the cashier can be told where

    enqueue(change("customers", "c1", 1));
    EXPECT_EQ(contents(unreadable), damaged);
    EXPECT_EQ(keysAndTimes(load()), (QStringList{"b1/products/p1@0", "b1/customers/c1@1"}));

    // Kept once: later saves of the repaired file leave no new copy.
    QFile::remove(unreadable);
    enqueue(change("customers", "c2", 2));
    EXPECT_FALSE(QFile::exists(unreadable));

    // An entry only without its ids is dropped quietly, without a copy.
    put(file(), R"([{"businessId":"b1","field":"products","childId":""}])");
    EXPECT_TRUE(load().isEmpty());
    enqueue(change("customers", "c3", 3));
    EXPECT_FALSE(QFile::exists(unreadable));
    EXPECT_EQ(keysAndTimes(load()), QStringList{"b1/customers/c3@3"});
}

TEST_F(BusinessChildOutboxTest, AFileWithNothingReadableFallsBackToItsBackup) {
    const QString unreadable = keptCopy(outbox.storageKey());
    for (const QByteArray& damage : {QByteArray("{\"truncated\":"), QByteArray("[\xff\xfe\"not utf-8\"]")}) {
        SCOPED_TRACE(damage.toStdString());
        QFile::remove(file());
        QFile::remove(file() + ".bak");
        QFile::remove(unreadable);  // else the copy goes beside the earlier one
        {
            BusinessChildOutbox before;
            before.setUserId(QStringLiteral("u1"));
            runTask(before.enqueue(change("products", "p1", 0)));
            runTask(before.compact());  // the backup now holds p1 (appends leave it alone)
            runTask(before.enqueue(change("products", "p2", 1)));
        }
        put(file(), damage);

        // After a restart, an enqueue reads the main file alone, so it must not drop p1 either.
        BusinessChildOutbox after;
        after.setUserId(QStringLiteral("u1"));
        runTask(after.enqueue(change("products", "p3", 2)));
        EXPECT_EQ(contents(unreadable), damage);
        EXPECT_EQ(keysAndTimes(runTask(after.load())), (QStringList{"b1/products/p1@0", "b1/products/p3@2"}));
    }
    // The same through a load, which also repairs the file.
    runTask(outbox.compact());  // the backup now holds p1 and p3
    enqueue(change("products", "p4", 3));
    QFile::remove(unreadable);
    put(file(), "garbage");
    EXPECT_EQ(keysAndTimes(load()), (QStringList{"b1/products/p1@0", "b1/products/p3@2"}));
    EXPECT_EQ(contents(unreadable), QByteArray("garbage"));
    EXPECT_NE(contents(file()), QByteArray("garbage"));
}

TEST_F(BusinessChildOutboxTest, OlderCopiesAddOnlyRecordsTheFileLacks) {
    enqueue(change("products", "p1", 5));
    // An interrupted write and a copy of an earlier build's folder.
    put(file() + ".tmp", rt::json::encode(rt::List{change("products", "p1", 0).toMap(),
                                                   change("customers", "c1", 1).toMap(), rt::Map{{"x", 1}}}));
    put(env.appDataDir() + "/stallwick/offline_workspaces/" + FileWorkspaceStore::safeKey(outbox.storageKey()) +
            ".json",
        rt::json::encode(rt::List{change("suppliers", "s1", 2).toMap()}));

    const QStringList expected{"b1/products/p1@5", "b1/customers/c1@1", "b1/suppliers/s1@2"};
    EXPECT_EQ(keysAndTimes(load()), expected);
    // Written back; the damaged candidate leaves no ".unreadable" copy.
    QStringList written;
    const rt::Value stored = rt::json::decode(*childEntries(file()));
    for (const rt::Value& entry : stored.asList())
        written.append(Mutation::fromMap(entry.asMap()).key());
    EXPECT_EQ(written, (QStringList{"b1/products/p1", "b1/customers/c1", "b1/suppliers/s1"}));
    EXPECT_FALSE(QFile::exists(keptCopy(outbox.storageKey())));
}

// The entries' texts in queue order as the file holds them.
QByteArray queueText(const QList<Mutation>& entries) {
    rt::List list;
    for (const Mutation& entry : entries) {
        rt::Map map = entry.toMap();
        map.insert("value", BusinessChildOutbox::wrapDateTimes(entry.value));
        list.append(map);
    }
    return rt::json::encode(list);
}

TEST_F(BusinessChildOutboxTest, OperationsAfterTheFirstReadWriteFromTheHeldQueue) {
    auto files = std::make_shared<CountingFiles>();
    BusinessChildOutbox counted{FileWorkspaceStore(files)};
    counted.setUserId(QStringLiteral("u1"));
    const rt::Map withDate{{"name", "Rice"}, {"receivedAt", kStamp}};
    runTask(counted.enqueue(change("products", "p1", 0, withDate)));
    const int readsOfFirstEnqueue = files->reads;

    // Appends, a second change of a queued record, a discard, a failure record
    // and the questions asked of the queue: none reads the file again, and
    // each leaves exactly the text a whole encoding of the queue gives.
    Mutation p2 = change("products", "p2", 1);
    const Mutation c1 = change("customers", "c1", 2, withDate);
    const Mutation p1Again = change("products", "p1", 3, {{"name", "Brown rice"}});
    runTask(counted.enqueue(p2));
    runTask(counted.enqueue(c1));
    runTask(counted.enqueue(p1Again));
    EXPECT_EQ(childEntries(file()), queueText({p2, c1, p1Again}));
    const QByteArray beforeC2 = *contents(file());
    const Mutation c2 = change("customers", "c2", 4);
    runTask(counted.enqueue(c2));
    // Appended: the file before it is still there as it was, and was not moved aside.
    EXPECT_TRUE(contents(file())->startsWith(recordsOf(beforeC2)));
    EXPECT_FALSE(QFile::exists(file() + ".bak"));
    runTask(counted.discard(change("products", "p1", 2)));  // older than the queued change: it stays
    runTask(counted.discard(c1));
    EXPECT_EQ(childEntries(file()), queueText({p2, p1Again, c2}));

    const BusinessChildOutbox::Apply refuse = [](Mutation mutation) -> QCoro::Task<> {
        if (mutation.childId == "p2") throw rt::CloudException("permission-denied", "Not allowed.");
        co_return;
    };
    const BusinessChildOutbox::IsPermanent always = [](const std::exception&) { return true; };
    const int readsBeforeSynchronize = files->reads;
    EXPECT_EQ(readsBeforeSynchronize, readsOfFirstEnqueue);
    runTask(counted.synchronize(refuse, always));  // reads the file once, at its start
    EXPECT_EQ(files->reads, readsBeforeSynchronize + 1);
    p2 = p2.withFailure("[cloud_firestore/permission-denied] Not allowed.", true);
    EXPECT_EQ(childEntries(file()), queueText({p2}));
    EXPECT_TRUE(runTask(counted.holdsChange("b1", "products", "p2")));
    EXPECT_FALSE(runTask(counted.holdsChange("b1", "products", "p1")));
    EXPECT_EQ(runTask(counted.permanentFailures()), QList<Mutation>{p2});
    EXPECT_EQ(files->reads, readsBeforeSynchronize + 1);

    // A failed write is not kept: the next operation reads the file again and
    // the refused change is not written behind the caller's back.
    files->failWrites = true;
    EXPECT_THROW(runTask(counted.enqueue(change("products", "p3", 5))), workspace_store_native::FileSystemException);
    EXPECT_THROW(runTask(counted.enqueue(p2)), workspace_store_native::FileSystemException);
    files->failWrites = false;
    const int readsBeforeRetry = files->reads;
    const Mutation p4 = change("products", "p4", 6);
    runTask(counted.enqueue(p4));
    EXPECT_GT(files->reads, readsBeforeRetry);
    EXPECT_EQ(load(), (QList<Mutation>{p2, p4}));

    // Another user's queue is its own file, read on first use.
    counted.setUserId(QStringLiteral("u2"));
    EXPECT_FALSE(runTask(counted.holdsChange("b1", "products", "p2")));
    runTask(counted.enqueue(change("products", "q1", 7)));
    EXPECT_EQ(keysAndTimes(runTask(counted.load())), QStringList{"b1/products/q1@7"});
    EXPECT_EQ(load(), (QList<Mutation>{p2, p4}));
}

// The queue a start finds is read on a worker, once; the first change waits for that read.
TEST_F(BusinessChildOutboxTest, AStartReadsTheQueueOnAWorkerAndTheFirstChangeWaitsForThatRead) {
    enqueue(change("products", "p1", 0));
    enqueue(change("products", "p2", 1));
    auto files = std::make_shared<CountingFiles>();
    BusinessChildOutbox started{FileWorkspaceStore(files)};
    started.setUserId(QStringLiteral("u1"));
    started.startLoading();
    runTask(started.enqueue(change("customers", "c1", 2)));
    EXPECT_EQ(files->reads, 1);
    EXPECT_EQ(files->readsOnAppThread, 0);
    EXPECT_EQ(keysAndTimes(runTask(started.entries())),
              (QStringList{"b1/products/p1@0", "b1/products/p2@1", "b1/customers/c1@2"}));
    EXPECT_EQ(files->reads, 1);
}

TEST(BusinessChildOutboxRead, ListFilesOfEarlierBuildsAreReadAndTheNextWriteFramesTheirEntries) {
    // Files as an earlier build, or a hand, may have left them: the entries
    // read are written in the framed form by the next write.
    const Mutation tricky = change("products", "p]1", 0, {{"name", R"(a "quoted", [bracketed] \ name})"}});
    const Mutation plain = change("customers", "c1", 1, {{"tags", rt::List{1, rt::Map{{"x", "]"}}}}});
    const QByteArray a = rt::json::encode(tricky.toMap());
    const QByteArray b = rt::json::encode(plain.toMap());
    for (const QByteArray& text : {"[" + a + "," + b + "]", " [ " + a + " ,\n\t" + b + " ]\n", "[" + a + "," + b + "]  "}) {
        SCOPED_TRACE(text.toStdString());
        testing_support::TempEnvironment env;
        BusinessChildOutbox outbox;
        outbox.setUserId(QStringLiteral("u1"));
        put(mainFile(outbox.storageKey()), text);
        EXPECT_EQ(runTask(outbox.load()), (QList<Mutation>{tricky, plain}));

        // A second change of the first record: it goes last.
        const Mutation again = change("products", "p]1", 2);
        runTask(outbox.enqueue(again));
        EXPECT_TRUE(queue_journal::isJournal(*contents(mainFile(outbox.storageKey()))));
        EXPECT_EQ(childEntries(mainFile(outbox.storageKey())), "[" + b + "," + rt::json::encode(again.toMap()) + "]");
        BusinessChildOutbox restarted;
        restarted.setUserId(QStringLiteral("u1"));
        EXPECT_EQ(runTask(restarted.load()), (QList<Mutation>{plain, again}));
    }
}

TEST(BusinessChildOutboxKey, FollowsTheBoundUser) {
    BusinessChildOutbox outbox;
    EXPECT_EQ(outbox.storageKey(), "business-child-outbox-v1.none");
    outbox.setUserId(QStringLiteral(" u1 "));
    EXPECT_EQ(outbox.storageKey(), "business-child-outbox-v1.u1");
    outbox.setUserId(QStringLiteral("   "));  // bound as the empty id
    EXPECT_EQ(outbox.storageKey(), "business-child-outbox-v1.");
    outbox.setUserId(std::nullopt);
    EXPECT_EQ(outbox.storageKey(), "business-child-outbox-v1.none");
}

}  // namespace

}  // namespace quorvel_app::offline
