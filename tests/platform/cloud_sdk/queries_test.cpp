/*
 * Runs queries on a small known collection and compares the ids that come back, in order, with
 * lists worked out by hand. All but the last test use a fixture that commits six documents first,
 * so an expected list makes sense only beside that data. The last test starts from the plain
 * fixture, writes sixty documents of its own and has no hand-made lists: it runs each query by two
 * routes and expects the same answer, before and after the documents are rewritten.
 */
#include "cloud_sdk_fixture.h"

#include <limits>

using namespace cloud_sdk_testing;

namespace {


class CloudQueryTest : public CloudTest {
protected:
    void SetUp() override {
        CloudTest::SetUp();
        // Ids are chosen so that id order differs from value order.
        WriteBatch batch = db->batch();
        auto add = [&](const char* id, MapFieldValue data) { batch.set(items().document(k(id)), data); };
        // The special cases sit in the data: c and d hold the same n as integer and as double, e
        // holds NaN, and f has no n. tags is missing from c, e and f and empty in d. Changing one
        // value shifts expected lists in several tests.
        add("a", {{k("n"), I(3)}, {k("group"), S("x")}, {k("tags"), A({S("red"), S("blue")})}, {k("mixed"), D(2.5)}});
        add("b", {{k("n"), D(1.5)}, {k("group"), S("y")}, {k("tags"), A({S("green")})}, {k("mixed"), S("text")}});
        add("c", {{k("n"), I(1)}, {k("group"), S("x")}, {k("mixed"), FieldValue::null()}});
        add("d", {{k("n"), D(1.0)}, {k("group"), S("z")}, {k("tags"), A({})}, {k("mixed"), B(true)}});
        add("e", {{k("n"), D(std::numeric_limits<double>::quiet_NaN())}, {k("group"), S("y")}, {k("mixed"), I(2)}});
        add("f", {{k("group"), S("x")}, {k("mixed"), FieldValue::fromTimestamp({10, 0})}});  // no n
        ok(batch.commit());
    }

    CollectionReference items() { return db->collection(k("shops/s1/items")); }

    // The ids keep the order of the result, so one comparison checks both which documents match
    // and how they are sorted.
    std::vector<QString> run(const Query& query) { return ids(value(query.get())); }
};

}  // namespace

TEST_F(CloudQueryTest, OrdersNumbersAcrossIntAndDoubleThenByDocumentId) {
    EXPECT_EQ(run(items().orderBy(f("n"))), ids({"e", "c", "d", "b", "a"}));  // NaN first; 1 and 1.0 tie by id
    // Descending reverses the tie-break too: d comes before c, although both have n equal to 1. f
    // is in neither list, since a document without the ordering field is left out.
    EXPECT_EQ(run(items().orderBy(f("n"), Query::Direction::Descending)), ids({"a", "b", "d", "c", "e"}));
    EXPECT_EQ(run(items()), ids({"a", "b", "c", "d", "e", "f"}));
    // Mixed types sort by the cloud's type order.
    EXPECT_EQ(run(items().orderBy(f("mixed"))), ids({"c", "d", "e", "a", "f", "b"}));
}

