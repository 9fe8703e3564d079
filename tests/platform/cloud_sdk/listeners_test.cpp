/*
 * Checks what the listeners and futures of a cloud database report, using an SQLite-backed
 * database that the fixture sets up for each test. A typical test attaches a Recorder to a query
 * or document, writes, calls idle() so that the SDK threads can deliver, and then compares the
 * number of events and the latest snapshot. Counting before idle() could miss events still on
 * their way. changesOf() flattens a snapshot's changes into comparable values, and replay()
 * applies them to the list shown before, so the changes are tested against the full list. Commits
 * also come from a second connection and from a child process.
 */
#include "cloud_sdk_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <sqlite3.h>

#include <thread>

using namespace cloud_sdk_testing;

namespace {


// A plain copy of one document change, so that an expected list can be written in braces and
// compared with ==. The printer shows a failed comparison as type, id and old->new index.
struct Change {
    DocumentChange::Type type;
    QString id;
    std::size_t oldIndex;
    std::size_t newIndex;
    friend bool operator==(const Change&, const Change&) = default;
    friend void PrintTo(const Change& c, std::ostream* out) {
        *out << int(c.type) << ' ' << c.id.toStdString() << ' ' << static_cast<long long>(c.oldIndex) << "->"
             << static_cast<long long>(c.newIndex);
    }
};
// Stands for the missing side of a change: an added document has no old index and a removed one
// has no new index.
constexpr auto npos = DocumentChange::npos;
constexpr auto Added = DocumentChange::Type::Added;
constexpr auto Modified = DocumentChange::Type::Modified;
constexpr auto Removed = DocumentChange::Type::Removed;

// Keeps the order of the snapshot's changes, because each index refers to the list as the changes
// before it left it.
std::vector<Change> changesOf(const QuerySnapshot& snapshot) {
    std::vector<Change> result;
    for (const auto& c : snapshot.documentChanges())
        result.push_back({c.type(), c.document().id(), c.oldIndex(), c.newIndex()});
    return result;
}

// Applying each change's indices in turn to the previous list gives the new list.
std::vector<QString> replay(std::vector<QString> list, const QuerySnapshot& snapshot) {
    for (const auto& c : snapshot.documentChanges()) {
        // The old entry goes out before the new one goes in, so newIndex counts positions in the
        // list without the document. Moving s1 from 0 to 2 in s1, s3, s2 first leaves s3, s2, and
        // inserting at 2 then gives s3, s2, s1.
        if (c.oldIndex() != npos) {
            EXPECT_LT(c.oldIndex(), list.size());
            // EXPECT_LT only records the failure and goes on, so this return keeps the element
            // access and the erase below within the list.
            if (c.oldIndex() >= list.size()) return list;
            EXPECT_EQ(list[c.oldIndex()], c.document().id());
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(c.oldIndex()));
        }
        if (c.newIndex() != npos) {
            // An index equal to the size is valid here, unlike for the old index: it appends the
            // document.
            EXPECT_LE(c.newIndex(), list.size());
            if (c.newIndex() > list.size()) return list;
            list.insert(list.begin() + static_cast<std::ptrdiff_t>(c.newIndex()), c.document().id());
        }
    }
    return list;
}

}  // namespace

