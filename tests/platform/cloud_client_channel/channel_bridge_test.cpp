// The app's document database client over its channel delegate, through a
// real engine messenger to the host's document-database bridge and the cloud
// SDK stand-in: the behaviours the app relies on, as over the direct delegate.

#include "host/firestore_bridge/cloud_firestore_plugin.h"
#include "platform/cloud_client/channels/firestore_channel_delegate.h"
#include "platform/cloud_client/firestore.h"
#include "platform/cloud_sdk/app.h"
#include "platform/cloud_sdk/firestore.h"
#include "platform/engine/engine.h"
#include "tests/support/run_task.h"
#include "tests/support/temp_environment.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <QUuid>

#include <cmath>
#include <coroutine>
#include <limits>

namespace {

using namespace cloud_client;
using testing_support::runTask;
using testing_support::waitUntil;

// The random UUID at the end makes each call's result differ, so the projects and apps of separate
// tests share neither documents nor an SDK instance looked up by name.
QString uniqueName(const char* prefix) {
    return QLatin1String(prefix) + QLatin1Char('-') + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Only the project id varies between calls. The fixture's app and the one made by otherTerminal()
// pass the same id, which is what lets both work on the same cloud data.
cloud_sdk::AppOptions sdkOptions(const QString& projectId) {
    cloud_sdk::AppOptions options;
    options.apiKey = QStringLiteral("test-api-key");
    options.appId = QStringLiteral("1:304857216093:web:1");
    options.messagingSenderId = QStringLiteral("304857216093");
    options.projectId = projectId;
    return options;
}

// A QObject's thread() is the thread it belongs to, here that of the application object; tests
// compare it with the thread a callback ran on.
QThread* appThread() { return QCoreApplication::instance()->thread(); }

// Puts a client and a host at the two ends of one pipe, with the SDK app behind the host. Members
// are built in the order they are declared and destroyed in reverse, so the pipe has to stand
// before the registrar and the delegate that take its ends, and the client after the delegate it
// is given.
class ChannelBridgeTest : public ::testing::Test {
protected:
    // The order matters: sdk() looks the app up by name, so the app is created first, and the
    // plugin is registered on the host's end before a test sends its first request.
    void SetUp() override {
        // A failed assertion here leaves SetUp at once, and the test framework then skips the
        // test's body but still runs TearDown.
        ASSERT_NE(cloud_sdk::App::create(sdkOptions(projectId), appName), nullptr);
        // The channels are the subject here, not the project's access rules.
        sdk()->grantServiceRights();
        firestore_bridge::cloudFirestorePluginCApiRegisterWithRegistrar(registrar);
        // The client gets the name the SDK app was created under. Requests carry that name, and it
        // is how the host side finds the project of this test.
        db = client.instance(appName);
    }

    void TearDown() override {
        // runTask rethrows what the task failed with. Catching it here turns a failed shutdown
        // into a failure that names the step, next to whatever the test itself reported.
        try {
            runTask(db.terminate());
        } catch (const std::exception& error) {
            ADD_FAILURE() << "terminate: " << error.what();
        }
    }

    // Runs the read to its end before returning. A read that fails throws out of runTask, so
    // callers need no check for an error, just for a document that does not exist.
    DocumentSnapshot read(const DocumentReference& document, Source source = Source::Default) {
        return runTask(document.get(source));
    }

    // Another terminal of the same cloud project, straight on the SDK.
    std::shared_ptr<cloud_sdk::Firestore> otherTerminal() {
        // A fresh name gives an app and a database instance apart from the fixture's, while the
        // shared project id keeps them on the same documents.
        const QString name = uniqueName("other-terminal");
        // When no app can be made the result is a null pointer, so a test asserts on it before its
        // first use.
        cloud_sdk::App* app = cloud_sdk::App::createService(sdkOptions(projectId), name);
        return app ? cloud_sdk::Firestore::getInstance(app) : nullptr;
    }

    // Goes round the channels to the instance behind the bridge. Tests use it to write values the
    // client has no form for, to inject errors and to wait until the SDK has no work left.
    std::shared_ptr<cloud_sdk::Firestore> sdk() {
        return cloud_sdk::Firestore::getInstance(cloud_sdk::App::getInstance(appName));
    }

    testing_support::TempEnvironment environment;
    // The framework builds a new fixture object for each test, so both names are new each time as
    // well.
    const QString projectId = uniqueName("channel-project");
    const QString appName = uniqueName("channel-app");
    engine::MessengerPipe pipe;
    engine::PluginRegistrar registrar{QStringLiteral("CloudFirestorePluginCApi"), pipe.hostEnd(), nullptr};
    std::shared_ptr<FirestoreChannelDelegate> delegate = std::make_shared<FirestoreChannelDelegate>(pipe.appEnd());
    FirestoreClient client{delegate};
    // Empty until SetUp assigns it, because the instance can be asked for only once the app and
    // the plugin are in place.
    Firestore db;
};

// Writes one record holding the kinds of value side by side, reads it back through both directions
// of the channel and compares kind as well as content, since a number can keep its value and still
// change its type.
TEST_F(ChannelBridgeTest, DocumentRoundTripKeepsEveryValueKind) {
    const rt::DateTime sold = rt::DateTime::fromUtcFields(2024, 3, 5, 10, 20, 30, 123456);
    const rt::Timestamp stamp{1'700'000'000, 987'654'321};
    // The length is given because the first byte is zero: without it the array would be taken as a
    // C string and come out empty.
    const QByteArray bytes("\x00\x01\xfe\xff", 4);
    // "count" and "price" are both five but differ in kind, which shows whether a whole double
    // comes back as an integer. "big" is 2^53 + 1, which a double cannot hold: a detour through
    // one would return 9007199254740992.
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
        {"nan", std::nan("")},
        {"inf", std::numeric_limits<double>::infinity()},
        {"ninf", -std::numeric_limits<double>::infinity()},
        {"lines", rt::List{1, 2.5, "x", rt::Map{{"ok", true}}, rt::Map{{"at", sold}}}},
        {"address", rt::Map{{"city", "Accra"}, {"geo", rt::Map{{"zone", 3}}}}},
    };
    DocumentReference document = db.collection("businesses").document("b1");
    // The plain record is copied into write data because a FieldValue, such as the reference added
    // next, belongs to writes and not to an ordinary map.
    WriteData data = record;
    data.insert("owner", FieldValue::reference("users/u1"));
    runTask(document.set(data));

    DocumentSnapshot snapshot = read(document);
    ASSERT_TRUE(snapshot.exists());
    EXPECT_EQ(snapshot.path(), "businesses/b1");
    const rt::Map& stored = snapshot.data();
    EXPECT_TRUE(stored["count"].isInt());
    EXPECT_EQ(stored["count"].asInt(), 5);
    EXPECT_TRUE(stored["price"].isDouble());
    EXPECT_EQ(stored["ratio"], rt::Value(-0.25));
    EXPECT_EQ(stored["big"].asInt(), 9'007'199'254'740'993LL);
    EXPECT_EQ(stored["name"], rt::Value("Kofi \u00e9\u20ac"));
    EXPECT_EQ(stored["active"], rt::Value(true));
    // The field is looked up first, to tell a stored null from a field that was lost on the way.
    ASSERT_NE(stored.find("note"), nullptr);
    EXPECT_TRUE(stored["note"].isNull());
    // A timestamp keeps its nanoseconds and a date-time its microseconds across both channels.
    EXPECT_EQ(stored["stamp"], rt::Value(stamp));
    // A date-time does not come back as one: it is stored as a timestamp, so the expected value is
    // converted the same way. The 123456 microseconds become 123456000 nanoseconds.
    EXPECT_EQ(stored["soldAt"], rt::Value(rt::Timestamp::fromDateTime(sold)));
    EXPECT_EQ(stored["logo"], rt::Value(bytes));
    // NaN is unequal even to itself, so a comparison with the written value would fail on a
    // correct result.
    EXPECT_TRUE(std::isnan(stored["nan"].asDouble()));
    EXPECT_EQ(stored["inf"].asDouble(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(stored["ninf"].asDouble(), -std::numeric_limits<double>::infinity());
    const rt::List& lines = stored["lines"].asList();
    ASSERT_EQ(lines.size(), 5);
    EXPECT_TRUE(lines[0].isInt());
    EXPECT_TRUE(lines[1].isDouble());
    EXPECT_EQ(lines[3], rt::Value(rt::Map{{"ok", true}}));
    EXPECT_EQ(lines[4].asMap()["at"], rt::Value(rt::Timestamp::fromDateTime(sold)));
    // The dotted path walks down the nested maps, from "address" to "geo" to "zone".
    EXPECT_EQ(snapshot.get("address.geo.zone"), rt::Value(3));
    // A reference is written as a special value but read as its plain path.
    EXPECT_EQ(stored["owner"], rt::Value("users/u1"));

    // A geo point, which only other programs write, reads as its two coordinates.
    cloud_sdk::MapFieldValue place{{QStringLiteral("where"), cloud_sdk::FieldValue::fromGeoPoint({5.6037, -0.187})}};
    // The wait is bounded, so a write that hangs fails the test after ten seconds. The assertion
    // stops the test, as the read below needs this document.
    ASSERT_TRUE(sdk()->document(QStringLiteral("places/p1")).set(place).wait(std::chrono::seconds(10)));
    EXPECT_EQ(read(db.document("places/p1")).get("where"), rt::Value(rt::Map{{"latitude", 5.6037}, {"longitude", -0.187}}));

    // Data the cloud can never store fails as the cloud's invalid argument.
    try {
        runTask(document.set(rt::Map{{"nested", rt::List{rt::List{1}}}}));
        // A non-fatal failure, so the checks on the missing document further down still run.
        ADD_FAILURE() << "a nested list was stored";
    } catch (const rt::CloudException& error) {
        EXPECT_EQ(error.code(), "invalid-argument");
    }
    // Reading a document that is not there is no error. The snapshot says so through exists(), and
    // its id still comes from the path that was asked for.
    DocumentSnapshot missing = read(db.document("businesses/none"));
    EXPECT_FALSE(missing.exists());
    EXPECT_EQ(missing.id(), "none");
}

// Each case starts from the same stored document, applies one write and compares the whole result.
// Two single checks follow, for a value the test cannot know beforehand and for an update with no
// document to change.
TEST_F(ChannelBridgeTest, SetReplacesMergesAndUpdates) {
    DocumentReference document = db.document("businesses/b1");
    const rt::Map original{{"name", "Shop"}, {"stock", 4}, {"address", rt::Map{{"city", "Accra"}, {"zip", "1"}}}};
    struct Case {
        const char* name;
        // A function rather than a ready task, so that the write starts when the loop calls it,
        // after the document has been reset.
        std::function<QCoro::Task<>()> write;
        rt::Map expected;
    };
    const std::vector<Case> cases{
        {"replace drops fields the new data lacks", [&] { return document.set(rt::Map{{"name", "New"}}); },
         rt::Map{{"name", "New"}}},
        {"merge keeps the other fields",
         [&] { return document.set(rt::Map{{"address", rt::Map{{"city", "Kumasi"}}}}, SetOptions::mergeAll()); },
         rt::Map{{"name", "Shop"}, {"stock", 4}, {"address", rt::Map{{"city", "Kumasi"}, {"zip", "1"}}}}},
        {"merge fields writes only the listed paths",
         [&] {
             // "name" is in the data but not in the list, so "Shop" stays. Of "address" just the
             // city is listed, so the zip "1" survives next to "Tamale".
             return document.set(rt::Map{{"name", "Ignored"}, {"stock", 9}, {"address", rt::Map{{"city", "Tamale"}}}},
                                 SetOptions::mergeOnly({"stock", "address.city"}));
         },
         rt::Map{{"name", "Shop"}, {"stock", 9}, {"address", rt::Map{{"city", "Tamale"}, {"zip", "1"}}}}},
        {"update reaches into maps by dotted paths",
         [&] { return document.update({{"stock", 7}, {"address.zip", "2"}}); },
         rt::Map{{"name", "Shop"}, {"stock", 7}, {"address", rt::Map{{"city", "Accra"}, {"zip", "2"}}}}},
        {"a segment path keeps a dot inside a field name",
         [&] { return document.update({{FieldPath::fromSegments({"a.b"}), 1}}); },
         rt::Map{{"a.b", 1}, {"name", "Shop"}, {"stock", 4}, {"address", rt::Map{{"city", "Accra"}, {"zip", "1"}}}}},
        {"increments, unions and deletions",
         [&] {
             // Traced from the original: 4 + 2 gives a stock of 6, the union creates "tags"
             // because there was no such field, and removing the zip leaves the address with its
             // city.
             return document.update({{"stock", FieldValue::increment(2)},
                                     {"tags", FieldValue::arrayUnion(rt::List{"a", "b"})},
                                     {"address.zip", FieldValue::deleteField()}});
         },
         rt::Map{{"name", "Shop"}, {"stock", 6}, {"tags", rt::List{"a", "b"}}, {"address", rt::Map{{"city", "Accra"}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A set without options replaces the document, which also removes fields an earlier case
        // added, such as "a.b" or "tags".
        runTask(document.set(original));
        runTask(c.write());
        // The map is copied because the snapshot it comes from is a temporary that is gone after
        // this statement.
        const rt::Map actual = read(document).data();
        // The loop below looks only at expected keys, so a field too many would go unnoticed
        // without the comparison of sizes.
        EXPECT_EQ(actual.size(), c.expected.size());
        for (const auto& [key, value] : c.expected) EXPECT_EQ(actual[key], value) << key.toStdString();
    }

    runTask(document.update({{"at", FieldValue::serverTimestamp()}}));
    // The server picks the time, so the kind is checked and not the value.
    EXPECT_TRUE(read(document).get("at").isTimestamp());
    try {
        // Unlike a set, an update does not create the document it names.
        runTask(db.document("businesses/missing").update({{"stock", 1}}));
        FAIL() << "an update of a missing document succeeded";
    } catch (const rt::CloudException& error) {
        EXPECT_EQ(error.code(), "not-found");
    }
}

TEST_F(ChannelBridgeTest, QueriesFilterOrderAndPageWithStartAfter) {
    CollectionReference sales = db.collection("businesses/b1/sales");
    WriteBatch batch = db.batch();
    // Document s1 to s7 get totals of 10 to 70 and timestamps one second apart. The odd ones, four
    // in number, belong to "ama", the even ones to "kofi", and s3 and s6 carry the tag "card". The
    // expected lists below follow from this.
    for (int i = 1; i <= 7; ++i) {
        batch.set(sales.document(QStringLiteral("s%1").arg(i)),
                  rt::Map{{"timestamp", rt::Timestamp{1'700'000'000 + i, 0}},
                          {"total", i * 10},
                          {"cashier", i % 2 ? "ama" : "kofi"},
                          {"tags", rt::List{i % 3 == 0 ? "card" : "cash"}}});
    }
    runTask(batch.commit());

    // Keeps the order of the result, so comparing these lists checks sorting as well as filtering.
    auto ids = [](const QuerySnapshot& snapshot) {
        QStringList out;
        for (const DocumentSnapshot& document : snapshot.documents()) out << document.id();
        return out;
    };

    // The second argument asks for descending order, which puts s7 first.
    Query newest = sales.orderBy("timestamp", true);
    QuerySnapshot first = runTask(newest.limit(3).get());
    EXPECT_EQ(ids(first), (QStringList{"s7", "s6", "s5"}));
    // The last document of a page is the cursor for the next and is itself left out: after s5 come
    // s4, s3 and s2. The third page is short, as just s1 remains.
    QuerySnapshot second = runTask(newest.startAfterDocument(first.documents().back()).limit(3).get());
    EXPECT_EQ(ids(second), (QStringList{"s4", "s3", "s2"}));
    QuerySnapshot last = runTask(newest.startAfterDocument(second.documents().back()).limit(3).get());
    EXPECT_EQ(ids(last), (QStringList{"s1"}));

    struct Case {
        const char* name;
        Query query;
        QStringList expected;
    };
    // The bounds decide most lists. The timestamp range includes its lower end and excludes its
    // upper one, giving s5 and s6. In the "in" case 99 matches nothing. limitToLast takes the two
    // highest totals but keeps them ascending. startAfter 20 and endBefore 50 leave out both
    // values, so 30 and 40 remain. In the last case the cursor is s5, the third document of the
    // first page, and the inequality filter orders by total, so 60 and 70 follow its 50.
    const std::vector<Case> cases{
        {"equality", sales.where("cashier", Operator::Equal, "kofi").orderBy("total"), {"s2", "s4", "s6"}},
        {"range on a timestamp",
         sales.where("timestamp", Operator::GreaterThanOrEqual, rt::Timestamp{1'700'000'005, 0})
             .where("timestamp", Operator::LessThan, rt::Timestamp{1'700'000'007, 0})
             .orderBy("timestamp"),
         {"s5", "s6"}},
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
        {"start after a value", sales.orderBy("total").startAfter({20}).endBefore({50}), {"s3", "s4"}},
        {"start after a document with an inequality filter",
         sales.where("total", Operator::GreaterThan, 20).startAfterDocument(first.documents()[2]), {"s6", "s7"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ids(runTask(c.query.get())), c.expected);
    }
    // The matches are s1, s3, s5 and s7; the call returns their number and no documents.
    EXPECT_EQ(runTask(sales.where("cashier", Operator::Equal, "ama").count()), 4);
}

// Follows one ordered query through three states: the document already there, one added from
// elsewhere and one deleted. The wait after each step ties a snapshot to the write that caused it,
// and indexing into the list is done only after that wait.
TEST_F(ChannelBridgeTest, LiveQueryReportsAddedAndRemovedDocumentsOnTheAppThread) {
    CollectionReference products = db.collection("businesses/b1/products");
    runTask(products.document("p1").set(rt::Map{{"name", "Rice"}, {"rank", 1}}));

    std::vector<QuerySnapshot> snapshots;
    // Declared before the subscription, as is the list of snapshots, so both are still alive while
    // the subscription that writes to them is destroyed.
    std::vector<QThread*> threads;
    Subscription subscription = products.orderBy("rank").listen([&](const QuerySnapshot& snapshot) {
        threads.push_back(QThread::currentThread());
        snapshots.push_back(snapshot);
    });
    ASSERT_TRUE(waitUntil([&] { return snapshots.size() == 1; }));
    ASSERT_EQ(snapshots[0].changes().size(), 1u);
    EXPECT_EQ(snapshots[0].changes()[0].type(), DocumentChangeType::Added);

    // Another terminal of the same cloud adds a product.
    auto other = otherTerminal();
    ASSERT_NE(other, nullptr);
    // Rank 2 sorts behind the rank 1 of p1, so the new document is expected at place 1.
    cloud_sdk::MapFieldValue oil{{QStringLiteral("name"), cloud_sdk::FieldValue::fromString(QStringLiteral("Oil"))},
                                 {QStringLiteral("rank"), cloud_sdk::FieldValue::fromInt(2)}};
    ASSERT_TRUE(other->document(QStringLiteral("businesses/b1/products/p2")).set(oil).wait(std::chrono::seconds(10)));
    ASSERT_TRUE(waitUntil([&] { return snapshots.size() == 2; }));
    ASSERT_EQ(snapshots[1].changes().size(), 1u);
    // The reference points into the vector of snapshots, which may move its elements when it
    // grows, so it is used only before the next wait.
    const DocumentChange& added = snapshots[1].changes()[0];
    EXPECT_EQ(added.type(), DocumentChangeType::Added);
    EXPECT_EQ(added.document().id(), "p2");
    EXPECT_EQ(added.document().get("name"), rt::Value("Oil"));
    // -1 stands for no place: an added document had none in the previous result, and a removed one
    // has none in the new result.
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

    // After the subscription ends nothing more arrives.
    subscription.cancel();
    runTask(products.document("p3").set(rt::Map{{"rank", 3}}));
    // Both instances finish their work and the event loop then gets two turns, so a snapshot still
    // on its way would be delivered before the count is taken. Counting at once could pass merely
    // because nothing had arrived yet.
    ASSERT_TRUE(sdk()->waitForIdle());
    ASSERT_TRUE(other->waitForIdle());
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(snapshots.size(), 3u);
    // TearDown ends just the fixture's own client, so this second instance is shut down here.
    ASSERT_TRUE(other->terminate().wait(std::chrono::seconds(10)));
}

// The bridge sends the fields of a document in the result once; every change
// still reads its own document's fields: added ones (all of a first
// snapshot), one modified that moves, and a removed one (in no result).
TEST_F(ChannelBridgeTest, EveryChangeOfALiveQueryReadsItsDocumentsFields) {
    // Ranks 1 to 3 fix the starting order p1, p2, p3, from which the places in the table below are
    // worked out.
    CollectionReference products = db.collection("businesses/b1/products");
    runTask(products.document("p1").set(rt::Map{{"name", "Rice"}, {"rank", 1}}));
    runTask(products.document("p2").set(rt::Map{{"name", "Oil"}, {"rank", 2}}));
    runTask(products.document("p3").set(rt::Map{{"name", "Salt"}, {"rank", 3}}));

    std::vector<QuerySnapshot> snapshots;
    Subscription subscription =
        products.orderBy("rank").listen([&](const QuerySnapshot& snapshot) { snapshots.push_back(snapshot); });
    ASSERT_TRUE(waitUntil([&] { return snapshots.size() == 1; }));
    // Rank 4 takes p1 from place 0 to place 2, leaving the order p2, p3, p1. Waiting for each
    // snapshot before the next write keeps two writes from being reported in one.
    runTask(products.document("p1").update({{"rank", 4}, {"name", "Brown rice"}}));
    ASSERT_TRUE(waitUntil([&] { return snapshots.size() == 2; }));
    runTask(products.document("p2").deleteDocument());
    ASSERT_TRUE(waitUntil([&] { return snapshots.size() == 3; }));

    // One row per change, in order of arrival. The removed p2 has old place 0 because p1 had moved
    // behind it by then, and it still shows the name it had before it was deleted.
    const struct {
        size_t snapshot;
        DocumentChangeType type;
        const char* id;
        const char* name;
        qint64 oldIndex;
        qint64 newIndex;
    } expected[] = {
        {0, DocumentChangeType::Added, "p1", "Rice", -1, 0},
        {0, DocumentChangeType::Added, "p2", "Oil", -1, 1},
        {0, DocumentChangeType::Added, "p3", "Salt", -1, 2},
        {1, DocumentChangeType::Modified, "p1", "Brown rice", 0, 2},
        {2, DocumentChangeType::Removed, "p2", "Oil", 0, -1},
    };
    std::vector<DocumentChange> changes;
    for (const QuerySnapshot& snapshot : snapshots)
        for (const DocumentChange& change : snapshot.changes()) changes.push_back(change);
    // Three changes from the first snapshot and one from each later one make five. A mismatch
    // stops the test here, since the loop below indexes by row.
    ASSERT_EQ(changes.size(), std::size(expected));
    size_t i = 0;
    for (const auto& row : expected) {
        SCOPED_TRACE(row.id);
        const DocumentChange& change = changes[i++];
        EXPECT_EQ(change.type(), row.type);
        EXPECT_EQ(change.document().id(), row.id);
        EXPECT_EQ(change.document().get("name"), rt::Value(row.name));
        EXPECT_EQ(change.oldIndex(), row.oldIndex);
        EXPECT_EQ(change.newIndex(), row.newIndex);
    }
    EXPECT_EQ(snapshots[2].size(), 2);
}

// Shows that a listener starts even on a document that does not exist, and that a listener refused
// later does not disturb the one already running.
TEST_F(ChannelBridgeTest, LiveDocumentFollowsWritesAndAListenFromTheCacheIsRefused) {
    DocumentReference document = db.document("businesses/b1");
    int syncs = 0;
    Subscription inSync = db.snapshotsInSync([&] { ++syncs; });
    std::vector<DocumentSnapshot> snapshots;
    Subscription subscription =
        document.listen([&](const DocumentSnapshot& snapshot) { snapshots.push_back(snapshot); });
    ASSERT_TRUE(waitUntil([&] { return !snapshots.empty(); }));
    // The absence of a document is reported as a first snapshot, so the app need not wait in
    // doubt.
    EXPECT_FALSE(snapshots[0].exists());

    runTask(document.set(rt::Map{{"name", "Shop"}}));
    // One write may bring more than one snapshot, so the test waits for a latest one that exists
    // and does not count exactly.
    ASSERT_TRUE(waitUntil([&] { return snapshots.size() >= 2 && snapshots.back().exists(); }));
    EXPECT_EQ(snapshots.back().get("name"), rt::Value("Shop"));
    EXPECT_TRUE(waitUntil([&] { return syncs >= 2; }));

    std::optional<rt::CloudException> refused;
    // listen() returns a subscription even when the listen is refused. The refusal comes through
    // the error callback, and the subscription is inactive from then on.
    Subscription fromCache = document.listen([](const DocumentSnapshot&) {},
                                             [&](const rt::CloudException& error) { refused = error; },
                                             ListenOptions{false, ListenSource::Cache});
    ASSERT_TRUE(waitUntil([&] { return refused.has_value(); }));
    EXPECT_EQ(refused->code(), "unimplemented");
    EXPECT_FALSE(fromCache.isActive());
    EXPECT_TRUE(subscription.isActive());

    // A listener the cloud refuses reports the cloud's code.
    sdk()->injectError(QStringLiteral("secrets/s1"), cloud_sdk::ErrorCode::PermissionDenied);
    std::optional<rt::CloudException> denied;
    // SetUp lifted the project's access rules, so a refusal has to be injected for this path
    // before the listener starts.
    Subscription secret = db.document("secrets/s1").listen([](const DocumentSnapshot&) {},
                                                           [&](const rt::CloudException& error) { denied = error; });
    ASSERT_TRUE(waitUntil([&] { return denied.has_value(); }));
    EXPECT_EQ(denied->code(), "permission-denied");
}

// First a batch that has to fail as a whole, then one that succeeds on the same two documents.
TEST_F(ChannelBridgeTest, BatchCommitsAllOrNothing) {
    DocumentReference a = db.document("stock/a");
    DocumentReference b = db.document("stock/b");
    runTask(a.set(rt::Map{{"qty", 1}}));

    WriteBatch failing = db.batch();
    // The update that fails stands between two writes that could succeed, so an effect of the one
    // before it or the one after it would show: b would exist or a would be gone.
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
    batch.set(b, WriteData{{"qty", 2}, {"source", FieldValue::reference("stock/a")}})
        .update(a, {{"qty", FieldValue::increment(4)}});
    runTask(batch.commit());
    // 1 + 4: the increment worked on the quantity stored at the start, which the failed batch had
    // left alone.
    EXPECT_EQ(read(a).get("qty"), rt::Value(5));
    EXPECT_EQ(read(b).get("qty"), rt::Value(2));
    EXPECT_EQ(read(b).get("source"), rt::Value("stock/a"));
}

// The first attempt reads 1 and works out 2, but another write puts 10 in the document before the
// commit. The function therefore runs again, reads 10 and commits 11.
TEST_F(ChannelBridgeTest, TransactionRetriesAfterAConflictingWriteAndCommits) {
    DocumentReference core = db.document("businesses/b1");
    runTask(core.set(rt::Map{{"_revision", 1}}));

    int attempts = 0;
    std::vector<QThread*> threads;
    const qint64 revision = runTask(db.runTransaction([&](Transaction& transaction) -> QCoro::Task<qint64> {
        ++attempts;
        threads.push_back(QThread::currentThread());
        // The thread is noted on both sides of this wait, because a coroutine continues on
        // whichever thread resumes it.
        DocumentSnapshot snapshot = co_await transaction.get(core);
        threads.push_back(QThread::currentThread());
        const qint64 next = snapshot.get("_revision").asInt() + 1;
        // Only the first attempt is disturbed; a conflict in each would use up the attempts.
        if (attempts == 1) {
            const rt::Map conflicting{{"_revision", 10}};
            // Written past the transaction and awaited, so the conflict is in place before the
            // transaction tries to commit.
            co_await core.set(conflicting);
        }
        transaction.set(core, WriteData{{"_revision", next}, {"_clientUpdatedAt", FieldValue::serverTimestamp()}},
                        SetOptions::mergeAll());
        // The caller gets the value of the attempt that committed, 11, and not the 2 of the
        // abandoned one.
        co_return next;
    }));
    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(revision, 11);
    const DocumentSnapshot after = read(core);
    EXPECT_EQ(after.get("_revision"), rt::Value(11));
    EXPECT_TRUE(after.get("_clientUpdatedAt").isTimestamp());
    for (QThread* thread : threads) EXPECT_EQ(thread, appThread());
}

TEST_F(ChannelBridgeTest, TransactionFailuresReachTheCaller) {
    DocumentReference core = db.document("businesses/b1");
    runTask(core.set(rt::Map{{"_revision", 1}}));

    // The function's own exception ends it without writing.
    EXPECT_THROW(runTask(db.runTransaction([&](Transaction& transaction) -> QCoro::Task<> {
                     co_await transaction.get(core);
                     // Not awaited: the write is just noted down for the commit. The exception
                     // that follows drops it, so the stored revision stays 1.
                     transaction.set(core, rt::Map{{"_revision", 2}});
                     throw rt::StateError(QStringLiteral("Business b1 changed in the cloud after it was loaded."));
                 })),
                 rt::StateError);
    EXPECT_EQ(read(core).get("_revision"), rt::Value(1));

    // Every attempt conflicts: "aborted" once the attempts are used up.
    int attempts = 0;
    try {
        // The options allow two attempts, and the function causes a conflict in both.
        runTask(db.runTransaction(
            [&](Transaction& transaction) -> QCoro::Task<> {
                ++attempts;
                co_await transaction.get(core);
                // Attempt one stores 101 and attempt two 102, so the last check can tell that the
                // second conflicting write stands and the transaction's 0 was not stored.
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
}

// Holds a coroutine until the test opens it.
struct Gate {
    // Stays true once set, so a wait that begins after the release goes straight through.
    bool open = false;
    // Room for one coroutine; a second one waiting at the same time would overwrite the first
    // handle, which would then not be resumed.
    std::coroutine_handle<> waiter;

    struct Awaiter {
        Gate* gate;
        bool await_ready() const noexcept { return gate->open; }
        // Keeps the handle and returns nothing, which leaves the coroutine suspended and hands
        // control back to whoever was running it.
        void await_suspend(std::coroutine_handle<> handle) noexcept { gate->waiter = handle; }
        void await_resume() const noexcept {}
    };
    Awaiter wait() { return Awaiter{this}; }
    void release() {
        // Set before resuming, so that a further wait in the resumed coroutine does not stop it
        // again.
        open = true;
        // The handle is taken out before it is used, so a second release finds none and does not
        // resume a coroutine that has already run on. With nobody waiting this does nothing.
        if (auto handle = std::exchange(waiter, {})) handle.resume();
    }
};

// The function is held at the gate past its 20 milliseconds. The caller gets the error while the
// function is still suspended, and the function then runs to its end with nothing left to commit.
TEST_F(ChannelBridgeTest, TransactionAttemptSlowerThanItsTimeOutFails) {
    DocumentReference core = db.document("businesses/b1");
    Gate gate;
    bool finished = false;
    try {
        runTask(db.runTransaction(
            [&](Transaction& transaction) -> QCoro::Task<> {
                co_await gate.wait();
                transaction.set(core, rt::Map{{"late", true}});
                // Reached only after the late write has been noted, so it shows that the write was
                // accepted without an exception and the function completed.
                finished = true;
            },
            TransactionOptions{std::chrono::milliseconds(20), 5}));
        FAIL() << "a transaction past its time-out committed";
    } catch (const rt::CloudException& error) {
        EXPECT_EQ(error.code(), "deadline-exceeded");
    }
    // Resumes the function directly, inside this call, which is why the flag can be checked on the
    // next line without waiting.
    gate.release();
    EXPECT_TRUE(finished);
    // Lets the SDK finish first, so a late write that had slipped through would be visible to the
    // read.
    ASSERT_TRUE(sdk()->waitForIdle());
    EXPECT_FALSE(read(core).exists());
}

TEST_F(ChannelBridgeTest, OfflineFailsWithUnavailable) {
    DocumentReference document = db.document("businesses/b1");
    // Stored while still online, to give the last read of the test something to find.
    runTask(document.set(rt::Map{{"name", "Shop"}}));
    runTask(db.disableNetwork());

    // The two reads are wrapped in coroutines because they produce a result and the list holds
    // tasks without one. A coroutine lambda reaches its captures through the closure, so the
    // closures are kept in this vector while their tasks run.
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
    // Gives any write still queued from the offline phase the chance to land before the document
    // is read.
    runTask(db.waitForPendingWrites());
    runTask(client.setLoggingEnabled(false));
    // Asks the server and not the cache. "Shop" means that neither the failed set nor the failed
    // batch's delete was carried out once the network was back.
    EXPECT_EQ(read(document, Source::Server).get("name"), rt::Value("Shop"));
}

}  // namespace