TEST_F(CloudQueryTest, FieldFiltersMatchTheCloudsRules) {
    struct Case {
        const char* name;
        Query query;
        std::vector<QString> expected;
    };
    // Without an explicit order, a != or range filter sorts by its own field and then by id: n < 2
    // gives c, d, b. Equality, in and array filters keep id order, so in ["y", "z"] gives b, d, e
    // and does not group the two "y" documents. In the last case the group filter admits a, b, c,
    // e and f; of these only b has the green tag and only c the null.
    const std::vector<Case> cases = {
        {"== int matches the equal double", items().where(f("n"), Operator::Equal, I(1)), ids({"c", "d"})},
        {"== NaN", items().where(f("n"), Operator::Equal, D(std::numeric_limits<double>::quiet_NaN())), ids({"e"})},
        {"!= leaves out missing fields, orders by the field", items().where(f("group"), Operator::NotEqual, S("x")), ids({"b", "e", "d"})},
        {"< skips NaN", items().where(f("n"), Operator::LessThan, I(2)), ids({"c", "d", "b"})},
        {"<= across int and double", items().where(f("n"), Operator::LessThanOrEqual, D(1.0)), ids({"c", "d"})},
        {">", items().where(f("n"), Operator::GreaterThan, D(1.0)), ids({"b", "a"})},
        {">= only compares within a type", items().where(f("mixed"), Operator::GreaterThanOrEqual, I(0)), ids({"e", "a"})},
        {"array-contains", items().where(f("tags"), Operator::ArrayContains, S("blue")), ids({"a"})},
        {"array-contains-any", items().where(f("tags"), Operator::ArrayContainsAny, A({S("green"), S("red")})), ids({"a", "b"})},
        {"in", items().where(f("group"), Operator::In, A({S("y"), S("z")})), ids({"b", "d", "e"})},
        {"not-in", items().where(f("group"), Operator::NotIn, A({S("x"), S("z")})), ids({"b", "e"})},
        {"== null", items().where(f("mixed"), Operator::Equal, FieldValue::null()), ids({"c"})},
        {"document id in", items().where(FieldPath::documentId(), Operator::In, A({S("b"), S("f")})), ids({"b", "f"})},
        {"document id range", items().where(FieldPath::documentId(), Operator::GreaterThan, S("d")), ids({"e", "f"})},
        {"and", items().where(f("group"), Operator::Equal, S("x")).where(f("n"), Operator::GreaterThan, I(1)), ids({"a"})},
        {"or", items().where(Filter::anyOf({Filter::field(f("group"), Operator::Equal, S("z")),
                                              Filter::field(f("n"), Operator::Equal, I(3))})),
         ids({"a", "d"})},
        {"or inside and",
         items().where(Filter::allOf({Filter::field(f("group"), Operator::In, A({S("x"), S("y")})),
                                      Filter::anyOf({Filter::field(f("tags"), Operator::ArrayContains, S("green")),
                                                     Filter::field(f("mixed"), Operator::Equal, FieldValue::null())})})),
         ids({"b", "c"})},
    };
    for (const auto& c : cases) EXPECT_EQ(run(c.query), c.expected) << c.name;
}

TEST_F(CloudQueryTest, CursorsByValuesAndBySnapshot) {
    // The full sort key is n and then the document id. A cursor may give just the leading part;
    // whatever agrees with it there counts as a tie, so startAt with 1 keeps both c and d and
    // startAfter skips both.
    const Query byN = items().orderBy(f("n"));  // e(NaN) c(1) d(1.0) b(1.5) a(3)
    EXPECT_EQ(run(byN.startAt({I(1)})), ids({"c", "d", "b", "a"}));
    EXPECT_EQ(run(byN.startAfter({D(1.0)})), ids({"b", "a"}));
    EXPECT_EQ(run(byN.endAt({D(1.5)})), ids({"e", "c", "d", "b"}));
    EXPECT_EQ(run(byN.endBefore({I(1)})), ids({"e"}));
    // The implicit document-id ordering takes a cursor value as well.
    EXPECT_EQ(run(byN.startAfter({I(1), S("c")})), ids({"d", "b", "a"}));
    // The start names both parts of the key, the end only n: c drops out because its id is below
    // d, and b stays because endAt includes the tie on 1.5.
    EXPECT_EQ(run(byN.startAt({I(1), S("d")}).endAt({D(1.5)})), ids({"d", "b"}));

    // A snapshot cursor marks one exact position, here n 1.0 and id d. So endBefore(d) still
    // returns c, which has the same n but a smaller id, while endBefore with the value 1 returned
    // e alone.
    const DocumentSnapshot d = value(items().document(k("d")).get());
    EXPECT_EQ(run(byN.startAfter(d)), ids({"b", "a"}));
    EXPECT_EQ(run(byN.startAt(d).limit(2)), ids({"d", "b"}));
    EXPECT_EQ(run(byN.endBefore(d)), ids({"e", "c"}));
    EXPECT_EQ(run(items().orderBy(f("n"), Query::Direction::Descending).startAfter(d)), ids({"c", "e"}));
    EXPECT_EQ(run(items().startAfter({S("d")})), ids({"e", "f"}));

    // Paging with limit and startAfter the last document walks the whole result once.
    std::vector<QString> paged;
    // The pages are a c, f b and e d, and an empty one ends the loop. The first break falls
    // between c and f, which share group "x"; a cursor on the group value alone would skip f, but
    // the snapshot brings its id along.
    Query page = items().orderBy(f("group")).limit(2);
    while (true) {
        const QuerySnapshot snapshot = value(page.get());
        if (snapshot.empty()) break;
        for (const auto& doc : snapshot.documents()) paged.push_back(doc.id());
        page = items().orderBy(f("group")).startAfter(snapshot.documents().back()).limit(2);
    }
    EXPECT_EQ(paged, ids({"a", "c", "f", "b", "e", "d"}));

    // Three values are more than the sort key has parts: n and the implicit id.
    EXPECT_THROW(byN.startAt({I(1), S("c"), I(3)}), InvalidArgumentError);
    const DocumentSnapshot f_ = value(items().document(k("f")).get());
    EXPECT_THROW(byN.startAt(f_), InvalidArgumentError);  // f has no n
}