TEST_F(CloudTest, QueryListenerReportsAddedModifiedAndRemovedWithIndices) {
    auto sales = db->collection(k("sales"));
    ok(sales.document(k("s1")).set({{k("total"), I(10)}}));
    ok(sales.document(k("s2")).set({{k("total"), I(30)}}));

    // The callback holds a bare pointer to this recorder. Locals are destroyed in reverse order,
    // so declaring the recorder before the registration lets it outlive the registration.
    Recorder<QuerySnapshot> events;
    std::thread::id callbackThread;
    auto callback = events.callback();
    ListenerRegistration registration = sales.orderBy(f("total")).addSnapshotListener(
        [&, callback](const QuerySnapshot& s, ErrorCode code, const QString& message) {
            callbackThread = std::this_thread::get_id();
            callback(s, code, message);
        });
    // The recorder and callbackThread are written on another thread, so they are read only after
    // this wait.
    idle();
    ASSERT_EQ(events.count(), 1u);
    EXPECT_NE(callbackThread, std::this_thread::get_id());
    EXPECT_EQ(changesOf(events.last().snapshot), (std::vector<Change>{{Added, k("s1"), npos, 0}, {Added, k("s2"), npos, 1}}));
    std::vector<QString> shown = ids(events.last().snapshot);

    // The write starts inside, after the count is taken.
    auto step = [&](std::function<Future<void>()> write, std::vector<Change> expected) {
        const size_t before = events.count();
        ok(write());
        idle();
        // Requires exactly one snapshot for each step. A failed ASSERT leaves only this lambda,
        // not the test, so later steps would still run, with the old shown list.
        ASSERT_EQ(events.count(), before + 1);
        const QuerySnapshot snapshot = events.last().snapshot;
        EXPECT_EQ(changesOf(snapshot), expected);
        EXPECT_EQ(replay(shown, snapshot), ids(snapshot));
        EXPECT_FALSE(snapshot.metadata().hasPendingWrites);
        shown = ids(snapshot);
    };
    // The totals are now 10, 20 and 30, so s3 lands between s1 and s2, at index 1.
    step([&] { return sales.document(k("s3")).set({{k("total"), I(20)}}); }, {{Added, k("s3"), npos, 1}});
    // A total of 40 sends s1 from the front to the end: s1, s3, s2 becomes s3, s2, s1.
    step([&] { return sales.document(k("s1")).update(MapFieldValue{{k("total"), I(40)}}); }, {{Modified, k("s1"), 0, 2}});
    step([&] { return sales.document(k("s2")).deleteDocument(); }, {{Removed, k("s2"), 1, npos}});
    WriteBatch batch = db->batch();
    batch.deleteDocument(sales.document(k("s3")))
        .set(sales.document(k("s4")), {{k("total"), I(5)}})
        .update(sales.document(k("s1")), MapFieldValue{{k("total"), I(1)}});
    // One commit gives one snapshot with three changes. The list starts as s3, s1; removing s3
    // leaves s1 at 0, adding s4 at 0 pushes s1 to 1, and the new total of 1 moves s1 from 1 back
    // to 0, ahead of s4 with 5.
    step([&] { return batch.commit(); }, {{Removed, k("s3"), 0, npos}, {Added, k("s4"), npos, 0}, {Modified, k("s1"), 1, 0}});
    EXPECT_EQ(shown, ids({"s1", "s4"}));

    // Writes that change nothing the query shows give no snapshot.
    const size_t count = events.count();
    // Three cases in turn: identical content in a shown document, a document of another
    // collection, and a document in a sub-collection below a shown document.
    ok(sales.document(k("s4")).set({{k("total"), I(5)}}));
    ok(db->document(k("other/x")).set({{k("total"), I(1)}}));
    ok(sales.document(k("s4")).collection(k("lines")).document(k("l1")).set({{k("total"), I(1)}}));
    idle();
    EXPECT_EQ(events.count(), count);

    registration.remove();
    // This document would match the query, so the unchanged count shows that remove() took effect.
    ok(sales.document(k("s5")).set({{k("total"), I(7)}}));
    idle();
    EXPECT_EQ(events.count(), count);
}

TEST_F(CloudTest, LimitedListenerPullsInTheNextDocument) {
    auto sales = db->collection(k("sales"));
    for (int i = 1; i <= 3; ++i) ok(sales.document(QStringLiteral("s%1").arg(i)).set({{k("n"), I(i)}}));
    Recorder<QuerySnapshot> events;
    ListenerRegistration registration = sales.orderBy(f("n")).limit(2).addSnapshotListener(events.callback());
    idle();
    ok(sales.document(k("s1")).deleteDocument());
    idle();
    ASSERT_EQ(events.count(), 2u);
    // The limit first shows s1 and s2. Deleting s1 leaves s2 alone, and s3, until then outside the
    // limit, is added at index 1 in the same snapshot.
    EXPECT_EQ(changesOf(events.last().snapshot), (std::vector<Change>{{Removed, k("s1"), 0, npos}, {Added, k("s3"), npos, 1}}));
}

