/*
 * Checks the Firestore client against a cloud that the fixture starts for the test. Tests write
 * through references, batches and transactions, then read the result back as snapshots or wait for
 * a listener to receive it. runTask drives a coroutine to its end and passes on its result or its
 * exception, so failures are checked with try blocks or EXPECT_THROW around it. Listener callbacks
 * come later and are awaited with waitUntil before the collected snapshots are looked at. Several
 * tests also compare the current thread with the application's own.
 */
#include "platform/cloud_client/firestore.h"
#include "tests/support/direct_cloud.h"
#include "tests/support/run_task.h"
#include "tests/support/temp_environment.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <cmath>
#include <coroutine>
#include <limits>
#include <thread>

namespace {

using namespace cloud_client;
using testing_support::runTask;
using testing_support::waitUntil;

// GoogleTest builds a new fixture for each test. The environment is declared first and therefore
// outlives the cloud and the database handle.
class FirestoreClientTest : public ::testing::Test {
protected:
    void SetUp() override { db = runTask(cloud.start()); }

    DocumentSnapshot read(const DocumentReference& document, Source source = Source::Default) {
        return runTask(document.get(source));
    }

    testing_support::TempEnvironment env;
    // The client's behaviour is the subject here, not the project's access rules.
    testing_support::DirectCloud cloud{QString(), testing_support::DirectCloud::Rights::service};
    Firestore db;
};

QThread* appThread() { return QCoreApplication::instance()->thread(); }

TEST_F(FirestoreClientTest, DocumentRoundTripKeepsEveryValueKind) {
    const rt::DateTime sold = rt::DateTime::fromUtcFields(2024, 3, 5, 10, 20, 30, 123456);
    const rt::Timestamp stamp{1'700'000'000, 987'654'321};
    // The length is passed because the first byte is zero, where a plain C string would end and
    // leave the array empty.
    const QByteArray bytes("\x00\x01\xfe\xff", 4);
    // The values are picked so that a lossy conversion shows. The big integer is 2^53 + 1, which a
    // double would round to 9007199254740992; the nanoseconds 987654321 would end in 000 if cut to
    // microseconds; 5 and 5.0 differ only in kind.
    const rt::Map record{
        {"count", 5},
        {"price", 5.0},
        {"ratio", -0.25},
        {"big", static_cast<long long>(9'007'199'254'740'993LL)},
        {"name", "Kofi \u00e9\u20ac"},
        {"active", true},
        {"note", nullptr},
        {"stamp", stamp},
        {"soldAt", sold},
        {"logo", bytes},
        {"lines", rt::List{1, 2.5, "x", rt::Map{{"ok", true}}, rt::Map{{"at", sold}}}},
        {"address", rt::Map{{"city", "Accra"}, {"geo", rt::Map{{"zone", 3}}}}},
    };
    DocumentReference document = db.collection("businesses").document("b1");
    runTask(document.set(record));

    DocumentSnapshot snapshot = read(document);
    ASSERT_TRUE(snapshot.exists());
    EXPECT_EQ(snapshot.id(), "b1");
    EXPECT_EQ(snapshot.path(), "businesses/b1");
    const rt::Map& data = snapshot.data();
    EXPECT_TRUE(data["count"].isInt());
    EXPECT_EQ(data["count"].asInt(), 5);
    EXPECT_TRUE(data["price"].isDouble());
    EXPECT_EQ(data["price"].asDouble(), 5.0);
    EXPECT_EQ(data["ratio"], rt::Value(-0.25));
    EXPECT_EQ(data["big"].asInt(), 9'007'199'254'740'993LL);
    EXPECT_EQ(data["name"], rt::Value("Kofi \u00e9\u20ac"));
    EXPECT_EQ(data["active"], rt::Value(true));
    // find returns null for an absent field, so this proves that the stored null kept its key
    // before its value is looked at.
    ASSERT_NE(data.find("note"), nullptr);
    EXPECT_TRUE(data["note"].isNull());
    // A cloud timestamp keeps its nanoseconds; a date-time keeps its microseconds.
    EXPECT_EQ(data["stamp"], rt::Value(stamp));
    ASSERT_TRUE(data["soldAt"].isTimestamp());
    EXPECT_EQ(data["soldAt"].asTimestamp(), rt::Timestamp::fromDateTime(sold));
    EXPECT_EQ(data["soldAt"].asTimestamp().toDateTime(), sold.toUtc());
    EXPECT_EQ(data["logo"], rt::Value(bytes));
    const rt::List& lines = data["lines"].asList();
    ASSERT_EQ(lines.size(), 5);
    EXPECT_TRUE(lines[0].isInt());
    EXPECT_TRUE(lines[1].isDouble());
    EXPECT_EQ(lines[3], rt::Value(rt::Map{{"ok", true}}));
    EXPECT_EQ(lines[4].asMap()["at"], rt::Value(rt::Timestamp::fromDateTime(sold)));
    // A dotted path goes down through the maps: address, geo, zone gives 3. An absent last step
    // gives an empty value, and a path that tries to go below the text "Accra" gives null instead
    // of throwing.
    EXPECT_EQ(snapshot.get("address.geo.zone"), rt::Value(3));
    EXPECT_EQ(snapshot.get("address.missing"), rt::Value());
    EXPECT_EQ(snapshot.find("address.city.deeper"), nullptr);

    // Data the cloud can never store fails as the cloud's invalid argument.
    try {
        runTask(document.set(rt::Map{{"nested", rt::List{rt::List{1}}}}));
        ADD_FAILURE() << "a nested list was stored";
    } catch (const rt::CloudException& error) {
        EXPECT_EQ(error.code(), "invalid-argument");
    }

    DocumentSnapshot missing = read(db.document("businesses/none"));
    EXPECT_FALSE(missing.exists());
    EXPECT_TRUE(missing.data().isEmpty());
    EXPECT_EQ(missing.id(), "none");
}

TEST_F(FirestoreClientTest, NonFiniteDoublesSurvive) {
    DocumentReference document = db.document("numbers/n");
    runTask(document.set(rt::Map{{"nan", std::nan("")},
                                 {"inf", std::numeric_limits<double>::infinity()},
                                 {"ninf", -std::numeric_limits<double>::infinity()}}));
    const rt::Map data = read(document).data();
    EXPECT_TRUE(std::isnan(data["nan"].asDouble()));
    EXPECT_EQ(data["inf"].asDouble(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(data["ninf"].asDouble(), -std::numeric_limits<double>::infinity());
}

TEST_F(FirestoreClientTest, SetReplacesMergesAndUpdates) {
    DocumentReference document = db.document("businesses/b1");
    const rt::Map original{{"name", "Shop"}, {"stock", 4}, {"address", rt::Map{{"city", "Accra"}, {"zip", "1"}}}};

    // The write is kept as a function and not as a task, because a QCoro task starts as soon as it
    // is created. This way it begins only after the loop has put the original document back.
    struct Case {
        const char* name;
        std::function<QCoro::Task<>()> write;
        rt::Map expected;
    };
    // Expected maps follow from the original document. Updating address.zip leaves city alone,
    // since the dot leads into the map, whereas fromSegments({"a.b"}) is a single segment and adds
    // a top-level field with that name. A set with only a name drops stock and address; with
    // mergeAll it would keep them.
    const std::vector<Case> cases{
        {"replace drops fields the new data lacks",
         [&] { return document.set(rt::Map{{"name", "New"}}); },
         rt::Map{{"name", "New"}}},
        {"merge keeps the other fields and merges nested maps",
         [&] { return document.set(rt::Map{{"name", "New"}, {"address", rt::Map{{"city", "Kumasi"}}}}, SetOptions::mergeAll()); },
         rt::Map{{"name", "New"}, {"stock", 4}, {"address", rt::Map{{"city", "Kumasi"}, {"zip", "1"}}}}},
        {"merge fields writes only the listed paths",
         [&] {
             // name is in the data but not in the list, so "Shop" stays. The listed path is
             // address.city and not address, so zip survives beside the new city.
             return document.set(rt::Map{{"name", "Ignored"}, {"stock", 9}, {"address", rt::Map{{"city", "Tamale"}}}},
                                 SetOptions::mergeOnly({"stock", "address.city"}));
         },
         rt::Map{{"name", "Shop"}, {"stock", 9}, {"address", rt::Map{{"city", "Tamale"}, {"zip", "1"}}}}},
        {"update changes named fields, dotted paths reach into maps",
         [&] { return document.update({{"stock", 7}, {"address.zip", "2"}}); },
         rt::Map{{"name", "Shop"}, {"stock", 7}, {"address", rt::Map{{"city", "Accra"}, {"zip", "2"}}}}},
        {"a segment path keeps a dot inside a field name",
         [&] { return document.update({{FieldPath::fromSegments({"a.b"}), 1}}); },
         rt::Map{{"a.b", 1}, {"name", "Shop"}, {"stock", 4}, {"address", rt::Map{{"city", "Accra"}, {"zip", "1"}}}}},
        {"field deletion in an update and in a merge",
         [&] {
             return document.set(WriteData{{"stock", FieldValue::deleteField()},
                                           {"address", WriteData{{"zip", FieldValue::deleteField()}}}},
                                 SetOptions::mergeAll());
         },
         rt::Map{{"name", "Shop"}, {"address", rt::Map{{"city", "Accra"}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A set without options replaces the whole document, which clears what the case before
        // left behind, such as the field a.b; the cases therefore do not depend on their order.
        runTask(document.set(original));
        runTask(c.write());
        rt::Map actual = read(document).data();
        // The cloud keeps map keys in its own order; compare by key.
        EXPECT_EQ(actual.size(), c.expected.size());
        // Looking up the expected fields would miss one that should have gone, for instance a
        // stock that was not deleted; the size checks on the document and on nested maps catch
        // those. The comparison goes one map level deep, which is enough for address.
        for (const auto& [key, value] : c.expected) {
            if (value.isMap()) {
                for (const auto& [inner, innerValue] : value.asMap())
                    EXPECT_EQ(actual[key].asMap()[inner], innerValue) << key.toStdString() << "." << inner.toStdString();
                EXPECT_EQ(actual[key].asMap().size(), value.asMap().size()) << key.toStdString();
            } else {
                EXPECT_EQ(actual[key], value) << key.toStdString();
            }
        }
    }

    // An update needs the document.
    try {
        runTask(db.document("businesses/missing").update({{"stock", 1}}));
        FAIL() << "an update of a missing document succeeded";
    } catch (const rt::CloudException& error) {
        EXPECT_EQ(error.code(), "not-found");
    }
}

TEST_F(FirestoreClientTest, WriteInstructionsTakeEffectAtTheCloud) {
    DocumentReference document = db.document("counters/c");
    runTask(document.set(rt::Map{{"n", 1}, {"d", 1.5}, {"tags", rt::List{"a", "b"}}}));
    // Traced from the stored values: n is 1 + 2 = 3, d is 1.5 + 0.5 = 2.0, and the union adds only
    // "c" because "b" is already there. The separate update then takes the tags from a, b, c to b,
    // c.
    WriteData change{{"n", FieldValue::increment(2)},
                     {"d", FieldValue::increment(0.5)},
                     {"tags", FieldValue::arrayUnion(rt::List{"b", "c"})},
                     {"at", FieldValue::serverTimestamp()},
                     {"owner", FieldValue::reference("users/u1")}};
    runTask(document.set(change, SetOptions::mergeAll()));
    runTask(document.update({{"tags", FieldValue::arrayRemove(rt::List{"a"})}}));

    const rt::Map data = read(document).data();
    EXPECT_EQ(data["n"], rt::Value(3));
    EXPECT_EQ(data["d"], rt::Value(2.0));
    EXPECT_EQ(data["tags"], rt::Value(rt::List{"b", "c"}));
    ASSERT_TRUE(data["at"].isTimestamp());
    EXPECT_GT(data["at"].asTimestamp().seconds, 1'600'000'000);
    EXPECT_EQ(data["owner"], rt::Value("users/u1"));  // a stored reference reads as its path
}

TEST_F(FirestoreClientTest, QueriesFilterOrderAndPageWithStartAfter) {
    CollectionReference sales = db.collection("businesses/b1/sales");
    // Sales s1 to s7 get totals 10 to 70. The odd ones belong to ama and the even ones to kofi,
    // and s3 and s6 are tagged card. Nothing is stored until commit, which writes all seven
    // together.
    WriteBatch batch = db.batch();
    for (int i = 1; i <= 7; ++i) {
        batch.set(sales.document(QStringLiteral("s%1").arg(i)),
                  rt::Map{{"timestamp", rt::Timestamp{1'700'000'000 + i, 0}},
                          {"total", i * 10},
                          {"cashier", i % 2 ? "ama" : "kofi"},
                          {"tags", rt::List{i % 3 == 0 ? "card" : "cash"}}});
    }
    runTask(batch.commit());

    auto ids = [](const QuerySnapshot& snapshot) {
        QStringList out;
        for (const DocumentSnapshot& document : snapshot.documents()) out << document.id();
        return out;
    };

    // Newest first, a page of 3, then the next page after the page's last document.
    Query newest = sales.orderBy("timestamp", true);
    // limit and startAfterDocument return new queries and leave newest as it was, so the same base
    // serves all three pages. Seven sales in pages of 3 give 3, 3 and 1.
    QuerySnapshot first = runTask(newest.limit(3).get());
    EXPECT_EQ(ids(first), (QStringList{"s7", "s6", "s5"}));
    QuerySnapshot second = runTask(newest.startAfterDocument(first.documents().back()).limit(3).get());
    EXPECT_EQ(ids(second), (QStringList{"s4", "s3", "s2"}));
    QuerySnapshot last = runTask(newest.startAfterDocument(second.documents().back()).limit(3).get());
    EXPECT_EQ(ids(last), (QStringList{"s1"}));

    struct Case {
        const char* name;
        Query query;
        QStringList expected;
    };
    // The cursor cases use the first page above: s7, s6, s5. documents()[2] is s5 with total 50,
    // and as no order is given, the one implied by the filter on total decides, so s6 and s7
    // follow. startAt includes its value and endBefore leaves it out, so 20 to 50 gives s2, s3,
    // s4. The date-time counts microseconds and equals second 1700000006, so only s7 is later.
    // limitToLast keeps the last two but still returns them ascending.
    const std::vector<Case> cases{
        {"equality", sales.where("cashier", Operator::Equal, "kofi").orderBy("total"), {"s2", "s4", "s6"}},
        {"range on a timestamp",
         sales.where("timestamp", Operator::GreaterThanOrEqual, rt::Timestamp{1'700'000'005, 0})
             .where("timestamp", Operator::LessThan, rt::Timestamp{1'700'000'007, 0})
             .orderBy("timestamp"),
         {"s5", "s6"}},
        {"a date-time compares as a timestamp",
         sales.where("timestamp", Operator::GreaterThan, rt::DateTime::utc(1'700'000'006'000'000LL)), {"s7"}},
        {"in", sales.where("total", Operator::In, rt::List{10, 30, 99}).orderBy("total"), {"s1", "s3"}},
        {"not-in", sales.where("total", Operator::NotIn, rt::List{10, 20, 30, 40, 50}).orderBy("total"), {"s6", "s7"}},
        {"array-contains", sales.where("tags", Operator::ArrayContains, "card").orderBy("total"), {"s3", "s6"}},
        {"document id range",
         sales.where(FieldPath::documentId(), Operator::GreaterThanOrEqual, "s3")
             .where(FieldPath::documentId(), Operator::LessThanOrEqual, "s5")
             .orderBy(FieldPath::documentId()),
         {"s3", "s4", "s5"}},
        {"or filter",
         sales.where(Filter::anyOf({Filter::field("total", Operator::Equal, 10), Filter::field("total", Operator::Equal, 70)}))
             .orderBy("total"),
         {"s1", "s7"}},
        {"limitToLast", sales.orderBy("total").limitToLast(2), {"s6", "s7"}},
        {"start at and end before by value", sales.orderBy("total").startAt({20}).endBefore({50}), {"s2", "s3", "s4"}},
        {"start after a document with an inequality filter",
         sales.where("total", Operator::GreaterThan, 20).startAfterDocument(first.documents()[2]), {"s6", "s7"}},
        {"start after a document of a descending order with an inequality on another field",
         // cashier descending, then total and id descending: kofi s6 s4 s2, ama s5 s3 s1
         sales.where("total", Operator::LessThan, 70).orderBy("cashier", true).startAfterDocument(first.documents()[1]),
         {"s4", "s2", "s5", "s3", "s1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ids(runTask(c.query.get())), c.expected);
    }

    EXPECT_EQ(runTask(sales.where("cashier", Operator::Equal, "ama").count()), 4);
    // These throw while the query is being built: no task is run. An order added after a cursor is
    // refused, since the cursor's values belong to the order it was made with.
    EXPECT_THROW(sales.where("total", Operator::In, rt::List{}), rt::StateError);
    EXPECT_THROW(sales.where("total", Operator::Equal, FieldValue::serverTimestamp()), rt::StateError);
    EXPECT_THROW(newest.startAfterDocument(first.documents().back()).orderBy("total"), rt::StateError);
}

// An answer large enough to be wrapped on a worker (a shop's catalogue)
// comes whole and in order, back on the app's thread; a copy shares it and
// keeps it when the first holder lets go.
TEST_F(FirestoreClientTest, ALargeAnswerComesWholeOnTheAppThread) {
    // Must stay a multiple of 400, because the inner loop adds a full batch: with 1000 the last
    // batch would still run up to p1199 and the size check would fail.
    constexpr int kDocuments = 1200;
    CollectionReference products = db.collection("businesses/b1/products");
    for (int first = 0; first < kDocuments; first += 400) {
        WriteBatch batch = db.batch();
        for (int i = first; i < first + 400; ++i)
            batch.set(products.document(QStringLiteral("p%1").arg(i, 4, 10, QLatin1Char('0'))),
                      rt::Map{{"name", QStringLiteral("Product %1").arg(i)}, {"rank", i}});
        runTask(batch.commit());
    }

    QThread* resumedOn = nullptr;
    // The lambda is a coroutine with captures, so its closure must live until it ends; it does,
    // because runTask finishes inside the same full expression. The thread is noted right after
    // co_await, where the caller's own code goes on.
    QuerySnapshot answer = runTask([&]() -> QCoro::Task<QuerySnapshot> {
        QuerySnapshot read = co_await products.orderBy("rank").get();
        resumedOn = QThread::currentThread();
        co_return read;
    }());
    EXPECT_EQ(resumedOn, appThread());
    QuerySnapshot kept = answer;
    answer = QuerySnapshot();
    EXPECT_TRUE(answer.isEmpty());
    ASSERT_EQ(kept.size(), kDocuments);
    ASSERT_EQ(kept.changes().size(), std::size_t(kDocuments));
    // Steps of 397 sample the documents 0, 397, 794 and 1191, from the start of the answer to near
    // its end.
    for (int i = 0; i < kDocuments; i += 397) {
        SCOPED_TRACE(i);
        const DocumentSnapshot& document = kept.documents()[std::size_t(i)];
        EXPECT_EQ(document.id(), QStringLiteral("p%1").arg(i, 4, 10, QLatin1Char('0')));
        EXPECT_EQ(document.data().value("name").asText(), QStringLiteral("Product %1").arg(i));
        EXPECT_EQ(document.reference().path(), "businesses/b1/products/" + document.id());
        const DocumentChange& change = kept.changes()[std::size_t(i)];
        EXPECT_EQ(change.type(), DocumentChangeType::Added);
        EXPECT_EQ(change.newIndex(), i);
        EXPECT_EQ(change.document().id(), document.id());
    }
}

TEST_F(FirestoreClientTest, LiveQueryReportsChangesOnTheAppThread) {
    CollectionReference products = db.collection("businesses/b1/products");
    runTask(products.document("p1").set(rt::Map{{"name", "Rice"}, {"rank", 1}}));

    std::vector<QuerySnapshot> snapshots;
    std::vector<QThread*> threads;
    Subscription subscription = products.orderBy("rank").listen([&](const QuerySnapshot& snapshot) {
        threads.push_back(QThread::currentThread());
        snapshots.push_back(snapshot);
    });
    ASSERT_TRUE(waitUntil([&] { return snapshots.size() == 1; }));
    ASSERT_EQ(snapshots[0].changes().size(), 1u);
    EXPECT_EQ(snapshots[0].changes()[0].type(), DocumentChangeType::Added);
    EXPECT_FALSE(snapshots[0].metadata().hasPendingWrites);

    // Another terminal of the same cloud adds a product.
    testing_support::DirectCloud other{QString(), testing_support::DirectCloud::Rights::service};
    Firestore otherDb = runTask(other.start());
    runTask(otherDb.document("businesses/b1/products/p2").set(rt::Map{{"name", "Oil"}, {"rank", 2}}));
    ASSERT_TRUE(waitUntil([&] { return snapshots.size() == 2; }));
    ASSERT_EQ(snapshots[1].changes().size(), 1u);
    // p2 has rank 2 and sorts after p1, so it enters at index 1; -1 stands for having had no place
    // before. The reference is used before the next write, since a later push_back may move the
    // stored snapshots.
    const DocumentChange& added = snapshots[1].changes()[0];
    EXPECT_EQ(added.type(), DocumentChangeType::Added);
    EXPECT_EQ(added.document().id(), "p2");
    EXPECT_EQ(added.oldIndex(), -1);
    EXPECT_EQ(added.newIndex(), 1);
    EXPECT_EQ(snapshots[1].size(), 2);

    runTask(products.document("p1").deleteDocument());
    ASSERT_TRUE(waitUntil([&] { return snapshots.size() == 3; }));
    ASSERT_EQ(snapshots[2].changes().size(), 1u);
    const DocumentChange& removed = snapshots[2].changes()[0];
    EXPECT_EQ(removed.type(), DocumentChangeType::Removed);
    EXPECT_EQ(removed.document().id(), "p1");
    EXPECT_EQ(removed.oldIndex(), 0);
    EXPECT_EQ(removed.newIndex(), -1);

    for (QThread* thread : threads) EXPECT_EQ(thread, appThread());

    // After the subscription ends nothing more arrives, not even an event on its way.
    subscription.cancel();
    EXPECT_FALSE(subscription.isActive());
    // This write would match the query. Both SDKs are then left to go idle and the event loop is
    // turned, so that a late event would have had its chance to arrive before the count is
    // checked.
    runTask(products.document("p3").set(rt::Map{{"rank", 3}}));
    ASSERT_TRUE(other.sdkFirestore()->waitForIdle());
    ASSERT_TRUE(cloud.sdkFirestore()->waitForIdle());
    QCoreApplication::processEvents();
    EXPECT_EQ(snapshots.size(), 3u);
}

TEST_F(FirestoreClientTest, LiveDocumentFollowsWritesAndARefusedListenEnds) {
    DocumentReference document = db.document("businesses/b1");
    std::vector<DocumentSnapshot> snapshots;
    std::optional<rt::CloudException> failure;
    QThread* errorThread = nullptr;
    Subscription subscription = document.listen(
        [&](const DocumentSnapshot& snapshot) { snapshots.push_back(snapshot); },
        [&](const rt::CloudException& error) {
            // Set by this listen's error callback alone, so a null value at the end shows that the
            // refusal of the other listen did not reach it.
            errorThread = QThread::currentThread();
            failure = error;
        },
        ListenOptions{true});
    ASSERT_TRUE(waitUntil([&] { return !snapshots.empty(); }));
    EXPECT_FALSE(snapshots[0].exists());

    runTask(document.set(rt::Map{{"name", "Shop"}}));
    ASSERT_TRUE(waitUntil([&] { return snapshots.size() >= 2 && snapshots.back().exists(); }));
    EXPECT_EQ(snapshots.back().get("name"), rt::Value("Shop"));

    // A listen from the local cache is refused by the host.
    std::optional<rt::CloudException> refused;
    // The refusal arrives through the error callback and not as an exception from listen, and it
    // ends this subscription while the other stays active.
    Subscription fromCache = document.listen([](const DocumentSnapshot&) {},
                                             [&](const rt::CloudException& error) { refused = error; },
                                             ListenOptions{false, ListenSource::Cache});
    ASSERT_TRUE(waitUntil([&] { return refused.has_value(); }));
    EXPECT_FALSE(fromCache.isActive());
    EXPECT_EQ(errorThread, nullptr);
    EXPECT_TRUE(subscription.isActive());
}

TEST_F(FirestoreClientTest, BatchCommitsAllOrNothing) {
    DocumentReference a = db.document("stock/a");
    DocumentReference b = db.document("stock/b");
    runTask(a.set(rt::Map{{"qty", 1}}));

    WriteBatch failing = db.batch();
    // The update of the missing document stands between two valid writes, so the checks below show
    // that neither the one before it nor the one after it took effect.
    failing.set(b, rt::Map{{"qty", 2}}).update(db.document("stock/missing"), {{"qty", 3}}).deleteDocument(a);
    try {
        runTask(failing.commit());
        FAIL() << "a batch with an update of a missing document committed";
    } catch (const rt::CloudException& error) {
        EXPECT_EQ(error.code(), "not-found");
    }
    EXPECT_FALSE(read(b).exists());
    EXPECT_TRUE(read(a).exists());

    WriteBatch batch = db.batch();
    batch.set(b, rt::Map{{"qty", 2}}).update(a, {{"qty", FieldValue::increment(4)}});
    runTask(batch.commit());
    EXPECT_EQ(read(a).get("qty"), rt::Value(5));
    EXPECT_EQ(read(b).get("qty"), rt::Value(2));
    // A batch can be committed once. Sent again, the increment would be added twice and make qty
    // 9.
    EXPECT_THROW(runTask(batch.commit()), rt::StateError);
}

TEST_F(FirestoreClientTest, TransactionRetriesAfterAConflictingWrite) {
    DocumentReference core = db.document("businesses/b1");
    runTask(core.set(rt::Map{{"_revision", 1}}));

    int attempts = 0;
    std::vector<QThread*> threads;
    const qint64 revision = runTask(db.runTransaction([&](Transaction& transaction) -> QCoro::Task<qint64> {
        // Counted at the start because a retry runs the function again from the top: changes to
        // captured variables add up, while snapshot and next are fresh. The first attempt reads 1
        // and would write 2, but revision 10 comes in between; the second reads 10 and returns 11.
        ++attempts;
        threads.push_back(QThread::currentThread());
        DocumentSnapshot snapshot = co_await transaction.get(core);
        threads.push_back(QThread::currentThread());
        const qint64 next = snapshot.get("_revision").asInt() + 1;
        if (attempts == 1) {
            // Another writer changes what this attempt read.
            const rt::Map conflicting{{"_revision", 10}};
            // Goes through the reference and not through the transaction, so it is stored at once,
            // as another client's write would be.
            co_await core.set(conflicting);
        }
        // Not awaited: the write is only noted here and takes effect after the function has
        // returned, if what it read has not changed.
        transaction.set(core, WriteData{{"_revision", next}, {"_clientUpdatedAt", FieldValue::serverTimestamp()}},
                        SetOptions::mergeAll());
        co_return next;
    }));
    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(revision, 11);
    EXPECT_EQ(read(core).get("_revision"), rt::Value(11));
    EXPECT_TRUE(read(core).get("_clientUpdatedAt").isTimestamp());
    for (QThread* thread : threads) EXPECT_EQ(thread, appThread());
}

TEST_F(FirestoreClientTest, TransactionFailuresReachTheCaller) {
    DocumentReference core = db.document("businesses/b1");
    runTask(core.set(rt::Map{{"_revision", 1}}));

    // The function's own exception ends it without writing.
    EXPECT_THROW(runTask(db.runTransaction([&](Transaction& transaction) -> QCoro::Task<> {
                     co_await transaction.get(core);
                     // Noted before the exception, yet the revision is still 1 afterwards: when
                     // the function throws, the writes it has noted are dropped.
                     transaction.set(core, rt::Map{{"_revision", 2}});
                     throw rt::StateError(QStringLiteral("Business b1 changed in the cloud after it was loaded."));
                 })),
                 rt::StateError);
    EXPECT_EQ(read(core).get("_revision"), rt::Value(1));

    // Every attempt conflicts: "aborted" once the attempts are used up.
    int attempts = 0;
    try {
        runTask(db.runTransaction(
            [&](Transaction& transaction) -> QCoro::Task<> {
                ++attempts;
                co_await transaction.get(core);
                // The value differs in each attempt, 101 and then 102, so what the attempt has
                // read is outdated both times. The final 102 is the outside write of the last
                // attempt; the transaction's own 0 is not stored.
                const rt::Map conflicting{{"_revision", 100 + attempts}};
                co_await core.set(conflicting);
                transaction.set(core, rt::Map{{"_revision", 0}});
            },
            TransactionOptions{std::chrono::seconds(30), 2}));
        FAIL() << "a transaction that always conflicts committed";
    } catch (const rt::CloudException& error) {
        EXPECT_EQ(error.code(), "aborted");
    }
    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(read(core).get("_revision"), rt::Value(102));

    // Reads come before writes.
    EXPECT_THROW(runTask(db.runTransaction([&](Transaction& transaction) -> QCoro::Task<> {
                     // The read after a write is refused even though it names the same document;
                     // the StateError leaves the function and reaches the caller.
                     transaction.deleteDocument(core);
                     co_await transaction.get(core);
                 })),
                 rt::StateError);
}

// Holds a coroutine until the test opens it.
struct Gate {
    // Stays true once set, so a wait after release goes straight on.
    bool open = false;
    // Room for one suspended coroutine; a second one waiting at the same time would overwrite the
    // first, which would then not be resumed.
    std::coroutine_handle<> waiter;

    struct Awaiter {
        Gate* gate;
        bool await_ready() const noexcept { return gate->open; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { gate->waiter = handle; }
        void await_resume() const noexcept {}
    };
    // An awaiter of its own: QCoro copies awaited lvalues.
    Awaiter wait() { return Awaiter{this}; }
    // Takes the handle out before resuming, so that it cannot be resumed twice. The coroutine goes
    // on inside this call, on the calling thread, until it suspends or ends. There is no lock, so
    // wait and release belong on one thread.
    void release() {
        open = true;
        if (auto handle = std::exchange(waiter, {})) handle.resume();
    }
};

TEST_F(FirestoreClientTest, TransactionAttemptSlowerThanItsTimeOutFails) {
    DocumentReference core = db.document("businesses/b1");
    // The gate and the flag stand outside the try block because the suspended attempt still refers
    // to them after runTransaction has failed.
    Gate gate;
    bool finished = false;
    try {
        // Nothing opens the gate during this call, so an attempt cannot finish within its 20 ms,
        // and the time-out has to end the call without the function having returned.
        runTask(db.runTransaction(
            [&](Transaction& transaction) -> QCoro::Task<> {
                co_await gate.wait();  // work that outlasts the attempt's time-out
                transaction.set(core, rt::Map{{"late", true}});
                finished = true;
            },
            TransactionOptions{std::chrono::milliseconds(20), 5}));
        FAIL() << "a transaction past its time-out committed";
    } catch (const rt::CloudException& error) {
        EXPECT_EQ(error.code(), "deadline-exceeded");
    }
    // The late attempt ends quietly and writes nothing.
    gate.release();
    // Already true here, since release runs the rest of the attempt before it returns. The late
    // set call does not throw either, or the flag would stay false.
    EXPECT_TRUE(finished);
    ASSERT_TRUE(cloud.sdkFirestore()->waitForIdle());
    EXPECT_FALSE(read(core).exists());
}

TEST_F(FirestoreClientTest, OfflineFailsWithUnavailable) {
    DocumentReference document = db.document("businesses/b1");
    runTask(document.set(rt::Map{{"name", "Shop"}}));
    runTask(db.disableNetwork());

    // The reads return a snapshot, so they are wrapped in a coroutine that awaits and drops it.
    // The closures live in the list and therefore outlast the coroutines they start.
    const std::vector<std::pair<const char*, std::function<QCoro::Task<>()>>> operations{
        {"read from the server", [&]() -> QCoro::Task<> { co_await document.get(Source::Server); }},
        {"set", [&] { return document.set(rt::Map{{"name", "Other"}}); }},
        {"query", [&]() -> QCoro::Task<> { co_await db.collection("businesses").get(); }},
        {"batch", [&] { return db.batch().deleteDocument(document).commit(); }},
    };
    for (const auto& [name, operation] : operations) {
        SCOPED_TRACE(name);
        try {
            runTask(operation());
            ADD_FAILURE() << "succeeded while offline";
        } catch (const rt::CloudException& error) {
            EXPECT_EQ(error.code(), "unavailable");
            EXPECT_EQ(QThread::currentThread(), appThread());
        }
    }

    runTask(db.enableNetwork());
    // Still "Shop" after reconnecting: the set to "Other" and the delete that failed offline were
    // not kept back and sent later.
    EXPECT_EQ(read(document, Source::Server).get("name"), rt::Value("Shop"));
}

TEST_F(FirestoreClientTest, ReferencesCheckTheirPaths) {
    // Segments alternate between collection and document, so a collection path has an odd number
    // of them and a document path an even number. An empty segment is refused and not skipped, or
    // "businesses//b1" would pass as two. A collection group takes a bare collection id, so a
    // slash is refused.
    EXPECT_THROW(db.collection("businesses/b1"), rt::FormatException);
    EXPECT_THROW(db.document("businesses"), rt::FormatException);
    EXPECT_THROW(db.document("businesses//b1"), rt::FormatException);
    EXPECT_THROW(db.collectionGroup("a/b"), rt::FormatException);

    DocumentReference sale = db.collection("businesses").document("b1").collection("sales").document("s1");
    EXPECT_EQ(sale.path(), "businesses/b1/sales/s1");
    EXPECT_EQ(sale.parent().path(), "businesses/b1/sales");
    EXPECT_EQ(sale.parent().parent()->path(), "businesses/b1");
    EXPECT_FALSE(db.collection("businesses").parent().has_value());
    EXPECT_EQ(sale.firestore(), db);

    rt::SeededRandom random(7);
    DocumentReference created = runTask(db.collection("jobs").add(rt::Map{{"state", "new"}}, random));
    EXPECT_EQ(created.id().size(), 20);
    EXPECT_EQ(read(created).get("state"), rt::Value("new"));
}

}  // namespace