TEST_F(CloudQueryTest, LimitsAndLimitToLast) {
    EXPECT_EQ(run(items().limit(2)), ids({"a", "b"}));
    EXPECT_EQ(run(items().orderBy(f("n")).limit(2)), ids({"e", "c"}));
    EXPECT_EQ(run(items().orderBy(f("n")).limitToLast(2)), ids({"b", "a"}));
    EXPECT_EQ(run(items().orderBy(f("n")).limit(1).limitToLast(3)), ids({"d", "b", "a"}));  // the last call wins
    // A zero limit throws while the query is built. The unordered limitToLast below is refused
    // only once it runs, through the future or as a listener event.
    EXPECT_THROW(items().limit(0), InvalidArgumentError);

    // The cloud runs a limit to last only against an explicit order.
    const Future<QuerySnapshot> unordered = finished(items().limitToLast(2).get());
    EXPECT_EQ(unordered.errorCode(), ErrorCode::InvalidArgument);
    Recorder<QuerySnapshot> events;
    ListenerRegistration registration = items().limitToLast(2).addSnapshotListener(events.callback());
    idle();
    // An assertion, not an expectation, because last() needs an event to return.
    ASSERT_EQ(events.count(), 1u);
    EXPECT_EQ(events.last().code, ErrorCode::InvalidArgument);
    registration.remove();
}

TEST_F(CloudQueryTest, CollectionGroupsAndCounts) {
    ok(db->document(k("shops/s2/items/a")).set({{k("group"), S("x")}}));
    ok(db->document(k("shops/s2/items/a/items/deep")).set({{k("group"), S("x")}}));
    ok(db->document(k("other/items")).set({{k("group"), S("x")}}));  // a document named "items", not a collection

    const Query group = db->collectionGroup(k("items")).where(f("group"), Operator::Equal, S("x"));
    std::vector<QString> paths;
    // Paths are compared, not ids, as the id a occurs in both shops. The whole path sets the
    // order, so s1 comes before s2.
    for (const auto& doc : value(group.get()).documents()) paths.push_back(doc.reference().path());
    EXPECT_EQ(paths, (std::vector<QString>{k("shops/s1/items/a"), k("shops/s1/items/c"), k("shops/s1/items/f"),
                                           k("shops/s2/items/a"), k("shops/s2/items/a/items/deep")}));

    EXPECT_EQ(value(items().count().get()).count(), 6);
    EXPECT_EQ(value(group.count().get()).count(), 5);
    // Four documents have n above 0, a to d; the count obeys the limit and stops at 2.
    EXPECT_EQ(value(items().where(f("n"), Operator::GreaterThan, I(0)).limit(2).count().get()).count(), 2);
    EXPECT_EQ(value(db->collection(k("empty")).count().get()).count(), 0);
}

