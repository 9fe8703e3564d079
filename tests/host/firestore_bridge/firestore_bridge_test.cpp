/*
 * Sends the operations of the document-database bridge through a real messenger and compares what
 * comes back, mostly by reading documents again through the same bridge. Single requests are
 * answered directly. Listens, transactions and bundles first return an id, whose event channel
 * then delivers values, errors and an end. In a transaction the start event must arrive before
 * reads are made, and the writes are handed over together at the end. Since events need this
 * thread's event loop, the tests wait by turning it, and they wait for the database to settle
 * before claiming that nothing happened.
 */
#include "bridge_fixture.h"

#include <cmath>
#include <limits>

using namespace bridge_testing;

namespace {

// Returns a reference into the snapshot. Using it on a temporary, as in field(get("a/b"), "x"),
// works within one full expression; keeping the reference longer needs a named snapshot.
const EncodableValue& field(const InternalDocumentSnapshot& snapshot, const char* name) {
    // Static, so that the reference returned for an absent field stays valid. It also stands for a
    // snapshot without data, so tests expecting a missing field compare with this text.
    static const EncodableValue missing(QStringLiteral("<missing>"));
    const EncodableValue* value = snapshot.data ? snapshot.data->find(QString::fromUtf8(name)) : nullptr;
    return value ? *value : missing;
}

// Keeps the order of the result, which lets one comparison check both the filtering and the
// sorting.
QStringList paths(const InternalQuerySnapshot& snapshot) {
    QStringList result;
    for (const auto& document : snapshot.documents) result.append(document.path);
    return result;
}

InternalQueryParameters orderedBy(const char* field, bool descending = false) {
    InternalQueryParameters parameters;
    // An ordering is a list of pairs, each a field path and its descending flag. A single pair
    // still needs the outer list.
    parameters.orderBy = EncodableList{EncodableList{fieldPath({QString::fromUtf8(field)}), EncodableValue(descending)}};
    return parameters;
}

EncodableValue condition(const char* field, const char* op, EncodableValue value) {
    // The `where` part takes each condition as a list of three: path, operator, value. The
    // `filters` part uses maps instead, which `fieldFilter` builds.
    return EncodableList{fieldPath({QString::fromUtf8(field)}), text(op), std::move(value)};
}

EncodableValue fieldFilter(const char* field, const char* op, EncodableValue value) {
    return EncodableMap{{text("fieldPath"), fieldPath({QString::fromUtf8(field)})}, {text("op"), text(op)},
                        {text("value"), std::move(value)}};
}

InternalTransactionCommand command(InternalTransactionType type, const char* path,
                                   std::optional<EncodableMap> data = std::nullopt) {
    // The option is left out, so a set made here replaces the document instead of merging into it.
    return InternalTransactionCommand{type, QString::fromUtf8(path), std::move(data), std::nullopt};
}

}  // namespace