// A stored document damaged outside the cloud (a bad disk block, another
// program) is left out; its collection's reads and listeners go on.
TEST_F(CloudTest, ADamagedStoredDocumentNeverEndsTheListenersOfItsCollection) {
    auto sales = db->collection(k("sales"));
    for (int i = 1; i <= 3; ++i) ok(sales.document(QStringLiteral("s%1").arg(i)).set({{k("n"), I(i)}}));
    idle();
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open((environment.cloudDir() + QLatin1Char('/') + projectId + QStringLiteral(".sqlite3")).toUtf8(),
                               &raw),
                  SQLITE_OK);
        // Writes straight to the table, past the SDK. Matching on the document id alone is enough,
        // because this test has stored documents only in sales.
        ASSERT_EQ(sqlite3_exec(raw, "UPDATE documents SET fields = x'01ffffff7f' WHERE doc_id = 's2'", nullptr,
                               nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(raw);
    }
    Recorder<QuerySnapshot> plain, ordered;
    ListenerRegistration r1 = sales.addSnapshotListener(plain.callback());
    // Three readable documents are fewer than the limit of 5, so this listener must show the same
    // ids as the plain one while going through an ordered, limited query.
    ListenerRegistration r2 = sales.orderBy(f("n")).limitToLast(5).addSnapshotListener(ordered.callback());
    idle();
    ok(sales.document(k("s4")).set({{k("n"), I(4)}}));
    idle();
    for (const auto* events : {&plain, &ordered}) {
        // One initial snapshot and one for s4: the damaged document costs neither listener an
        // event.
        ASSERT_EQ(events->count(), 2u);
        EXPECT_EQ(events->last().code, ErrorCode::Ok);
        EXPECT_EQ(ids(events->last().snapshot), ids({"s1", "s3", "s4"}));
    }
    EXPECT_EQ(ids(value(sales.orderBy(f("n")).get())), ids({"s1", "s3", "s4"}));
}

TEST_F(CloudTest, DocumentListenerFollowsOneDocument) {
    auto doc = db->document(k("shops/s1"));
    Recorder<DocumentSnapshot> events;
    ListenerRegistration registration = doc.addSnapshotListener(events.callback());
    idle();
    ASSERT_EQ(events.count(), 1u);
    // A document that does not exist still gives a first event, whose snapshot carries the id but
    // no content.
    EXPECT_FALSE(events.last().snapshot.exists());
    EXPECT_EQ(events.last().snapshot.id(), k("s1"));

    ok(doc.set({{k("a"), I(1)}}));
    ok(doc.set({{k("a"), I(1)}}));  // same content: no event
    ok(doc.update(MapFieldValue{{k("a"), I(2)}}));
    ok(doc.deleteDocument());
    idle();
    const auto all = events.events();
    // The initial event plus one for each of the three writes that changed something. There was no
    // wait between the writes, so this also shows that their events are not merged into one.
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[1].snapshot.data(), (MapFieldValue{{k("a"), I(1)}}));
    EXPECT_EQ(all[2].snapshot.data(), (MapFieldValue{{k("a"), I(2)}}));
    EXPECT_FALSE(all[3].snapshot.exists());

    registration = ListenerRegistration();  // replacing the registration removes the listener
    ok(doc.set({{k("a"), I(3)}}));
    idle();
    EXPECT_EQ(events.count(), 4u);
}

TEST_F(CloudTest, ListenersSeeCommitsOfAnotherConnection) {
    auto other = secondConnection();
    Recorder<QuerySnapshot> events, group;
    Recorder<DocumentSnapshot> single;
    ListenerRegistration registration = db->collection(k("sales")).addSnapshotListener(events.callback());
    // The group query matches collections named lines at any depth, so it sees sales/s1/lines/l1,
    // while the sales listener must not count that document as its own.
    ListenerRegistration groupRegistration = db->collectionGroup(k("lines")).addSnapshotListener(group.callback());
    ListenerRegistration singleRegistration = db->document(k("sales/s1")).addSnapshotListener(single.callback());
    idle();
    ASSERT_EQ(events.count(), 1u);

    ok(other->document(k("sales/s1")).set({{k("total"), I(10)}}));
    ok(other->document(k("sales/s1/lines/l1")).set({{k("qty"), I(2)}}));
    // The writing connection settles first, then the listening one; the counts below rely on both
    // waits.
    ASSERT_TRUE(other->waitForIdle());
    idle();
    ASSERT_EQ(events.count(), 2u);
    EXPECT_EQ(changesOf(events.last().snapshot), (std::vector<Change>{{Added, k("s1"), npos, 0}}));
    EXPECT_EQ(events.last().snapshot.documents().front().data(), (MapFieldValue{{k("total"), I(10)}}));
    ASSERT_EQ(group.count(), 2u);
    EXPECT_EQ(changesOf(group.last().snapshot), (std::vector<Change>{{Added, k("l1"), npos, 0}}));
    ASSERT_EQ(single.count(), 2u);
    EXPECT_TRUE(single.last().snapshot.exists());

    ok(other->document(k("sales/s1")).deleteDocument());
    ASSERT_TRUE(other->waitForIdle());
    idle();
    ASSERT_EQ(events.count(), 3u);
    EXPECT_EQ(changesOf(events.last().snapshot), (std::vector<Change>{{Removed, k("s1"), 0, npos}}));
    EXPECT_FALSE(single.last().snapshot.exists());
    EXPECT_EQ(group.count(), 2u);  // the sub-collection's document stays
}