TEST_F(CloudQueryTest, InvalidQueriesFailOrThrow) {
    // A default-constructed query has no database behind it and fails through its future. The
    // malformed filters below throw earlier, while the query is being built.
    const Future<QuerySnapshot> invalid = finished(Query().get());
    EXPECT_EQ(invalid.errorCode(), ErrorCode::FailedPrecondition);
    EXPECT_EQ(finished(AggregateQuery().get()).errorCode(), ErrorCode::FailedPrecondition);
    EXPECT_THROW(items().where(f("n"), Operator::In, A({})), InvalidArgumentError);
    EXPECT_THROW(items().where(f("n"), Operator::In, I(1)), InvalidArgumentError);
    EXPECT_THROW(items().where(f("n"), Operator::LessThan, FieldValue::null()), InvalidArgumentError);
    EXPECT_THROW(items().where(FieldPath::documentId(), Operator::Equal, S("a/b")), InvalidArgumentError);
    EXPECT_THROW(items().where(f("n"), Operator::Equal, FieldValue::serverTimestamp()), InvalidArgumentError);
    EXPECT_THROW(db->collectionGroup(k("a/b")), InvalidArgumentError);
}

TEST_F(CloudQueryTest, SnapshotsCarryChangesAndReadSourceMetadata) {
    const QuerySnapshot snapshot = value(items().orderBy(f("n")).get());
    const auto changes = snapshot.documentChanges();
    ASSERT_EQ(changes.size(), 5u);
    // A one-off get has no earlier snapshot to differ from, so each document counts as added, has
    // no old index, and its new index is its place in the result.
    for (size_t i = 0; i < changes.size(); ++i) {
        EXPECT_EQ(changes[i].type(), DocumentChange::Type::Added);
        EXPECT_EQ(changes[i].oldIndex(), DocumentChange::npos);
        EXPECT_EQ(changes[i].newIndex(), i);
    }
    EXPECT_FALSE(snapshot.metadata().isFromCache);
    EXPECT_TRUE(value(items().get(Source::Cache)).metadata().isFromCache);

    // A missing document is no error from the server, but is from the cache.
    EXPECT_FALSE(value(items().document(k("zz")).get()).exists());
    EXPECT_EQ(finished(items().document(k("zz")).get(Source::Cache)).errorCode(), ErrorCode::Unavailable);
}