TEST_F(FirestoreBridgeTest, DocumentsAreWrittenReadUpdatedAndDeleted) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    DocumentReferenceValue reference;
    // A document reference crosses with its app's name as well as its path, so the value read back
    // equals this one only if the bridge fills in both.
    reference.database.appName = app.appName;
    reference.path = QStringLiteral("businesses/b2");
    set("businesses/b1",
        EncodableMap{{text("name"), text("Till 1")},
                     {text("count"), EncodableValue(std::int32_t{7})},
                     {text("price"), EncodableValue(7.0)},
                     {text("at"), CustomEncodableValue(TimestampValue{1'700'000'000, 5})},
                     {text("when"), CustomEncodableValue(DateTimeValue{1'700'000'000'123})},
                     {text("where"), CustomEncodableValue(GeoPointValue{-1.29, 36.82})},
                     {text("logo"), CustomEncodableValue(BytesValue{QByteArray("\x89PNG", 4)})},
                     {text("owner"), CustomEncodableValue(reference)},
                     {text("nested"), EncodableMap{{text("a"), EncodableList{i64(1), text("x"), EncodableValue()}}}},
                     {text("ratio"), CustomEncodableValue(NonFiniteDouble{nan})},
                     {text("stamped"), CustomEncodableValue(ServerTimestampValue{})}});

    InternalDocumentSnapshot read = get("businesses/b1");
    EXPECT_EQ(read.path, QStringLiteral("businesses/b1"));
    EXPECT_EQ(field(read, "name"), text("Till 1"));
    // The number went in as a 32-bit integer and comes back as a 64-bit one. The price next to it
    // stays a double even though 7.0 has no fraction.
    EXPECT_EQ(field(read, "count"), i64(7));
    EXPECT_EQ(field(read, "price"), EncodableValue(7.0));
    EXPECT_EQ(field(read, "at"), EncodableValue(CustomEncodableValue(TimestampValue{1'700'000'000, 5})));
    // A date-time keeps its milliseconds as a timestamp.
    EXPECT_EQ(field(read, "when"), EncodableValue(CustomEncodableValue(TimestampValue{1'700'000'000, 123'000'000})));
    // A place keeps both coordinates, and the bytes below keep a value that is not valid text.
    EXPECT_EQ(field(read, "where"), EncodableValue(CustomEncodableValue(GeoPointValue{-1.29, 36.82})));
    EXPECT_EQ(field(read, "logo"), EncodableValue(CustomEncodableValue(BytesValue{QByteArray("\x89PNG", 4)})));
    EXPECT_EQ(field(read, "owner"), EncodableValue(CustomEncodableValue(reference)));
    EXPECT_EQ(field(read, "nested"), EncodableValue(EncodableMap{{text("a"), EncodableList{i64(1), text("x"), EncodableValue()}}}));
    const double* ratio = field(read, "ratio").getIf<double>();
    ASSERT_NE(ratio, nullptr);  // a standard double, not a custom value
    // NaN is unequal to itself, so this field cannot be compared like the others and is unwrapped
    // first.
    EXPECT_TRUE(std::isnan(*ratio));
    // The time is filled in by the database, so its kind can be checked but not its value.
    EXPECT_NE(valueAs<TimestampValue>(field(read, "stamped")), nullptr);

    // A text key is one top-level field even with a dot; a field path reaches inside.
    ok(Op::documentReferenceUpdate,
       {toValue(app), toValue(document("businesses/b1", EncodableMap{
                                                            {text("a.b"), text("flat")},
                                                            {fieldPath({"nested", "a"}), text("deep")},
                                                            {text("count"), CustomEncodableValue(IntegerIncrementValue{3})},
                                                            {text("logo"), CustomEncodableValue(DeleteFieldValue{})},
                                                        }))});
    read = get("businesses/b1");
    EXPECT_EQ(field(read, "a.b"), text("flat"));
    // The path reached into the map and replaced the whole list under "a" with one text. A plain
    // "nested" key would have replaced the map itself.
    EXPECT_EQ(field(read, "nested"), EncodableValue(EncodableMap{{text("a"), text("deep")}}));
    // The increment is applied to the stored number: 7 + 3 = 10.
    EXPECT_EQ(field(read, "count"), i64(10));
    // The delete marker removes the field altogether; it does not leave a null behind.
    EXPECT_EQ(field(read, "logo"), text("<missing>"));

    // A merge keeps the other fields, whatever the merge flag says; a plain set replaces.
    DocumentReferenceRequest merge = document("businesses/b1", EncodableMap{{text("name"), text("Till 2")}});
    merge.option = InternalDocumentOption{false, std::nullopt};
    ok(Op::documentReferenceSet, {toValue(app), toValue(merge)});
    read = get("businesses/b1");
    EXPECT_EQ(field(read, "name"), text("Till 2"));
    // Not named in the merge, so the 10 from the update before it must still be there.
    EXPECT_EQ(field(read, "count"), i64(10));
    set("businesses/b1", EncodableMap{{text("only"), EncodableValue(true)}});
    read = get("businesses/b1");
    ASSERT_TRUE(read.data);
    // One field is left, which shows that the plain set dropped the name, the count and everything
    // else.
    EXPECT_EQ(read.data->size(), 1u);

    ok(Op::documentReferenceDelete, {toValue(app), toValue(document("businesses/b1"))});
    read = get("businesses/b1");
    // Reading a missing document is not an error: the snapshot names the path and has no data.
    EXPECT_EQ(read.path, QStringLiteral("businesses/b1"));
    EXPECT_FALSE(read.data);
}

TEST_F(FirestoreBridgeTest, QueriesFilterOrderAndPage) {
    const std::pair<const char*, const char*> sales[] = {{"done", "s1"}, {"pending", "s2"}, {"done", "s3"},
                                                         {"done", "s4"}, {"void", "s5"}};
    // Raised by 10 per sale, so s1 to s5 have the amounts 10 to 50 and ordering by amount is
    // ordering by id.
    std::int64_t amount = 0;
    for (const auto& [status, id] : sales) {
        amount += 10;
        set(QStringLiteral("sales/%1").arg(QLatin1String(id)).toUtf8().constData(),
            EncodableMap{{text("status"), text(status)}, {text("amount"), i64(amount)}});
    }
    auto query = [&](const InternalQueryParameters& parameters) {
        const EncodableValue result = ok(Op::queryGet, {toValue(app), text("sales"), EncodableValue(false),
                                                        toValue(parameters), toValue(InternalGetOptions{})});
        const auto* snapshot = valueAs<InternalQuerySnapshot>(result);
        EXPECT_NE(snapshot, nullptr);
        return snapshot ? *snapshot : InternalQuerySnapshot{};
    };

    // Above 10 leaves s2 to s5. The OR then keeps done or void, which drops s2 as pending and
    // leaves s3, s4 and s5. In descending order these are 50, 40 and 30, and starting after 50
    // passes over s5, so the page is s4, s3.
    InternalQueryParameters parameters = orderedBy("amount", true);
    parameters.where = EncodableList{condition("amount", ">", i64(10))};
    parameters.filters = EncodableMap{{text("op"), text("OR")},
                                      {text("queries"), EncodableList{fieldFilter("status", "==", text("done")),
                                                                      fieldFilter("status", "in", EncodableList{text("void")})}}};
    // The cursor holds a value for the ordering field, not a document or a position, and the entry
    // with exactly that value is left out.
    parameters.startAfter = EncodableList{i64(50)};
    const InternalQuerySnapshot page = query(parameters);
    EXPECT_EQ(paths(page), (QStringList{"sales/s4", "sales/s3"}));
    // A one-time read has no earlier result to compare with, so its documents count as added: the
    // old index is -1 and the new one is the place in the page.
    ASSERT_EQ(page.documentChanges.size(), 2u);
    EXPECT_EQ(page.documentChanges[1].type, DocumentChangeType::added);
    EXPECT_EQ(page.documentChanges[1].oldIndex, -1);
    EXPECT_EQ(page.documentChanges[1].newIndex, 1);
    // The limit counts what is left after filter and cursor, so it takes s4 and not the skipped
    // s5.
    parameters.limit = 1;
    EXPECT_EQ(paths(query(parameters)), (QStringList{"sales/s4"}));

    // A cursor without an ordering does nothing.
    InternalQueryParameters unordered;
    unordered.startAfter = EncodableList{i64(50)};
    EXPECT_EQ(query(unordered).documents.size(), 5u);

    // An operator outside the table makes the query invalid.
    InternalQueryParameters invalid;
    // Operators are matched by exact text. The lower-case "in" worked above, and "IN" is refused.
    invalid.where = EncodableList{condition("status", "IN", EncodableList{text("done")})};
    const HostApiReply refused = call(Op::queryGet, {toValue(app), text("sales"), EncodableValue(false),
                                                     toValue(invalid), toValue(InternalGetOptions{})});
    EXPECT_EQ(refused.code, kFirebaseFirestoreError);
    // The outer code says which service failed; the reason is in the details, where `cloudCode`
    // reads it.
    EXPECT_EQ(cloudCode(refused), QStringLiteral("failed-precondition"));

    // Counting: one response per count; sums are not offered.
    InternalQueryParameters done;
    // The matching sales are s1, s3 and s4, so the count is 3, carried as the double 3.0. Their
    // amounts add up to 80, but the sum asked for beside the count gets no entry in the answer.
    done.where = EncodableList{condition("status", "==", text("done"))};
    const EncodableValue counted =
        ok(Op::aggregateQuery, {toValue(app), text("sales"), toValue(done), toValue(AggregateSource::server),
                                EncodableList{toValue(AggregateQuery{AggregateType::count, std::nullopt}),
                                              toValue(AggregateQuery{AggregateType::sum, QStringLiteral("amount")})},
                                EncodableValue(false)});
    EXPECT_EQ(counted, EncodableValue(EncodableList{toValue(AggregateQueryResponse{AggregateType::count, std::nullopt, 3.0})}));
}

TEST_F(FirestoreBridgeTest, BatchesCommitWhollyOrNotAtAll) {
    set("stock/p1", EncodableMap{{text("qty"), i64(5)}});
    set("stock/p2", EncodableMap{{text("qty"), i64(9)}});
    // One batch mixes the three kinds of command, each on a document of its own, so each effect
    // can be checked separately below.
    ok(Op::writeBatchCommit,
       {toValue(app), EncodableList{toValue(command(InternalTransactionType::set, "stock/p3", EncodableMap{{text("qty"), i64(1)}})),
                                    toValue(command(InternalTransactionType::update, "stock/p1", EncodableMap{{text("qty"), i64(4)}})),
                                    toValue(command(InternalTransactionType::deleteType, "stock/p2"))}});
    EXPECT_EQ(field(get("stock/p3"), "qty"), i64(1));
    EXPECT_EQ(field(get("stock/p1"), "qty"), i64(4));
    EXPECT_FALSE(get("stock/p2").data);

    // An update of a missing document fails the batch: its set is not written.
    const HostApiReply failed = call(
        Op::writeBatchCommit,
        {toValue(app), EncodableList{toValue(command(InternalTransactionType::set, "stock/p4", EncodableMap{{text("qty"), i64(1)}})),
                                     toValue(command(InternalTransactionType::update, "stock/missing", EncodableMap{{text("qty"), i64(1)}}))}});
    // The set of p4 comes first in the list and is valid on its own. Its absence afterwards shows
    // that the batch is not applied command by command.
    EXPECT_EQ(cloudCode(failed), QStringLiteral("not-found"));
    EXPECT_FALSE(get("stock/p4").data);

    // A write that cannot be built drops the batch; its text is the code.
    const HostApiReply refused = call(Op::writeBatchCommit, {toValue(app), EncodableList{text("not a command")}});
    EXPECT_TRUE(refused.isError);
    // This failure arises in the bridge before the database is asked, so the code is the failure's
    // text and there is no cloud code to look for.
    EXPECT_EQ(refused.code, QStringLiteral("bad variant access"));
    EXPECT_EQ(refused.message, QString());
}

TEST_F(FirestoreBridgeTest, QueryListenersStreamChangesOnThePlatformThread) {
    set("sales/a", EncodableMap{{text("amount"), i64(1)}});
    // The request sets the query up and answers with an id. The events flow once the app listens
    // on the channel named by that id.
    const EncodableValue id = ok(Op::querySnapshot, {toValue(app), text("sales"), EncodableValue(false),
                                                     toValue(orderedBy("amount")), toValue(InternalGetOptions{}),
                                                     EncodableValue(false), toValue(ListenSource::defaultSource)});
    ASSERT_NE(id.ifText(), nullptr);
    EXPECT_EQ(id.ifText()->size(), 36);
    auto events = std::make_shared<Events>();
    engine::EventSubscription subscription = listen(kQueryEvents, *id.ifText(), events);

    // Copies the snapshot, so later events that make the vector grow cannot disturb it. `at`
    // throws on an index that has not arrived.
    auto snapshot = [&](std::size_t i) { return *valueAs<InternalQuerySnapshot>(events->values.at(i)); };
    ASSERT_TRUE(testing_support::waitUntil([&] { return events->values.size() == 1; }));
    // The first event is the state at the time of listening, not a change, and holds the document
    // written before the request.
    EXPECT_EQ(paths(snapshot(0)), QStringList{"sales/a"});

    set("sales/b", EncodableMap{{text("amount"), i64(2)}});
    ASSERT_TRUE(testing_support::waitUntil([&] { return events->values.size() == 2; }));
    // The second event reports the difference to the first: b was added and a is unchanged, so
    // there is one change although the result has two documents.
    ASSERT_EQ(snapshot(1).documentChanges.size(), 1u);
    // The added document's fields cross once, in the result at its new place.
    EXPECT_EQ(snapshot(1).documentChanges[0],
              (InternalDocumentChange{DocumentChangeType::added,
                                      InternalDocumentSnapshot{QStringLiteral("sales/b"), std::nullopt,
                                                               InternalSnapshotMetadata{}},
                                      -1, 1}));
    // The fields missing from the change are found here, at the index the change gave as its new
    // place.
    EXPECT_EQ(snapshot(1).documents.at(1),
              (InternalDocumentSnapshot{QStringLiteral("sales/b"), EncodableMap{{text("amount"), i64(2)}},
                                        InternalSnapshotMetadata{}}));

    ok(Op::documentReferenceDelete, {toValue(app), toValue(document("sales/a"))});
    ASSERT_TRUE(testing_support::waitUntil([&] { return events->values.size() == 3; }));
    ASSERT_EQ(snapshot(2).documentChanges.size(), 1u);
    EXPECT_EQ(snapshot(2).documentChanges[0].type, DocumentChangeType::removed);
    // The old index refers to the result before the change, in which a stood at 0 in front of b.
    // The new index is -1 because a is in the new result no more.
    EXPECT_EQ(snapshot(2).documentChanges[0].oldIndex, 0);
    EXPECT_EQ(snapshot(2).documentChanges[0].newIndex, -1);
    EXPECT_TRUE(events->allOnPlatformThread);

    // After a cancel nothing more arrives.
    subscription.cancel();
    // The condition is never true, so this turns the event loop for the full 20 milliseconds and
    // gives the cancel time to reach the host.
    testing_support::waitUntil([] { return false; }, std::chrono::milliseconds(20));
    set("sales/c", EncodableMap{{text("amount"), i64(3)}});
    // First the database finishes its own work, then the loop is turned once more, so an event
    // wrongly sent for c would be in the list before its size is checked.
    ASSERT_TRUE(sdk()->waitForIdle());
    testing_support::waitUntil([] { return false; }, std::chrono::milliseconds(20));
    EXPECT_EQ(events->values.size(), 3u);
    EXPECT_TRUE(events->errors.empty());

    // Listening from the cache is refused, and opens no channel.
    const HostApiReply refused = call(Op::querySnapshot, {toValue(app), text("sales"), EncodableValue(false),
                                                          toValue(InternalQueryParameters{}), toValue(InternalGetOptions{}),
                                                          EncodableValue(false), toValue(ListenSource::cache)});
    EXPECT_EQ(refused.code, QStringLiteral("Listening from cache isn't supported on Windows"));
    EXPECT_EQ(refused.message, QString());
    // No cloud code comes with this refusal; the text in the code field is all the app has to
    // recognise it by.
    EXPECT_TRUE(refused.details.isNull());
}

TEST_F(FirestoreBridgeTest, DocumentListenersAndSyncSignals) {
    set("settings/s", EncodableMap{{text("theme"), text("light")}});
    // A document listen takes the same two steps as a query listen but uses another kind of event
    // channel, so the kind passed to `listen` must fit the request that gave the id.
    const EncodableValue id = ok(Op::documentReferenceSnapshot, {toValue(app), toValue(document("settings/s")),
                                                                 EncodableValue(false), toValue(ListenSource::defaultSource)});
    auto events = std::make_shared<Events>();
    engine::EventSubscription subscription = listen(kDocumentEvents, *id.ifText(), events);
    // Waiting for the first state before writing keeps the two events apart; a write made sooner
    // could already be part of the first one.
    ASSERT_TRUE(testing_support::waitUntil([&] { return events->values.size() == 1; }));
    set("settings/s", EncodableMap{{text("theme"), text("dark")}});
    ASSERT_TRUE(testing_support::waitUntil([&] { return events->values.size() == 2; }));
    EXPECT_EQ(field(*valueAs<InternalDocumentSnapshot>(events->values[1]), "theme"), text("dark"));

    const EncodableValue syncId = ok(Op::snapshotsInSyncSetup, {toValue(app)});
    auto syncs = std::make_shared<Events>();
    engine::EventSubscription inSync = listen(kSnapshotsInSyncEvents, *syncId.ifText(), syncs);
    // At least one signal is awaited instead of an exact number, since the check needs just the
    // first.
    ASSERT_TRUE(testing_support::waitUntil([&] { return !syncs->values.empty(); }));
    // The signal has no content; its arrival is the message.
    EXPECT_TRUE(syncs->values.front().isNull());
}

TEST_F(FirestoreBridgeTest, TransactionReadsThenCommitsTheAppsWrites) {
    set("accounts/a1", EncodableMap{{text("balance"), i64(100)}});
    const EncodableValue id = ok(Op::transactionCreate, {toValue(app), i64(30000), i64(5)});
    ASSERT_NE(id.ifText(), nullptr);
    auto events = std::make_shared<Events>();
    engine::EventSubscription subscription = listen(kTransactionEvents, *id.ifText(), events);

    // The start event must be awaited before any read, because a transaction answers reads only
    // while an attempt is running.
    ASSERT_TRUE(testing_support::waitUntil([&] { return events->values.size() == 1; }));
    EXPECT_EQ(events->values[0], EncodableValue(EncodableMap{{text("appName"), EncodableValue(app.appName)}}));
    const EncodableValue read = ok(Op::transactionGet, {toValue(app), id, text("accounts/a1")});
    EXPECT_EQ(field(*valueAs<InternalDocumentSnapshot>(read), "balance"), i64(100));
    const EncodableValue missing = ok(Op::transactionGet, {toValue(app), id, text("accounts/none")});
    // As with a plain read, a missing document is a successful answer without data, so the app can
    // decide to create it.
    EXPECT_FALSE(valueAs<InternalDocumentSnapshot>(missing)->data);

    // Success here means that the commands were taken over, not that they are written. The commit
    // follows on its own, which is why the test waits for the end of the stream before reading the
    // balances.
    ok(Op::transactionStoreResult,
       {id, toValue(InternalTransactionResult::success),
        EncodableList{toValue(command(InternalTransactionType::update, "accounts/a1", EncodableMap{{text("balance"), i64(150)}})),
                      toValue(command(InternalTransactionType::set, "accounts/a2", EncodableMap{{text("balance"), i64(50)}}))}});
    ASSERT_TRUE(testing_support::waitUntil([&] { return events->done; }));
    // A successful run gives two values, the start and the completion. A repeated attempt would
    // have added another start between them.
    ASSERT_EQ(events->values.size(), 2u);
    EXPECT_EQ(events->values[1], EncodableValue(EncodableMap{{text("complete"), EncodableValue(true)}}));
    EXPECT_TRUE(events->errors.empty());
    EXPECT_EQ(field(get("accounts/a1"), "balance"), i64(150));
    // This account did not exist before, so both an update and a set went through in the same
    // commit.
    EXPECT_EQ(field(get("accounts/a2"), "balance"), i64(50));
}

TEST_F(FirestoreBridgeTest, TransactionThatTimesOutCommitsNothing) {
    set("accounts/t1", EncodableMap{{text("balance"), i64(100)}});
    // The time-out as a 32-bit integer works like a 64-bit one.
    const EncodableValue id = ok(Op::transactionCreate, {toValue(app), EncodableValue(std::int32_t{50}), i64(5)});
    auto events = std::make_shared<Events>();
    engine::EventSubscription subscription = listen(kTransactionEvents, *id.ifText(), events);
    ASSERT_TRUE(testing_support::waitUntil([&] { return events->done; }));
    ASSERT_EQ(events->values.size(), 1u);  // the attempt's start only
    // The failure arrives as an error event followed by the end of the stream, so waiting for
    // `done` is enough to have both.
    ASSERT_EQ(events->errors.size(), 1u);
    EXPECT_EQ(events->errors[0].code, QStringLiteral("Timeout"));
    EXPECT_EQ(events->errors[0].message, QStringLiteral("Transaction timed out."));
    EXPECT_EQ(field(get("accounts/t1"), "balance"), i64(100));

    // A late result finds the transaction and changes nothing; reads need a running attempt.
    ok(Op::transactionStoreResult,
       {id, toValue(InternalTransactionResult::success),
        EncodableList{toValue(command(InternalTransactionType::update, "accounts/t1", EncodableMap{{text("balance"), i64(0)}}))}});
    // A wrongly accepted result would be written in the background. Letting the database settle
    // first makes the unchanged balance a real proof.
    ASSERT_TRUE(sdk()->waitForIdle());
    EXPECT_EQ(field(get("accounts/t1"), "balance"), i64(100));
    const HostApiReply notRunning = call(Op::transactionGet, {toValue(app), id, text("accounts/t1")});
    // The same id was accepted for storing a result just above, but reading needs a running
    // attempt, and the code is the same as for an id that does not exist.
    EXPECT_EQ(notRunning.code, QStringLiteral("transaction_not_found"));
    const HostApiReply unknown = call(Op::transactionStoreResult, {text("no-such-id"), toValue(InternalTransactionResult::success),
                                                                   EncodableValue()});
    EXPECT_EQ(unknown.code, QStringLiteral("transaction_not_found"));
    EXPECT_EQ(unknown.message, QStringLiteral("Transaction not found"));
    // For an unknown id the details hold the id itself, so the app can tell which transaction was
    // meant.
    EXPECT_EQ(unknown.details, text("no-such-id"));
}

TEST_F(FirestoreBridgeTest, TransactionFailureVerdictAndCancelledRetryWriteNothing) {
    set("accounts/c1", EncodableMap{{text("balance"), i64(1)}});

    // The app's "failure" verdict: its commands are not applied.
    const EncodableValue refusedId = ok(Op::transactionCreate, {toValue(app), i64(30000), i64(5)});
    auto refused = std::make_shared<Events>();
    engine::EventSubscription first = listen(kTransactionEvents, *refusedId.ifText(), refused);
    ASSERT_TRUE(testing_support::waitUntil([&] { return refused->values.size() == 1; }));
    // The request itself succeeds even though it carries a failure verdict; the outcome is
    // reported on the event stream.
    ok(Op::transactionStoreResult,
       {refusedId, toValue(InternalTransactionResult::failure),
        EncodableList{toValue(command(InternalTransactionType::update, "accounts/c1", EncodableMap{{text("balance"), i64(9)}}))}});
    ASSERT_TRUE(testing_support::waitUntil([&] { return refused->done; }));
    // The update to 9 was sent along with the verdict, so the balance of 1 checked below shows
    // that the verdict decides and not the commands.
    ASSERT_EQ(refused->errors.size(), 1u);
    EXPECT_EQ(refused->errors[0].code, QStringLiteral("transaction_error"));
    EXPECT_EQ(field(get("accounts/c1"), "balance"), i64(1));

    // A first attempt whose read changed underneath retries; cancelling the
    // retry must not commit the first attempt's writes.
    const EncodableValue id = ok(Op::transactionCreate, {toValue(app), i64(30000), i64(5)});
    auto events = std::make_shared<Events>();
    engine::EventSubscription subscription = listen(kTransactionEvents, *id.ifText(), events);
    ASSERT_TRUE(testing_support::waitUntil([&] { return events->values.size() == 1; }));
    // This read ties the attempt to the balance of 1. The plain set to 2 that follows changes the
    // document behind it, so the commit cannot go through as it stands.
    ok(Op::transactionGet, {toValue(app), id, text("accounts/c1")});
    set("accounts/c1", EncodableMap{{text("balance"), i64(2)}});
    ok(Op::transactionStoreResult,
       {id, toValue(InternalTransactionResult::success),
        EncodableList{toValue(command(InternalTransactionType::update, "accounts/c1", EncodableMap{{text("balance"), i64(100)}}))}});
    // The second value is the start event of the retry. By now the first attempt has handed over
    // its write of 100 without it being committed.
    ASSERT_TRUE(testing_support::waitUntil([&] { return events->values.size() == 2; }));
    subscription.cancel();
    // Waits in slices of one millisecond, so this thread's event loop turns in between and work
    // that needs this thread can finish. One long wait would hold it up.
    ASSERT_TRUE(testing_support::waitUntil([&] { return sdk()->waitForIdle(std::chrono::milliseconds(1)); }));
    // The result is the outside write: not 1, the value first read, and not 100, the value of the
    // abandoned attempt.
    EXPECT_EQ(field(get("accounts/c1"), "balance"), i64(2));
}

TEST_F(FirestoreBridgeTest, CloudFailuresCrossAsErrorRecords) {
    const HostApiReply missing = call(Op::documentReferenceUpdate,
                                      {toValue(app), toValue(document("stock/none", EncodableMap{{text("qty"), i64(1)}}))});
    // The message appears twice, once in the reply and once in its details, and both must be the
    // same text. Its wording is left open.
    ASSERT_TRUE(missing.isError);
    EXPECT_EQ(missing.code, QStringLiteral("firebase_firestore"));
    EXPECT_FALSE(missing.message.isEmpty());
    EXPECT_EQ(missing.details, EncodableValue(EncodableMap{{text("code"), text("not-found")},
                                                           {text("message"), EncodableValue(missing.message)}}));

    // The error is tied to a path, so the other documents of this test are not affected by it.
    sdk()->injectError(QStringLiteral("secret/doc"), cloud_sdk::ErrorCode::PermissionDenied, QStringLiteral("No access"));
    const HostApiReply denied = call(Op::documentReferenceGet, {toValue(app), toValue(document("secret/doc"))});
    EXPECT_EQ(cloudCode(denied), QStringLiteral("permission-denied"));
    EXPECT_EQ(denied.message, QStringLiteral("No access"));

    // With the network off every read fails as unavailable, until it is back.
    set("stock/p1", EncodableMap{{text("qty"), i64(1)}});
    ok(Op::disableNetwork, {toValue(app)});
    // The document was written while the network was on, so this failure cannot be taken for a
    // missing document.
    const HostApiReply offline = call(Op::documentReferenceGet, {toValue(app), toValue(document("stock/p1"))});
    EXPECT_EQ(offline.code, QStringLiteral("firebase_firestore"));
    EXPECT_EQ(cloudCode(offline), QStringLiteral("unavailable"));
    ok(Op::enableNetwork, {toValue(app)});
    // The same read works again after the network is back, on the same instance and with the data
    // kept.
    EXPECT_EQ(field(get("stock/p1"), "qty"), i64(1));
}

TEST_F(FirestoreBridgeTest, ArgumentsFollowTheCallConvention) {
    const EncodableValue request = toValue(document("a/b"));
    struct Case {
        Op operation;
        EncodableValue message;
        EncodableValue expected;
    };
    // The first cases fail while the arguments are unpacked, with the same texts as the core
    // bridge. The two sets fail later, when their data is turned into database values: a plain
    // byte list and a number as key are refused. The remaining cases reach their operation, and
    // answer either with success or with a fixed refusal.
    const Case cases[] = {
        {Op::documentReferenceGet, EncodableList{EncodableValue(), request}, failure("app_arg unexpectedly null.")},
        {Op::documentReferenceGet, EncodableList{toValue(app), EncodableValue()}, failure("request_arg unexpectedly null.")},
        {Op::documentReferenceSnapshot,
         EncodableList{toValue(app), EncodableValue(), EncodableValue(true), toValue(ListenSource::defaultSource)},
         failure("parameters_arg unexpectedly null.")},
        {Op::aggregateQuery,
         EncodableList{toValue(app), text("sales"), toValue(InternalQueryParameters{}), EncodableValue(), EncodableValue(),
                       EncodableValue(false)},
         failure("source_arg unexpectedly null.")},
        {Op::setLoggingEnabled, EncodableList{EncodableValue()}, failure("logging_enabled_arg unexpectedly null.")},
        {Op::documentReferenceGet, EncodableList{request, request}, failure("Bad any_cast")},
        {Op::documentReferenceGet, EncodableMap{{text("app"), toValue(app)}}, failure("bad variant access")},
        {Op::transactionStoreResult, EncodableList{text("id"), toValue(InternalTransactionResult::success)},
         failure("invalid vector subscript")},
        {Op::documentReferenceSet,
         EncodableList{toValue(app), toValue(document("a/b", EncodableMap{{text("raw"), std::vector<std::uint8_t>{1, 2}}}))},
         failure("Unsupported EncodableValue type")},
        {Op::documentReferenceSet,
         EncodableList{toValue(app), toValue(document("a/b", EncodableMap{{i64(1), text("x")}}))},
         failure("Unsupported key type")},
        {Op::setLoggingEnabled, EncodableList{EncodableValue(false)}, EncodableList{EncodableValue()}},
        {Op::setIndexConfiguration, EncodableList{toValue(app), text("{}")},
         EncodableList{EncodableValue(firestore_bridge::kIndexConfigurationRefusal), EncodableValue(QString()), EncodableValue()}},
        {Op::persistenceCacheIndexManagerRequest,
         EncodableList{toValue(app), toValue(PersistenceCacheIndexManagerRequestEnum::deleteAllIndexes)},
         EncodableList{text("Not implemented on Windows"), EncodableValue(QString()), EncodableValue()}},
        {Op::executePipeline, EncodableList{toValue(app), EncodableList{}, text("not a map")},
         EncodableList{text("Not implemented on Windows"), EncodableValue(QString()), EncodableValue()}},
    };
    for (const Case& c : cases) {
        const QString channel = firestoreChannelName(c.operation);
        // Sent raw and compared whole, because `call` would take the answer apart. An answer
        // without data has no value and so is unequal to any expected list.
        const auto reply = sendRaw(channel, firestoreMessageCodec(WireSide::App).encodeMessage(c.message));
        EXPECT_EQ(reply, c.expected) << operationName(c.operation);
    }
    EXPECT_FALSE(get("a/b").data);  // nothing was written

    // A message the codec cannot read gets an answer without data.
    QByteArray undecodable = firestoreMessageCodec(WireSide::App).encodeMessage(EncodableList{toValue(app)});
    undecodable.append(char(149));
    undecodable.append(char(13));
    undecodable.append(char(0));
    // In the standard encoding byte 0 is the list's type and byte 1 its size, here raised from 1
    // to 2. Without this the appended bytes would be trailing data, which is another kind of
    // error.
    undecodable[1] = 2;  // the list now holds two elements, the second a record over a map
    const QString channel = firestoreChannelName(Op::documentReferenceGet);
    EXPECT_EQ(readHostApiReply(sendRaw(channel, undecodable), channel).code, QStringLiteral("channel-error"));
}

TEST_F(FirestoreBridgeTest, BundlesAreNotSupportedHere) {
    const QByteArray bytes("{\"metadata\":{}}");
    // The request succeeds and gives an id like the other streams; the refusal arrives as an error
    // event on that channel.
    const EncodableValue id =
        ok(Op::loadBundle, {toValue(app), std::vector<std::uint8_t>(bytes.begin(), bytes.end())});
    auto events = std::make_shared<Events>();
    engine::EventSubscription subscription = listen(kLoadBundleEvents, *id.ifText(), events);
    ASSERT_TRUE(testing_support::waitUntil([&] { return events->done; }));
    ASSERT_EQ(events->errors.size(), 1u);
    EXPECT_EQ(events->errors[0].code, QStringLiteral("firebase_firestore"));
    EXPECT_EQ(events->errors[0].message, QStringLiteral("Error loading the bundle"));
    ASSERT_NE(events->errors[0].details.ifMap(), nullptr);
    // The details carry a code of their own for bundles, beside the general code of the error.
    EXPECT_EQ(*events->errors[0].details.ifMap()->find(QStringLiteral("code")), text("load-bundle-error"));

    const HostApiReply named = call(Op::namedQueryGet, {toValue(app), text("latest"), toValue(InternalGetOptions{})});
    // A named query has no stream, so it is refused directly, with the refusal's text as the code.
    EXPECT_EQ(named.code, firestore_bridge::kNamedQueryRefusal);
}

TEST_F(FirestoreBridgeTest, OneInstancePerAppAndDatabaseUntilTerminated) {
    // The first request decides the settings of the instance: 50'000'000 is kept. The second asks
    // for 70'000'000 and is served by the same instance without changing it.
    FirestoreAppMessage first = app;
    first.settings.persistenceEnabled = true;
    first.settings.cacheSizeBytes = 50'000'000;
    ok(Op::documentReferenceGet, {toValue(first), toValue(document("a/b"))});
    FirestoreAppMessage second = app;
    second.settings.persistenceEnabled = true;
    second.settings.cacheSizeBytes = 70'000'000;
    ok(Op::documentReferenceGet, {toValue(second), toValue(document("a/b"))});
    EXPECT_EQ(sdk()->settings().cacheSizeBytes(), 50'000'000);

    // After a terminate the next request makes a fresh instance with its own settings.
    set("a/b", EncodableMap{{text("x"), i64(1)}});
    ok(Op::terminate, {toValue(app)});
    // `sdk` already returns the new instance here, and the rights granted in the set-up ended with
    // the old one.
    sdk()->grantServiceRights();  // the fresh instance, as the fixture's first one
    FirestoreAppMessage third = app;
    third.settings.host = QStringLiteral("localhost:8080");
    third.settings.sslEnabled = false;
    ok(Op::documentReferenceGet, {toValue(third), toValue(document("a/b"))});
    // The settings of the third request take effect, although the test has already looked the
    // instance up to grant its rights.
    EXPECT_EQ(sdk()->settings().host(), QStringLiteral("localhost:8080"));
    EXPECT_FALSE(sdk()->settings().isSslEnabled());
    // The third request names no cache size, so the default shows that the earlier 50'000'000 did
    // not carry over to the fresh instance.
    EXPECT_EQ(sdk()->settings().cacheSizeBytes(), cloud_sdk::Settings::kDefaultCacheSizeBytes);
    // The document was written through the terminated instance, so the data outlives the instance
    // that wrote it.
    EXPECT_EQ(field(get("a/b"), "x"), i64(1));
}

TEST_F(FirestoreBridgeTest, StreamsEndQuietlyWhenTheEngineGoesAway) {
    const EncodableValue id = ok(Op::querySnapshot, {toValue(app), text("sales"), EncodableValue(false),
                                                     toValue(InternalQueryParameters{}), toValue(InternalGetOptions{}),
                                                     EncodableValue(false), toValue(ListenSource::defaultSource)});
    auto events = std::make_shared<Events>();
    engine::EventSubscription subscription = listen(kQueryEvents, *id.ifText(), events);
    ASSERT_TRUE(testing_support::waitUntil([&] { return events->values.size() == 1; }));

    const EncodableValue transactionId = ok(Op::transactionCreate, {toValue(app), i64(30000), i64(1)});
    auto transaction = std::make_shared<Events>();
    engine::EventSubscription running = listen(kTransactionEvents, *transactionId.ifText(), transaction);
    // Both streams must be running before the registrar goes: the query has delivered its first
    // state and the transaction is waiting for the app's result.
    ASSERT_TRUE(testing_support::waitUntil([&] { return transaction->values.size() == 1; }));

    // The plugin goes with its engine; a waiting attempt stops waiting.
    registrar.reset();
    // With the bridge gone the write has to go directly to the database. It falls into the
    // collection the query was listening to, so a listener left behind would report it.
    auto db = sdk();
    db->document(QStringLiteral("sales/late")).set({{QStringLiteral("amount"), cloud_sdk::FieldValue::fromInt(1)}});
    ASSERT_TRUE(testing_support::waitUntil([&] { return db->waitForIdle(std::chrono::milliseconds(1)); }));
    testing_support::waitUntil([] { return false; }, std::chrono::milliseconds(20));
    // Both counts are the same as before the reset, so neither the new sale nor an outcome of the
    // transaction was delivered.
    EXPECT_EQ(events->values.size(), 1u);
    EXPECT_EQ(transaction->values.size(), 1u);
    EXPECT_TRUE(transaction->errors.empty());

    // Its channels have no handler any more.
    const HostApiReply gone = call(Op::documentReferenceGet, {toValue(app), toValue(document("a/b"))});
    // Without a handler the messenger answers without data, the same result as for a message the
    // codec cannot read.
    EXPECT_EQ(gone.code, QStringLiteral("channel-error"));
    // The fixture's clean-up sends its terminate through the bridge and skips it when the
    // registrar is gone, so this test ends the database itself.
    db->terminate();
}

// A day of sales runs thousands of transactions and listens: the handlers of
// streams that ended (finished here or cancelled by the app) are freed, and
// their channels answer no more.
TEST_F(FirestoreBridgeTest, EndedStreamsFreeTheirHandlersAndChannels) {
    set("accounts/a1", EncodableMap{{text("balance"), i64(100)}});
    // Probes a stream's channel by sending a bare cancel. A handler gives some answer, even if it
    // is an error, while a channel without one answers with no data, so emptiness alone tells
    // whether the handler still exists.
    const auto channelAnswers = [&](const QString& kind, const EncodableValue& id) {
        const QByteArray cancel =
            firestoreMethodCodec(WireSide::App).encodeMethodCall(engine::MethodCall{QStringLiteral("cancel"), EncodableValue()});
        auto answer = std::make_shared<std::optional<QByteArray>>();
        pipe.appEnd().send(firestoreEventChannelName(kind, *id.ifText()), cancel,
                           [answer](const QByteArray& reply) { *answer = reply; });
        EXPECT_TRUE(testing_support::waitUntil([answer] { return answer->has_value(); }));
        return answer->has_value() && !(*answer)->isEmpty();
    };

    // A finished transaction.
    const EncodableValue transaction = ok(Op::transactionCreate, {toValue(app), i64(30000), i64(5)});
    auto events = std::make_shared<Events>();
    engine::EventSubscription subscription = listen(kTransactionEvents, *transaction.ifText(), events);
    ASSERT_TRUE(testing_support::waitUntil([&] { return events->values.size() == 1; }));
    // An empty command list is a valid result: the transaction completes without writing anything.
    ok(Op::transactionStoreResult, {transaction, toValue(InternalTransactionResult::success), EncodableList{}});
    ASSERT_TRUE(testing_support::waitUntil([&] { return events->done; }));

    // A query listen the app cancels.
    const EncodableValue query = ok(Op::querySnapshot, {toValue(app), text("accounts"), EncodableValue(false),
                                                        toValue(orderedBy("balance")), toValue(InternalGetOptions{}),
                                                        EncodableValue(false), toValue(ListenSource::defaultSource)});
    auto queryEvents = std::make_shared<Events>();
    engine::EventSubscription querySubscription = listen(kQueryEvents, *query.ifText(), queryEvents);
    // The listen must have delivered something before it is cancelled, so that a stream which
    // really ran is being ended.
    ASSERT_TRUE(testing_support::waitUntil([&] { return !queryEvents->values.empty(); }));
    querySubscription.cancel();
    // One more round trip on that channel: the cancel has been handled (it
    // answers that nothing is left to cancel).
    EXPECT_TRUE(channelAnswers(kQueryEvents, query));

    // The next registration finds both ended and lets them go.
    const EncodableValue next = ok(Op::transactionCreate, {toValue(app), i64(30000), i64(5)});
    ASSERT_NE(next.ifText(), nullptr);
    // Both probes come after the new registration because ended handlers are let go at that point.
    // The query's channel still answered after its cancel, just before it.
    EXPECT_FALSE(channelAnswers(kTransactionEvents, transaction));
    EXPECT_FALSE(channelAnswers(kQueryEvents, query));
    EXPECT_TRUE(channelAnswers(kTransactionEvents, next));  // not listened to yet: kept
    const HostApiReply late = call(Op::transactionStoreResult,
                                   {transaction, toValue(InternalTransactionResult::success), EncodableList{}});
    // Here a late result is an error, whereas after a time-out it was still accepted: in that test
    // no further stream was registered, so the ended transaction had not yet been let go.
    EXPECT_TRUE(late.isError);
}