// Run by ListenersSeeCommitsOfAnotherProcess in a child process of this test program.
TEST(CloudChildProcess, DISABLED_WriteOneSale) {
    // The parent passes its project name through the environment. The same name gives the same
    // options, which lead this process to the parent's database. Run without the variable, the
    // test stops at the check below.
    const QString project = qEnvironmentVariable("CLOUD_SDK_CHILD_PROJECT");
    ASSERT_FALSE(project.isEmpty());
    App* app = App::createService(optionsFor(project), uniqueName("child"));
    auto db = Firestore::getInstance(app);
    ok(db->document(k("sales/from-child")).set({{k("total"), D(12.5)}}));
    ok(db->terminate());
}

TEST_F(CloudTest, ListenersSeeCommitsOfAnotherProcess) {
    Recorder<QuerySnapshot> events;
    ListenerRegistration registration = db->collection(k("sales")).addSnapshotListener(events.callback());
    idle();
    ASSERT_EQ(events.count(), 1u);

    QProcess child;
    // Starts from a copy of this process's environment, because the environment set on a QProcess
    // replaces the inherited one instead of adding to it.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CLOUD_SDK_CHILD_PROJECT"), projectId);
    // The child runs one test of this program: ctest's shard or filter would skip it.
    for (const char* name : {"GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX", "GTEST_FILTER"})
        env.remove(QString::fromLatin1(name));
    child.setProcessEnvironment(env);
    // Brings standard error into the output that readAll() prints when the child fails.
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The filter names the one test, and the second flag is needed because its name starts with
    // DISABLED_. A filter that matches nothing can also exit with 0, so the event count below is
    // the real proof that the child wrote.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=CloudChildProcess.DISABLED_WriteOneSale"),
                 QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(child.waitForFinished(60000));
    ASSERT_EQ(child.exitCode(), 0) << child.readAll().toStdString();

    idle();
    ASSERT_EQ(events.count(), 2u);
    EXPECT_EQ(changesOf(events.last().snapshot), (std::vector<Change>{{Added, k("from-child"), npos, 0}}));
}

TEST_F(CloudTest, OfflineClientFailsOperationsAndHoldsListenersBack) {
    auto other = secondConnection();
    auto doc = db->document(k("sales/s1"));
    ok(doc.set({{k("total"), I(1)}}));
    Recorder<QuerySnapshot> events;
    ListenerRegistration registration = db->collection(k("sales")).addSnapshotListener(events.callback());
    idle();
    ASSERT_EQ(events.count(), 1u);

    ok(db->disableNetwork());
    // Offline writes fail at once with an error instead of waiting for the network to return; the
    // last check of this test confirms that none of them was applied later.
    EXPECT_EQ(failure(doc.set({{k("total"), I(2)}})), ErrorCode::Unavailable);
    EXPECT_EQ(failure(doc.update(MapFieldValue{{k("total"), I(2)}})), ErrorCode::Unavailable);
    EXPECT_EQ(finished(doc.get()).errorCode(), ErrorCode::Unavailable);
    EXPECT_EQ(finished(db->collection(k("sales")).get()).errorCode(), ErrorCode::Unavailable);
    EXPECT_EQ(failure(db->runTransaction([&](Transaction& t, QString&) {
                  t.set(doc, {{k("total"), I(3)}});
                  return ErrorCode::Ok;
              })),
              ErrorCode::Unavailable);
    EXPECT_TRUE(value(doc.get(Source::Cache)).exists());  // the local copy still reads

    Recorder<DocumentSnapshot> late;
    ListenerRegistration lateRegistration = doc.addSnapshotListener(late.callback());
    // The other connection is still online, so this commit reaches the database while db holds its
    // events back.
    ok(other->document(k("sales/s2")).set({{k("total"), I(5)}}));
    ASSERT_TRUE(other->waitForIdle());
    idle();
    EXPECT_EQ(events.count(), 1u);
    EXPECT_EQ(late.count(), 0u);

    ok(db->enableNetwork());
    idle();
    ASSERT_EQ(events.count(), 2u);
    EXPECT_EQ(changesOf(events.last().snapshot), (std::vector<Change>{{Added, k("s2"), npos, 1}}));
    // The listener added while offline gets its first event only now.
    EXPECT_EQ(late.count(), 1u);
    EXPECT_EQ(value(doc.get()).data(), (MapFieldValue{{k("total"), I(1)}}));
}