// Queries that read through the field index give what a scan of every row
// gives (a collection-group query scans), for values of every kind.
TEST_F(CloudTest, IndexedQueriesMatchAFullScan) {
    auto items = db->collection(QStringLiteral("items"));
    // Some of the 21 values nearly coincide: 2 and 2.0, or an integer one above 2^53 beside 2^53
    // as a double. Converted to double, those last two become equal, so comparing them that way
    // would lose their order.
    const std::vector<FieldValue> values = {
        FieldValue::null(), B(false), B(true), I(-3), D(-2.5), I(0), D(-0.0), I(2), D(2.0), D(2.5), I(9007199254740993LL),
        D(9007199254740992.0), FieldValue::fromTimestamp({-5, 0}), FieldValue::fromTimestamp({1'700'000'000, 5}),
        S(""), S("a"), S("ab"), S("b"), S("é"), A({I(1)}), M({{QStringLiteral("x"), I(1)}}),
    };
    WriteBatch batch = db->batch();
    for (int i = 0; i < 60; ++i) {
        MapFieldValue data{{QStringLiteral("k"), S(i % 3 ? "a" : "b")}, {QStringLiteral("n"), I(i % 7)}};
        // 5 and 21 share no factor, so i * 5 % 21 visits the whole list before it repeats.
        // Documents 5, 16, 27, 38 and 49 get no v and must stay out of results ordered by v.
        if (i % 11 != 5) data.emplace(QStringLiteral("v"), values[static_cast<size_t>(i * 5) % values.size()]);
        batch.set(items.document(QStringLiteral("d%1").arg(i, 2, 10, QLatin1Char('0'))), data);
    }
    ok(batch.commit());

    using Build = std::function<Query(Query)>;
    const FieldPath v{QStringLiteral("v")}, k{QStringLiteral("k")}, n{QStringLiteral("n")};
    // Each entry adds its filters and limits to whatever base query it is given, so one build
    // serves both routes. "limit inside a tie" cuts within the 40 documents whose k is "a", where
    // n and then the id decide which get in.
    const std::vector<std::pair<const char*, Build>> queries = {
        {"order limit", [&](Query q) { return q.orderBy(v).limit(7); }},
        {"order desc limit", [&](Query q) { return q.orderBy(v, Query::Direction::Descending).limit(9); }},
        {"two orders", [&](Query q) { return q.orderBy(v).orderBy(n, Query::Direction::Descending).limit(11); }},
        {"limit inside a tie", [&](Query q) { return q.orderBy(k).orderBy(n, Query::Direction::Descending).limit(5); }},
        {"range", [&](Query q) { return q.where(v, Operator::GreaterThanOrEqual, I(0)).limit(4); }},
        {"range both", [&](Query q) { return q.where(v, Operator::GreaterThan, D(-3.0)).where(v, Operator::LessThan, I(2)); }},
        {"range text", [&](Query q) { return q.where(v, Operator::LessThanOrEqual, S("ab")).orderBy(v, Query::Direction::Descending).limit(3); }},
        {"equality", [&](Query q) { return q.where(k, Operator::Equal, S("a")).limit(5); }},
        {"equality ordered", [&](Query q) { return q.where(k, Operator::Equal, S("b")).orderBy(v).limit(6); }},
        {"equality number", [&](Query q) { return q.where(v, Operator::Equal, I(2)); }},
        {"cursor", [&](Query q) { return q.orderBy(v).startAfter({I(0)}).limit(5); }},
    };
    auto expectIndexMatchesScan = [&](const char* when) {
        // This test writes no other collection named items, so the group holds the same documents
        // and both lists must agree in content and order.
        for (const auto& [name, build] : queries) {
            const std::vector<QString> indexed = ids(value(build(items).get()));
            const std::vector<QString> scanned = ids(value(build(db->collectionGroup(QStringLiteral("items"))).get()));
            EXPECT_EQ(indexed, scanned) << name << ", " << when;
            // Two empty lists would also agree and prove nothing.
            EXPECT_FALSE(scanned.empty()) << name << ", " << when;
        }
    };
    expectIndexMatchesScan("as written");

    // Documents written again: one field changed by a merge, a field dropped
    // and another changed by an overwrite, a field added, a document left as it was.
    WriteBatch again = db->batch();
    for (int i = 0; i < 60; ++i) {
        const DocumentReference document = items.document(QStringLiteral("d%1").arg(i, 2, 10, QLatin1Char('0')));
        // This check must come first because the groups overlap: 16 is also divisible by 4, but
        // has to gain v here. Of the rest, numbers with remainder 2 are written with the data they
        // already had, and those with remainder 3 are not written at all.
        if (i % 11 == 5)
            again.set(document, MapFieldValue{{QStringLiteral("v"), I(i)}}, SetOptions::merge());
        else if (i % 4 == 0)
            again.set(document, MapFieldValue{{QStringLiteral("v"), values[static_cast<size_t>(i * 7) % values.size()]}},
                      SetOptions::merge());
        else if (i % 4 == 1)
            again.set(document, MapFieldValue{{QStringLiteral("k"), S(i % 3 ? "b" : "a")}, {QStringLiteral("n"), I(i % 5)}});
        else if (i % 4 == 2)
            again.set(document, MapFieldValue{{QStringLiteral("k"), S(i % 3 ? "a" : "b")}, {QStringLiteral("n"), I(i % 7)},
                                              {QStringLiteral("v"), values[static_cast<size_t>(i * 5) % values.size()]}});
    }
    ok(again.commit());
    // An index entry left over from an old value would add or misplace a document in the indexed
    // list but not in the scan, so this second run would show it.
    expectIndexMatchesScan("written again");
}
