// The channel delegate against a scripted host: what it sends, how it reads
// answers and events, and how listens and transactions start and end.

#include "platform/cloud_client/channels/firestore_channel_delegate.h"
#include "platform/cloud_client/firestore.h"
#include "tests/platform/cloud_client_channel/scripted_host.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <cmath>
#include <optional>
#include <thread>

namespace {

using namespace cloud_client;
using namespace channel_testing;
using testing_support::runTask;
using testing_support::waitUntil;
namespace wire = cloud_wire;
using Op = wire::FirestoreOperation;

// Unwraps a custom value from a message, or throws with both the wanted type and the kind found,
// which says more than a null pointer would. The reference points into the value passed in, so
// that value has to outlive it.
template <typename T>
const T& custom(const EncodableValue& value) {
    const T* held = wire::valueAs<T>(value);
    if (!held) throw std::runtime_error(std::string("not a custom ") + typeid(T).name() + ", a " + value.kindName());
    return *held;
}

// A missing key gives a null value, so a check on it fails with a message instead of reading
// through a null pointer.
const EncodableValue& entry(const EncodableMap& map, const char* key) {
    // Static because a reference to it is returned and has to stay valid after the call.
    static const EncodableValue missing;
    const EncodableValue* found = map.find(QString::fromUtf8(key));
    return found ? *found : missing;
}

// Sets the path and the fields and leaves the rest of the record at its defaults.
wire::InternalDocumentSnapshot hostDocument(const QString& path, std::optional<EncodableMap> data) {
    wire::InternalDocumentSnapshot document;
    document.path = path;
    document.data = std::move(data);
    return document;
}

// The thread the application object belongs to, against which the thread of a callback is
// compared.
QThread* appThread() { return QCoreApplication::instance()->thread(); }

// The scripted host takes the place of the plugin at the pipe's far end, so a test decides each
// answer and can look at each request. The pipe is declared first because both sides take an end
// of it, and the client before the database made from it.
class ChannelWireTest : public ::testing::Test {
protected:
    engine::MessengerPipe pipe;
    ScriptedHost host{pipe.hostEnd()};
    std::shared_ptr<FirestoreChannelDelegate> delegate = std::make_shared<FirestoreChannelDelegate>(pipe.appEnd());
    FirestoreClient client{delegate};
    // Asked for without a name, so requests go out for the app "[DEFAULT]" and the database
    // "(default)", as a later test checks.
    Firestore db = client.instance();
};

// Runs the same read against five kinds of bad answer and then a good one. The app is to see one
// type of exception for them all, whether the channel, the cloud or the form of the answer is at
// fault.
TEST_F(ChannelWireTest, AnswersBecomeResultsOrTheCloudsErrors) {
    const QString channel = wire::firestoreChannelName(Op::documentReferenceGet);
    struct Case {
        const char* name;
        std::optional<EncodableValue> reply;  // none: nobody serves the channel
        QString code;
        QString message;
    };
    // A cloud error carries its own code and message, and these are passed on. A failure without
    // such a record keeps the code and message of the channel's envelope. An answer that arrives
    // whole but holds the wrong kind of record becomes "unknown".
    const std::vector<Case> cases{
        {"no handler", std::nullopt, "channel-error",
         QStringLiteral("Unable to establish connection on channel: \"%1\".").arg(channel)},
        {"a null result", answer(EncodableValue()), "null-error",
         "Host platform returned null value for non-null return value."},
        {"an error of the cloud", cloudError("permission-denied", "Missing or insufficient permissions."),
         "permission-denied", "Missing or insufficient permissions."},
        {"a failure without an error record", errorAnswer("app_arg unexpectedly null.", "Error"),
         "app_arg unexpectedly null.", "Error"},
        {"another record than a document", answer(CustomEncodableValue(wire::InternalQuerySnapshot{})), "unknown",
         "The host answered with no document."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.reply) {
            // The reply is copied into the handler, which stays registered after this turn of the
            // loop.
            host.on(Op::documentReferenceGet, [reply = *c.reply](const EncodableList&) { return reply; });
        } else {
            // Without a handler the message goes unanswered, which the client turns into an error
            // about the connection.
            pipe.hostEnd().setMessageHandler(channel, nullptr);
        }
        try {
            runTask(db.document("businesses/b1").get());
            ADD_FAILURE() << "the read succeeded";
        } catch (const rt::CloudException& error) {
            EXPECT_EQ(error.code(), c.code);
            EXPECT_EQ(error.message(), c.message);
        }
    }

    // A result: the document as the host wrote it, in the host's value forms.
    EncodableMap data{
        {EncodableValue("small"), EncodableValue(std::int32_t{7})},
        {EncodableValue("owner"), CustomEncodableValue(wire::DocumentReferenceValue{{"[DEFAULT]", "(default)", {}}, "users/u1"})},
        {EncodableValue("at"), CustomEncodableValue(wire::TimestampValue{1'700'000'000, 999'999'999})},
        {EncodableValue("where"), CustomEncodableValue(wire::GeoPointValue{5.6, -0.2})},
        {EncodableValue("logo"), CustomEncodableValue(wire::BytesValue{QByteArray("\x00\xff", 2)})},
        {EncodableValue("nan"), CustomEncodableValue(wire::NonFiniteDouble{std::nan("")})},
    };
    // The fields are captured by copy, so the handler does not depend on the local map.
    host.on(Op::documentReferenceGet, [data](const EncodableList&) {
        return answer(CustomEncodableValue(hostDocument("businesses/b1", data)));
    });
    const DocumentSnapshot snapshot = runTask(db.document("businesses/b1").get());
    // The host sent a 32-bit integer; the app sees an ordinary integer and no trace of the width.
    EXPECT_EQ(snapshot.get("small"), rt::Value(7));
    // The reference arrives with its database and path, and the app is given the path alone.
    EXPECT_EQ(snapshot.get("owner"), rt::Value("users/u1"));
    EXPECT_EQ(snapshot.get("at"), rt::Value(rt::Timestamp{1'700'000'000, 999'999'999}));
    EXPECT_EQ(snapshot.get("where"), rt::Value(rt::Map{{"latitude", 5.6}, {"longitude", -0.2}}));
    EXPECT_EQ(snapshot.get("logo"), rt::Value(QByteArray("\x00\xff", 2)));
    // Non-finite numbers travel in a wrapper of their own, which has to be gone by the time the
    // app reads the value.
    EXPECT_TRUE(std::isnan(snapshot.get("nan").asDouble()));
}

// Performs three sets and an update, then reads the requests the host recorded. The order of the
// calls matters, since the checks pick the requests by position.
TEST_F(ChannelWireTest, WritesReachTheHostInTheFormsItReads) {
    // A null result is success for an operation that returns nothing, whereas the same answer to a
    // read is an error.
    host.on(Op::documentReferenceSet, [](const EncodableList&) { return answer(EncodableValue()); });
    host.on(Op::documentReferenceUpdate, [](const EncodableList&) { return answer(EncodableValue()); });
    Settings settings;
    // Values the checks below can recognise, set before the first request so that they travel with
    // it.
    settings.host = QStringLiteral("localhost:8080");
    settings.sslEnabled = false;
    db.setSettings(settings);
    DocumentReference document = db.document("businesses/b1");

    // Given in microseconds since the epoch. Split up, it makes 1700000000 seconds and 123456
    // microseconds, which go out as 123456000 nanoseconds.
    const rt::DateTime sold = rt::DateTime::utc(1'700'000'000'123'456LL);
    WriteData data{{"count", 5},
                   {"sold", sold},
                   {"logo", QByteArray("\x01\x02", 2)},
                   {"nan", std::nan("")},
                   {"owner", FieldValue::reference("users/u1")},
                   {"n", FieldValue::increment(2)},
                   {"at", FieldValue::serverTimestamp()}};
    runTask(document.set(data));
    runTask(document.set(rt::Map{{"a", 1}}, SetOptions::mergeAll()));
    runTask(document.set(rt::Map{{"a", 1}}, SetOptions::mergeOnly({"stock", "address.city"})));
    // Two ways to name a field: the segment list keeps "a.b" as one name, while the plain string
    // "x.y" is split at its dot.
    const UpdateData changes{{FieldPath::fromSegments({"a.b"}), 1}, {"x.y", 2}};
    runTask(document.update(changes));

    const auto& sets = host.requests(Op::documentReferenceSet);
    // The checks below index into this list, so a wrong count has to stop the test.
    ASSERT_EQ(sets.size(), 3u);
    // In each recorded request the first argument names the app, its database and its settings,
    // and the second holds the operation itself.
    const auto& app = custom<wire::FirestoreAppMessage>(sets[0][0]);
    EXPECT_EQ(app.appName, "[DEFAULT]");
    EXPECT_EQ(app.databaseId, "(default)");
    EXPECT_EQ(app.settings.host, settings.host);
    EXPECT_EQ(app.settings.sslEnabled, false);
    EXPECT_FALSE(app.settings.clientFlag);

    const auto& replace = custom<wire::DocumentReferenceRequest>(sets[0][1]);
    EXPECT_EQ(replace.path, "businesses/b1");
    // A replace sends no option: the host merges whenever "merge" is present, even false.
    EXPECT_FALSE(replace.option.has_value());
    const EncodableMap& written = *replace.data;
    // The app's integers go out with 64 bits, whatever their size.
    EXPECT_TRUE(entry(written, "count").is<std::int64_t>());
    EXPECT_EQ(custom<wire::TimestampValue>(entry(written, "sold")), (wire::TimestampValue{1'700'000'000, 123'456'000}));
    EXPECT_EQ(custom<wire::BytesValue>(entry(written, "logo")).bytes, QByteArray("\x01\x02", 2));
    EXPECT_TRUE(std::isnan(custom<wire::NonFiniteDouble>(entry(written, "nan")).value));
    // A reference inside the data names its database in full, settings included, and not just the
    // path.
    const auto& owner = custom<wire::DocumentReferenceValue>(entry(written, "owner"));
    EXPECT_EQ(owner.path, "users/u1");
    EXPECT_EQ(owner.database.appName, "[DEFAULT]");
    EXPECT_EQ(owner.database.settings.host, settings.host);
    // The increment was given as a whole number, so it goes out as the integer kind.
    EXPECT_EQ(custom<wire::IntegerIncrementValue>(entry(written, "n")).by, 2);
    // This record has no content to compare; custom() throws when the type is another one, and
    // that is the whole check.
    EXPECT_NO_THROW(custom<wire::ServerTimestampValue>(entry(written, "at")));

    const auto& merge = custom<wire::DocumentReferenceRequest>(sets[1][1]);
    ASSERT_TRUE(merge.option.has_value());
    EXPECT_EQ(merge.option->merge, true);
    const auto& mergeFields = custom<wire::DocumentReferenceRequest>(sets[2][1]);
    ASSERT_TRUE(mergeFields.option.has_value());
    // A list of merge fields goes without the merge flag. Each path is sent as its list of
    // segments, so "address.city" becomes two entries and "stock" one.
    EXPECT_FALSE(mergeFields.option->merge.has_value());
    EXPECT_EQ(mergeFields.option->mergeFields,
              (EncodableList{EncodableList{EncodableValue("stock")}, EncodableList{EncodableValue("address"), EncodableValue("city")}}));

    // Update keys are field paths: a name holding a dot stays one field.
    const auto& update = custom<wire::DocumentReferenceRequest>(host.requests(Op::documentReferenceUpdate)[0][1]);
    std::vector<QStringList> keys;
    // Unwrapping each key also shows that keys go out as field path records and not as strings.
    for (const auto& [key, value] : *update.data) keys.push_back(custom<wire::FieldPathValue>(key).segments);
    EXPECT_EQ(keys, (std::vector<QStringList>{{"a.b"}, {"x", "y"}}));

    // A timestamp the cloud cannot hold fails here, not as an unreadable message at the host.
    try {
        // One second past the end of the year 9999, the last that the cloud's timestamps reach.
        runTask(document.set(rt::Map{{"at", rt::Timestamp{253'402'300'800, 0}}}));
        ADD_FAILURE() << "an out-of-range timestamp was sent";
    } catch (const rt::CloudException& error) {
        EXPECT_EQ(error.code(), "invalid-argument");
    }
    // Still the three sets from above, so the refused one did not get as far as the host.
    EXPECT_EQ(host.requests(Op::documentReferenceSet).size(), 3u);
}

// A listen takes two steps: the host answers the request with an id, and the client then listens
// on the event channel of that id. The test plays the host through a snapshot, an error and a
// refusal.
TEST_F(ChannelWireTest, LiveQueryFollowsItsEventChannelUntilAnError) {
    host.on(Op::querySnapshot, [](const EncodableList&) { return answer(EncodableValue("q1")); });
    // Set up before the listen begins, so the client finds a host behind the channel "q1" when it
    // gets there.
    auto stream = host.stream(wire::kQueryEvents, "q1");

    std::vector<QuerySnapshot> snapshots;
    std::vector<QThread*> threads;
    std::vector<rt::CloudException> errors;
    Query query = db.collection("businesses/b1/sales").orderBy("total").startAfter({20});
    Subscription subscription = query.listen(
        [&](const QuerySnapshot& snapshot) {
            threads.push_back(QThread::currentThread());
            snapshots.push_back(snapshot);
        },
        [&](const rt::CloudException& error) { errors.push_back(error); });
    // An event sent before the client listens would have no receiver, so the test waits for the
    // listen to arrive.
    ASSERT_TRUE(waitUntil([&] { return stream->listens == 1; }));

    // The query reached the host in its parameter form.
    const auto& arguments = host.requests(Op::querySnapshot)[0];
    // The checks use three of the arguments: the collection's path at 1, the query's parameters at
    // 3 and the listen source at 6.
    ASSERT_EQ(arguments.size(), 7u);
    EXPECT_EQ(arguments[1], EncodableValue("businesses/b1/sales"));
    const auto& parameters = custom<wire::InternalQueryParameters>(arguments[3]);
    ASSERT_TRUE(parameters.orderBy && parameters.startAfter);
    // Each ordering is a pair of the field path and whether it descends; "total" was given without
    // a direction and so is ascending.
    EXPECT_EQ((*parameters.orderBy)[0],
              EncodableValue(EncodableList{CustomEncodableValue(wire::FieldPathValue::of({"total"})), EncodableValue(false)}));
    EXPECT_EQ(*parameters.startAfter, EncodableList{EncodableValue(20LL)});

    wire::InternalQuerySnapshot first;
    first.documents.push_back(hostDocument("businesses/b1/sales/s3", EncodableMap{{EncodableValue("total"), EncodableValue(30LL)}}));
    // The change repeats the document of the result; -1 and 0 mean that it had no place before and
    // now has the first.
    first.documentChanges.push_back(wire::InternalDocumentChange{wire::DocumentChangeType::added, first.documents[0], -1, 0});
    stream->send(CustomEncodableValue(first));
    ASSERT_TRUE(waitUntil([&] { return snapshots.size() == 1; }));
    ASSERT_EQ(snapshots[0].changes().size(), 1u);
    EXPECT_EQ(snapshots[0].changes()[0].type(), DocumentChangeType::Added);
    EXPECT_EQ(snapshots[0].changes()[0].oldIndex(), -1);
    EXPECT_EQ(snapshots[0].documents()[0].get("total"), rt::Value(30));
    EXPECT_EQ(threads[0], appThread());

    // The first error ends the listen: nothing after it reaches the app.
    stream->sink->error(wire::kFirebaseFirestoreError, "Missing or insufficient permissions.",
                        EncodableMap{{EncodableValue("code"), EncodableValue("permission-denied")},
                                     {EncodableValue("message"), EncodableValue("Missing or insufficient permissions.")}});
    // The same valid snapshot once more. Only the earlier error can be the reason that it does not
    // reach the app.
    stream->send(CustomEncodableValue(first));
    ASSERT_TRUE(waitUntil([&] { return !errors.empty(); }));
    // One more turn of the event loop after the error has arrived, so that a snapshot wrongly let
    // through would be counted.
    QCoreApplication::processEvents();
    ASSERT_EQ(errors.size(), 1u);
    // The code is taken from the details sent with the error and not from the general code on its
    // envelope.
    EXPECT_EQ(errors[0].code(), "permission-denied");
    EXPECT_EQ(snapshots.size(), 1u);
    EXPECT_FALSE(subscription.isActive());

    // A listen the host refuses ends at once with the cloud's code.
    host.on(Op::querySnapshot, [](const EncodableList&) {
        // The refusal bears no code of the cloud, just this text where a code would stand. The
        // client still has to report it as "unimplemented".
        return errorAnswer("Listening from cache isn't supported on Windows", "");
    });
    std::optional<rt::CloudException> refused;
    Subscription fromCache = query.listen([](const QuerySnapshot&) {}, [&](const rt::CloudException& e) { refused = e; },
                                          ListenOptions{false, ListenSource::Cache});
    ASSERT_TRUE(waitUntil([&] { return refused.has_value(); }));
    EXPECT_EQ(refused->code(), "unimplemented");
    // The second listen request, hence index 1; its last argument shows that the wish for the
    // cache was passed on to the host and not refused on the way.
    EXPECT_EQ(custom<wire::ListenSource>(host.requests(Op::querySnapshot)[1][6]), wire::ListenSource::cache);
}

// Each change carries the fields of its own document: an added or changed one
// those of the result's document at its new place, a removed one (in no
// result) and one whose place holds another document those it came with.
TEST_F(ChannelWireTest, EveryChangeOfASnapshotHasItsDocumentsFields) {
    host.on(Op::querySnapshot, [](const EncodableList&) { return answer(EncodableValue("q1")); });
    auto stream = host.stream(wire::kQueryEvents, "q1");
    std::vector<QuerySnapshot> snapshots;
    Subscription subscription = db.collection("businesses/b1/sales").listen(
        [&](const QuerySnapshot& snapshot) { snapshots.push_back(snapshot); });
    // The snapshot below is sent just once, so the client has to be listening first.
    ASSERT_TRUE(waitUntil([&] { return stream->listens == 1; }));

    // Builds fields with a different total for each document, so fields taken from the wrong
    // document show up as a wrong number.
    const auto total = [](qint64 value) { return EncodableMap{{EncodableValue("total"), EncodableValue(value)}}; };
    wire::InternalQuerySnapshot next;
    next.documents.push_back(hostDocument("businesses/b1/sales/s1", total(10)));
    next.documents.push_back(hostDocument("businesses/b1/sales/s2", total(25)));
    using Change = wire::InternalDocumentChange;
    // s1 and s2 sit in the result at the new place their change gives. s9 has new place -1 and so
    // no entry to look up. s7 claims place 0, where s1 is: going by the place alone would give it
    // 10, so the paths have to be compared before the result's fields are used.
    next.documentChanges = {Change{wire::DocumentChangeType::added, next.documents[0], -1, 0},
                            Change{wire::DocumentChangeType::modified, next.documents[1], 1, 1},
                            Change{wire::DocumentChangeType::removed, hostDocument("businesses/b1/sales/s9", total(90)), 2, -1},
                            // A place that holds another document: the change keeps its own fields.
                            Change{wire::DocumentChangeType::added, hostDocument("businesses/b1/sales/s7", total(70)), -1, 0}};
    stream->send(CustomEncodableValue(next));
    ASSERT_TRUE(waitUntil([&] { return snapshots.size() == 1; }));

    const auto& changes = snapshots[0].changes();
    const struct {
        const char* id;
        qint64 total;
    } expected[] = {{"s1", 10}, {"s2", 25}, {"s9", 90}, {"s7", 70}};
    // The loop reads both lists by the same index, so their lengths have to match.
    ASSERT_EQ(changes.size(), std::size(expected));
    for (size_t i = 0; i < changes.size(); ++i) {
        SCOPED_TRACE(expected[i].id);
        EXPECT_EQ(changes[i].document().id(), expected[i].id);
        EXPECT_EQ(changes[i].document().get("total"), rt::Value(expected[i].total));
    }
}

// Covers three ends of a listen: dropped before the host has answered, dropped from a foreign
// thread, and closed by the host itself.
TEST_F(ChannelWireTest, AListenEndsWhereverItsHandleIsDropped) {
    // Dropped before the host has answered: it never starts listening.
    host.hold(Op::documentReferenceSnapshot);
    auto early = host.stream(wire::kDocumentEvents, "d1");
    Subscription subscription = db.document("businesses/b1").listen([](const DocumentSnapshot&) {});
    // The request has reached the host and is being held, which is the moment between asking and
    // listening that this part needs.
    ASSERT_TRUE(waitUntil([&] { return host.heldCount() == 1; }));
    subscription.cancel();
    host.answerHeld(answer(EncodableValue("d1")));
    // Time for the late answer to be handled. Without these turns the count would be zero merely
    // because the answer had not been looked at.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(early->listens, 0);

    // Dropped on another thread: the host hears the cancel all the same.
    host.on(Op::documentReferenceSnapshot, [](const EncodableList&) { return answer(EncodableValue("d2")); });
    auto live = host.stream(wire::kDocumentEvents, "d2");
    // The delegate is called directly here, because the test needs the bare handle to move it to
    // another thread.
    DatabaseRef ref;
    ref.appName = kDefaultAppName;
    std::unique_ptr<ListenHandle> handle =
        delegate->documentReferenceSnapshot(ref, "businesses/b1", {}, false, ListenSource::Default, {});
    ASSERT_TRUE(waitUntil([&] { return live->listens == 1; }));
    // The handle moves into the thread and is destroyed there; the lambda is mutable because
    // reset() changes the captured pointer. After the join the drop itself is over, though the
    // cancel may still be on its way to the host.
    std::thread([handle = std::move(handle)]() mutable { handle.reset(); }).join();
    EXPECT_TRUE(waitUntil([&] { return live->cancels == 1; }));

    // A stream the host ends without a word reports it instead of going quiet.
    host.on(Op::documentReferenceSnapshot, [](const EncodableList&) { return answer(EncodableValue("d3")); });
    auto ended = host.stream(wire::kDocumentEvents, "d3");
    // The host closes the stream as soon as the client listens, without an event or an error.
    ended->onListen = [](HostStream& s) { s.sink->endOfStream(); };
    std::optional<rt::CloudException> error;
    Subscription quiet = db.document("businesses/b1").listen([](const DocumentSnapshot&) {},
                                                              [&](const rt::CloudException& e) { error = e; });
    ASSERT_TRUE(waitUntil([&] { return error.has_value(); }));
    // An end without an error gets a code of its own, so the app learns that no more snapshots
    // will come.
    EXPECT_EQ(error->code(), "cancelled");
}

// The host directs a transaction through events: one names an attempt and makes the client run the
// function, and another says that the commit is complete. The first part plays a conflict and a
// success, the second three ways to fail.
TEST_F(ChannelWireTest, TransactionFollowsTheHostsAttemptsAndEndings) {
    // Numbers the transaction ids. The loop at the end also uses it to tell the next id in
    // advance.
    int created = 0;
    host.on(Op::transactionCreate, [&](const EncodableList& arguments) {
        // None of the transactions in this test passes options, so these two arguments are the
        // defaults.
        EXPECT_EQ(arguments[1], EncodableValue(30000LL));
        EXPECT_EQ(arguments[2], EncodableValue(5LL));
        return answer(EncodableValue(QStringLiteral("t%1").arg(++created)));
    });
    host.on(Op::transactionGet, [](const EncodableList& arguments) {
        // Answers with the path it was asked for and a revision of 4, on each attempt alike.
        return answer(CustomEncodableValue(hostDocument(*arguments[2].ifText(),
                                                        EncodableMap{{EncodableValue("_revision"), EncodableValue(4LL)}})));
    });
    const EncodableMap attempt{{EncodableValue("appName"), EncodableValue("[DEFAULT]")}};
    auto committed = host.stream(wire::kTransactionEvents, "t1");
    // The first attempt starts once the client listens; sent earlier, the event would find nobody.
    committed->onListen = [&](HostStream& s) { s.send(attempt); };
    // The first stored result conflicts (a second attempt), the second commits.
    host.on(Op::transactionStoreResult, [&](const EncodableList&) {
        // The count includes the request being handled, so 1 means the result of the first
        // attempt.
        if (host.requests(Op::transactionStoreResult).size() == 1) {
            committed->send(attempt);
        } else {
            // The verdict goes out before the end of the stream, since an end without one counts
            // as a failure.
            committed->send(EncodableMap{{EncodableValue("complete"), EncodableValue(true)}});
            committed->sink->endOfStream();
        }
        return answer(EncodableValue());
    });

    DocumentReference core = db.document("businesses/b1");
    int attempts = 0;
    const qint64 revision = runTask(db.runTransaction([&](Transaction& transaction) -> QCoro::Task<qint64> {
        ++attempts;
        DocumentSnapshot snapshot = co_await transaction.get(core);
        // The number of the attempt is added to the host's 4, giving 5 and then 6, so the value
        // returned tells which attempt it came from.
        const qint64 next = snapshot.get("_revision").asInt() + attempts;
        transaction.set(core, WriteData{{"_revision", next}, {"owner", FieldValue::reference("users/u1")}},
                        SetOptions::mergeAll());
        co_return next;
    }));
    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(revision, 6);
    const auto& stored = host.requests(Op::transactionStoreResult);
    ASSERT_EQ(stored.size(), 2u);
    // Index 1 is the second attempt's request. It holds the transaction's id, the outcome and the
    // list of writes, which is sent in one piece with the outcome.
    EXPECT_EQ(stored[1][0], EncodableValue("t1"));
    EXPECT_EQ(custom<wire::InternalTransactionResult>(stored[1][1]), wire::InternalTransactionResult::success);
    const auto& command = custom<wire::InternalTransactionCommand>(stored[1][2].ifList()->at(0));
    EXPECT_EQ(command.type, wire::InternalTransactionType::set);
    EXPECT_EQ(command.option->merge, true);
    // The second attempt's list starts with its own write of 6, so the 5 from the first attempt
    // was not carried over.
    EXPECT_EQ(entry(*command.data, "_revision"), EncodableValue(6LL));
    // A reference in a transaction's write carries the transaction's database.
    EXPECT_EQ(custom<wire::DocumentReferenceValue>(entry(*command.data, "owner")).database.appName, "[DEFAULT]");

    struct Ending {
        const char* name;
        // Called in place of a first attempt, as soon as the client listens.
        std::function<void(HostStream&)> end;
        QString code;
    };
    // The two errors are told apart by the code on the envelope, as they carry no details: one
    // means that the attempts ran out, the other that the time did. The third case has no error at
    // all and still must not pass for a commit.
    const std::vector<Ending> endings{
        {"the cloud gave up", [](HostStream& s) { s.sink->error(wire::kTransactionError, "Too much contention."); s.sink->endOfStream(); },
         "aborted"},
        {"the app's result came too late",
         [](HostStream& s) { s.sink->error(wire::kTransactionTimeout, "Transaction timed out."); s.sink->endOfStream(); },
         "deadline-exceeded"},
        {"the stream ended without a verdict", [](HostStream& s) { s.sink->endOfStream(); }, "cancelled"},
    };
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.name);
        // The id is worked out beforehand, because the stream has to exist before the transaction
        // is created: after t1 the loop uses t2, t3 and t4.
        auto stream = host.stream(wire::kTransactionEvents, QStringLiteral("t%1").arg(created + 1));
        stream->onListen = ending.end;
        try {
            // The function does nothing, as the host ends these transactions without announcing an
            // attempt.
            runTask(db.runTransaction([](Transaction&) -> QCoro::Task<> { co_return; }));
            ADD_FAILURE() << "the transaction succeeded";
        } catch (const rt::CloudException& error) {
            EXPECT_EQ(error.code(), ending.code);
        }
    }
}

}  // namespace