TEST_F(CloudTest, SnapshotsInSyncFollowEachRoundOfEvents) {
    std::atomic<int> syncs{0};
    ListenerRegistration sync = db->addSnapshotsInSyncListener([&] { ++syncs; });
    idle();
    // Adding the listener gives one call by itself, even with no other listener attached.
    EXPECT_EQ(syncs.load(), 1);
    Recorder<DocumentSnapshot> events;
    ListenerRegistration listener = db->document(k("a/b")).addSnapshotListener(events.callback());
    idle();
    EXPECT_EQ(syncs.load(), 2);
    ok(db->document(k("a/b")).set({{k("x"), I(1)}}));
    ok(db->document(k("c/d")).set({{k("x"), I(1)}}));  // nobody listens: no round
    idle();
    // Only the write to a/b adds a call. The first snapshot of the document listener accounted for
    // the one before it.
    EXPECT_EQ(syncs.load(), 3);
    sync.remove();
    ok(db->document(k("a/b")).set({{k("x"), I(2)}}));
    idle();
    EXPECT_EQ(syncs.load(), 3);
    // The missing document, then x as 1 and as 2: removing the sync listener leaves the document
    // listener working.
    EXPECT_EQ(events.count(), 3u);
}

TEST_F(CloudTest, InjectedErrorFailsTheNextOperationOnThatPathOnly) {
    auto doc = db->document(k("a/b"));
    db->injectError(k("a/b"), ErrorCode::PermissionDenied);
    // A write to a sibling path succeeds and does not use up the error waiting for a/b.
    ok(db->document(k("a/c")).set({{k("x"), I(1)}}));
    const Future<DocumentSnapshot> denied = finished(doc.get());
    EXPECT_EQ(denied.errorCode(), ErrorCode::PermissionDenied);
    EXPECT_EQ(errorCodeName(denied.errorCode()), k("permission-denied"));
    // The same read now succeeds, because the failed one consumed the injected error.
    EXPECT_TRUE(value(doc.get()).isValid());

    // A listener that meets an error reports it once and then stays silent.
    db->injectError(k("a"), ErrorCode::Unavailable, k("went away"));
    Recorder<QuerySnapshot> events;
    ListenerRegistration registration = db->collection(k("a")).addSnapshotListener(events.callback());
    // The error was set on the collection path, so this write to a/b succeeds. A listener still
    // alive would report it as a second event.
    ok(doc.set({{k("x"), I(1)}}));
    idle();
    ASSERT_EQ(events.count(), 1u);
    EXPECT_EQ(events.last().code, ErrorCode::Unavailable);
    EXPECT_EQ(events.last().message, k("went away"));
}

TEST_F(CloudTest, OperationDelayHoldsOperationsInOrder) {
    db->setOperationDelay(std::chrono::milliseconds(150));
    QElapsedTimer timer;
    timer.start();
    auto doc = db->document(k("a/b"));
    const Future<void> write = doc.set({{k("x"), I(1)}});
    const Future<DocumentSnapshot> read = doc.get();
    // The read was started without waiting for the write, yet it must return the written value,
    // which proves that operations run in the order they were issued.
    EXPECT_EQ(value(read).data(), (MapFieldValue{{k("x"), I(1)}}));
    EXPECT_TRUE(write.isComplete());
    // Only a lower bound is checked, so a slow machine cannot fail the test.
    EXPECT_GE(timer.elapsed(), 150);
    db->setOperationDelay(std::chrono::milliseconds(0));
}

TEST_F(CloudTest, CompletionCallbacksRunOnceOnAnSdkThread) {
    std::atomic<int> calls{0};
    std::thread::id thread;
    const Future<void> write = db->document(k("a/b")).set({{k("x"), I(1)}});
    write.onCompletion([&](const Future<void>& done) {
        thread = std::this_thread::get_id();
        EXPECT_EQ(done.errorCode(), ErrorCode::Ok);
        ++calls;
    });
    ok(write);
    write.onCompletion([&](const Future<void>&) { ++calls; });  // already complete: still runs later, elsewhere
    // Both callbacks refer to locals of this test, and completion of the write alone does not show
    // that they have run. This wait comes before their results are read.
    idle();
    EXPECT_EQ(calls.load(), 2);
    EXPECT_NE(thread, std::this_thread::get_id());
}

// Listeners follow commits from the changed documents alone; after every batch
// of mixed writes, each one shows exactly what a fresh read of its query shows.
TEST_F(CloudTest, ListenersFollowMixedWritesLikeAFreshRead) {
    auto items = db->collection(k("items"));
    const std::vector<Query> queries = {
        items,
        items.orderBy(f("n"), Query::Direction::Descending),
        items.where(f("kind"), Operator::Equal, S("a")).orderBy(f("n")),
        items.orderBy(f("n")).limit(5),
        items.where(f("kind"), Operator::Equal, S("b")).orderBy(f("n"), Query::Direction::Descending).limit(3),
        items.where(f("n"), Operator::GreaterThanOrEqual, I(20)).limit(4),
    };
    // Gives d0 to d11 an n of 0, 3 and so on up to 33; even numbers get kind b and odd ones kind
    // a.
    for (int i = 0; i < 12; ++i)
        ok(items.document(QStringLiteral("d%1").arg(i)).set({{k("n"), I(i * 3)}, {k("kind"), S(i % 2 ? "a" : "b")}}));

    // Each recorder sits behind a pointer because it holds a mutex and cannot be moved, and
    // because its callback keeps its address, which must stay the same while the vector grows.
    std::vector<std::unique_ptr<Recorder<QuerySnapshot>>> recorders;
    std::vector<ListenerRegistration> registrations;
    for (const Query& query : queries) {
        recorders.push_back(std::make_unique<Recorder<QuerySnapshot>>());
        registrations.push_back(query.addSnapshotListener(recorders.back()->callback()));
    }
    idle();
    // The list each listener showed first. From here on it advances only by replaying changes, so
    // a wrong index in one round also shows in later ones.
    std::vector<std::vector<QString>> shown;
    std::vector<size_t> counts;
    for (const auto& recorder : recorders) {
        shown.push_back(ids(recorder->last().snapshot));
        counts.push_back(recorder->count());
    }

    // A fixed seed makes each run produce the same writes, so a failing round can be repeated.
    // Unsigned arithmetic wraps at 32 bits, and the shift drops the low bits, which vary least.
    // The first step turns 7 into 3429651764, shifted to 13397077, and next(3) gives 1, so the
    // first round tries two writes.
    std::uint32_t seed = 7;
    auto next = [&](std::uint32_t bound) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % bound;
    };
    for (int round = 0; round < 40; ++round) {
        WriteBatch batch = db->batch();
        const std::uint32_t writes = 1 + next(3);
        QSet<QString> touched;
        for (std::uint32_t w = 0; w < writes; ++w) {
            // Ids run from d0 to d15 but only d0 to d11 exist at first, so a set may create a
            // document and a delete may hit a missing one.
            const QString id = QStringLiteral("d%1").arg(next(16));
            // Keeps each document to one write per batch; a repeated id is skipped, so a batch may
            // hold fewer writes than drawn.
            if (touched.contains(id)) continue;
            touched.insert(id);
            if (next(4) == 0)
                batch.deleteDocument(items.document(id));
            else
                batch.set(items.document(id), {{k("n"), I(next(50))}, {k("kind"), S(next(2) ? "a" : "b")}});
        }
        ok(batch.commit());
        idle();
        for (size_t q = 0; q < queries.size(); ++q) {
            const std::vector<QString> expected = ids(value(queries[q].get()));
            const QuerySnapshot snapshot = recorders[q]->last().snapshot;
            ASSERT_LE(recorders[q]->count(), counts[q] + 1) << "one commit, one snapshot at most";
            // Without a new snapshot, last() still returns the earlier one, and replaying its
            // changes a second time would corrupt the list.
            if (recorders[q]->count() > counts[q]) shown[q] = replay(shown[q], snapshot);
            counts[q] = recorders[q]->count();
            // Two separate checks: the snapshot's own list must equal a fresh read, and so must
            // the list built from changes alone.
            EXPECT_EQ(ids(snapshot), expected) << "query " << q << ", round " << round;
            EXPECT_EQ(shown[q], expected) << "query " << q << ", round " << round;
        }
    }
}
