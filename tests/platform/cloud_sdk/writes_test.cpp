/*
 * Checks what is stored after sets, merges, updates, adds and batches, and what is refused. A
 * typical test writes, waits for the future and compares the whole document it reads back, so a
 * field that should have gone is noticed as well as one that is wrong. Bad data is reported
 * through the future, while a bad path throws as soon as the reference is built. After a refusal
 * the tests also check that nothing was written. The last two tests deal with the database
 * instance itself: where it stores data and what happens once it is terminated.
 */
#include "cloud_sdk_fixture.h"

#include "platform/runtime/date_time.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

using namespace cloud_sdk_testing;

namespace {
const QString kDoc = QStringLiteral("shops/s1");
}  // namespace

TEST_F(CloudTest, ReplaceDropsFieldsWhileMergeKeepsThem) {
    auto doc = db->document(kDoc);
    ok(doc.set({{k("name"), S("Corner")}, {k("address"), M({{k("city"), S("Oslo")}, {k("zip"), S("0150")}})}}));

    // The merge reaches into nested maps: city changes, while zip, which the data does not
    // mention, is kept.
    ok(doc.set({{k("address"), M({{k("city"), S("Bergen")}})}, {k("open"), B(true)}}, SetOptions::merge()));
    EXPECT_EQ(read(kDoc), (MapFieldValue{{k("name"), S("Corner")},
                                         {k("address"), M({{k("city"), S("Bergen")}, {k("zip"), S("0150")}})},
                                         {k("open"), B(true)}}));

    // Only the named paths change; other fields of the data are ignored.
    ok(doc.set({{k("name"), S("Ignored")}, {k("address"), M({{k("city"), S("Tromso")}, {k("zip"), S("9999")}})}},
               SetOptions::mergeFieldPaths({k("address.city")})));
    EXPECT_EQ(read(kDoc), (MapFieldValue{{k("name"), S("Corner")},
                                         {k("address"), M({{k("city"), S("Tromso")}, {k("zip"), S("0150")}})},
                                         {k("open"), B(true)}}));

    // Without merge options the data becomes the whole document, so address and open disappear.
    ok(doc.set({{k("name"), S("Replaced")}}));
    EXPECT_EQ(read(kDoc), (MapFieldValue{{k("name"), S("Replaced")}}));

    const DocumentSnapshot snapshot = value(doc.get());
    EXPECT_TRUE(snapshot.exists());
    // The replace just above does not restart the create time, or the two times would be the same.
    EXPECT_LT(snapshot.createTime(), snapshot.updateTime());
    EXPECT_FALSE(snapshot.metadata().hasPendingWrites);
}

TEST_F(CloudTest, EveryTypeSurvivesAWriteAndARead) {
    auto target = db->document(k("other/doc"));
    // int and double hold the same number, so a store that mixed up the two kinds would be caught
    // by the isDouble check below. The blob is given its length because it begins with a zero
    // byte, which would otherwise end the string.
    const MapFieldValue data = {
        {k("int"), I(7)},
        {k("double"), D(7.0)},
        {k("when"), FieldValue::fromTimestamp({1700000000, 123456789})},
        {k("bytes"), FieldValue::fromBlob(QByteArray("\x00\xfe", 2))},
        {k("ref"), FieldValue::fromReference(target)},
        {k("geo"), FieldValue::fromGeoPoint({1.5, 2.5})},
        {k("list"), A({I(1), S("a"), FieldValue::null()})},
    };
    ok(db->document(kDoc).set(data));
    const MapFieldValue stored = read(kDoc);
    EXPECT_EQ(stored, data);
    EXPECT_EQ(stored.at(k("ref")).asReference(), target);
    EXPECT_TRUE(stored.at(k("double")).isDouble());

    // add() picks the document id itself, so the test can check only its length and then read back
    // through the returned path.
    const DocumentReference added = value(db->collection(k("shops")).add(data));
    EXPECT_EQ(added.id().size(), 20);
    EXPECT_EQ(read(added.path()), data);
}

TEST_F(CloudTest, FieldTransformsResolveAtCommit) {
    auto doc = db->document(kDoc);
    ok(doc.set({{k("count"), I(5)},
                {k("price"), D(1.5)},
                {k("label"), S("x")},
                {k("tags"), A({S("a"), S("b")})},
                {k("gone"), B(true)},
                {k("nested"), M({{k("keep"), I(1)}, {k("drop"), I(2)}})}}));
    // Taken before and after the commit, these two clock readings bracket the server time. The
    // checks below leave some slack, 1 ms at the lower end and a second at the upper, because the
    // units are rounded.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    ok(doc.update(MapFieldValue{
        {k("count"), FieldValue::increment(std::int64_t(2))},
        {k("price"), FieldValue::increment(std::int64_t(1))},
        {k("label"), FieldValue::increment(2.5)},
        {k("fresh"), FieldValue::increment(std::int64_t(3))},
        {k("tags"), FieldValue::arrayUnion({S("b"), S("c"), S("c"), I(1)})},
        {k("gone"), FieldValue::deleteField()},
        {k("nested.drop"), FieldValue::deleteField()},
        {k("stamp"), FieldValue::serverTimestamp()},
        {k("nested.stamp"), FieldValue::serverTimestamp()},
    }));
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    MapFieldValue stored = read(kDoc);
    EXPECT_EQ(stored.at(k("count")), I(7));  // an integer stays an integer
    // The stored 1.5 is a double, so adding the integer 1 gives the double 2.5. A missing field,
    // like fresh, simply takes the operand.
    EXPECT_EQ(stored.at(k("price")), D(2.5));
    EXPECT_EQ(stored.at(k("label")), D(2.5));  // not a number: becomes the operand
    EXPECT_EQ(stored.at(k("fresh")), I(3));
    // The union appends only what is not there yet, in the order given: b is already present and
    // the second c repeats the first.
    EXPECT_EQ(stored.at(k("tags")), A({S("a"), S("b"), S("c"), I(1)}));
    EXPECT_FALSE(stored.count(k("gone")));
    const FieldValue stamp = stored.at(k("stamp"));
    ASSERT_TRUE(stamp.isTimestamp());
    EXPECT_GE(stamp.asTimestamp().seconds * 1000 + stamp.asTimestamp().nanoseconds / 1000000, before - 1);
    EXPECT_LE(stamp.asTimestamp().seconds, after / 1000 + 1);
    // Both server times in one commit resolve to the same instant, which is also the document's
    // update time. Only drop was removed from the nested map, because its path was named on its
    // own.
    EXPECT_EQ(stored.at(k("nested")), M({{k("keep"), I(1)}, {k("stamp"), stamp}}));
    const DocumentSnapshot snapshot = value(doc.get());
    EXPECT_EQ(snapshot.updateTime(), stamp.asTimestamp());

    ok(doc.update(MapFieldValue{{k("tags"), FieldValue::arrayRemove({S("a"), I(1)})},
                                {k("count"), FieldValue::increment(0.5)}}));
    stored = read(kDoc);
    EXPECT_EQ(stored.at(k("tags")), A({S("b"), S("c")}));
    // Adding 0.5 to the integer 7 turns the field into a double.
    EXPECT_EQ(stored.at(k("count")), D(7.5));

    // Transforms in a merge see the stored value; in a replace they start afresh.
    ok(doc.set({{k("fresh"), FieldValue::increment(std::int64_t(1))}}, SetOptions::merge()));
    EXPECT_EQ(read(kDoc).at(k("fresh")), I(4));
    // The stored 4 is ignored in a replace, so the increment starts from nothing and gives 1.
    // Removing from an array that does not exist leaves an empty array.
    ok(doc.set({{k("fresh"), FieldValue::increment(std::int64_t(1))}, {k("list"), FieldValue::arrayRemove({I(1)})}}));
    EXPECT_EQ(read(kDoc), (MapFieldValue{{k("fresh"), I(1)}, {k("list"), A({})}}));
}

TEST_F(CloudTest, IncrementSaturatesInsteadOfWrapping) {
    auto doc = db->document(kDoc);
    ok(doc.set({{k("n"), I(std::numeric_limits<std::int64_t>::max() - 1)}}));
    // The stored value is one below the maximum, so adding 5 would overflow; the result stops at
    // the maximum.
    ok(doc.update(MapFieldValue{{k("n"), FieldValue::increment(std::int64_t(5))}}));
    EXPECT_EQ(read(kDoc).at(k("n")), I(std::numeric_limits<std::int64_t>::max()));
}

TEST_F(CloudTest, UpdateNamesFieldsByDottedPathOrBySegments) {
    auto doc = db->document(kDoc);
    ok(doc.set({{k("a"), M({{k("b"), I(1)}, {k("c"), I(2)}})}}));
    ok(doc.update(MapFieldValue{{k("a.b"), I(10)}}));
    // A string key is split at its dots, so "a.b" above meant b inside a. A FieldPath with one
    // segment keeps the dot as part of the name and creates a separate top-level field called
    // "a.b".
    ok(doc.update(MapFieldPathValue{{FieldPath{k("a.b")}, I(20)}}));
    EXPECT_EQ(read(kDoc), (MapFieldValue{{k("a"), M({{k("b"), I(10)}, {k("c"), I(2)}})}, {k("a.b"), I(20)}}));

    // A map value in an update replaces the whole field.
    ok(doc.update(MapFieldPathValue{{FieldPath{k("a")}, M({{k("z"), I(0)}})}}));
    EXPECT_EQ(read(kDoc).at(k("a")), M({{k("z"), I(0)}}));
}

TEST_F(CloudTest, UpdateOfAMissingDocumentFailsAndBatchesAreAllOrNothing) {
    auto missing = db->document(k("shops/missing"));
    EXPECT_EQ(failure(missing.update(MapFieldValue{{k("a"), I(1)}})), ErrorCode::NotFound);
    EXPECT_FALSE(value(missing.get()).exists());

    WriteBatch batch = db->batch();
    // The set is valid by itself and comes first, so the check that kDoc does not exist shows that
    // the failing update took it back as well.
    batch.set(db->document(kDoc), {{k("a"), I(1)}}).update(missing, MapFieldValue{{k("a"), I(1)}});
    EXPECT_EQ(failure(batch.commit()), ErrorCode::NotFound);
    EXPECT_FALSE(value(db->document(kDoc).get()).exists());

    WriteBatch good = db->batch();
    // Later writes in a batch see the earlier ones: the update works although kDoc exists only
    // through the set before it, and the document set and then deleted ends up absent.
    good.set(db->document(kDoc), {{k("a"), I(1)}})
        .update(db->document(kDoc), MapFieldValue{{k("b"), I(2)}})
        .set(missing, {{k("c"), I(3)}})
        .deleteDocument(missing);
    ok(good.commit());
    EXPECT_EQ(read(kDoc), (MapFieldValue{{k("a"), I(1)}, {k("b"), I(2)}}));
    EXPECT_FALSE(value(missing.get()).exists());
    // A batch can be committed once; a second commit is refused, whereas an empty new batch is
    // accepted.
    EXPECT_EQ(failure(good.commit()), ErrorCode::FailedPrecondition);

    ok(db->batch().commit());
}

TEST_F(CloudTest, MisplacedWriteInstructionsAreInvalidArguments) {
    auto doc = db->document(kDoc);
    // Building this table already starts the writes; the loop only collects their results. No
    // document exists, yet the updates must give InvalidArgument and not NotFound, so the data is
    // checked before the document is looked up.
    const std::vector<std::pair<const char*, Future<void>>> cases = {
        {"delete in a replace", doc.set({{k("a"), FieldValue::deleteField()}})},
        {"server time in an array", doc.set({{k("a"), A({FieldValue::serverTimestamp()})}})},
        {"nested array", doc.set({{k("a"), A({A({I(1)})})}})},
        {"empty field name", doc.set({{k(""), I(1)}})},
        {"delete inside an update's map", doc.update(MapFieldValue{{k("a"), M({{k("b"), FieldValue::deleteField()}})}})},
        {"merge field missing from data", doc.set({{k("a"), I(1)}}, SetOptions::mergeFieldPaths({k("b")}))},
        {"field and its part", doc.update(MapFieldValue{{k("a"), I(1)}, {k("a.b"), I(2)}})},
    };
    for (const auto& [what, future] : cases)
        EXPECT_EQ(failure(future), ErrorCode::InvalidArgument) << what;
    EXPECT_FALSE(value(doc.get()).exists());
    // A document path needs an even number of segments and a collection path an odd number, and no
    // segment may be empty.
    EXPECT_THROW(db->document(k("shops")), InvalidArgumentError);
    EXPECT_THROW(db->document(k("shops//x")), InvalidArgumentError);
    EXPECT_THROW(db->collection(k("shops/s1")), InvalidArgumentError);
}

// What the cloud itself refuses: more than 20 levels of maps and arrays, its
// own "__...__" names, timestamps outside years 1 to 9999, bad ids.
TEST_F(CloudTest, WhatTheCloudRefusesIsAnInvalidArgumentAndNothingIsWritten) {
    // Wraps the number 1 in levels - 1 containers, so nested(3) is an array holding a map holding
    // 1. Maps and arrays take turns because an array directly inside an array is refused for a
    // different reason.
    const auto nested = [](int levels) {
        FieldValue value = I(1);
        for (int i = 1; i < levels; ++i) value = i % 2 ? M({{k("m"), value}}) : A({value});
        return value;
    };
    auto doc = db->document(kDoc);
    // Each value lies just past a limit. nested(20) is accepted directly under a field, as shown
    // below, but under a.b the map a adds one more level. The two timestamps are one second
    // outside the permitted range.
    const std::vector<std::pair<const char*, Future<void>>> cases = {
        {"21 levels", doc.set({{k("a"), nested(21)}})},
        {"21 levels through an update path", doc.update(MapFieldValue{{k("a.b"), nested(20)}})},
        {"21 levels in a merge", doc.set({{k("a"), M({{k("b"), nested(20)}})}}, SetOptions::merge())},
        {"reserved field name", doc.set({{k("__x__"), I(1)}})},
        {"reserved nested field name", doc.set({{k("a"), M({{k("__name__"), I(1)}})}})},
        {"reserved name in an update path", doc.update(MapFieldValue{{k("a.__x__"), I(1)}})},
        {"timestamp before year 1", doc.set({{k("t"), FieldValue::fromTimestamp({-62'135'596'801, 0})}})},
        {"timestamp after year 9999", doc.set({{k("t"), FieldValue::fromTimestamp({253'402'300'800, 0})}})},
        {"negative nanoseconds", doc.set({{k("t"), FieldValue::fromTimestamp({0, -1})}})},
        {"a second of nanoseconds", doc.set({{k("t"), FieldValue::fromTimestamp({0, 1'000'000'000})}})},
    };
    for (const auto& [what, future] : cases) EXPECT_EQ(failure(future), ErrorCode::InvalidArgument) << what;
    EXPECT_FALSE(value(doc.get()).exists());

    // The edges themselves are kept.
    ok(doc.set({{k("a"), nested(20)},
                {k("_x_"), I(1)},
                {k("first"), FieldValue::fromTimestamp({-62'135'596'800, 0})},
                {k("last"), FieldValue::fromTimestamp({253'402'300'799, 999'999'999})}}));
    EXPECT_EQ(read(kDoc).at(k("a")), nested(20));

    // These ids are refused when the reference is built, before any write. The last one has 1501
    // characters; 1500 is accepted below, which fixes the limit exactly. The message shows only
    // the first 20 characters of a path.
    for (const QString& path : {k("shops/."), k("shops/.."), k("shops/__x__"), k("__x__/s1"),
                                k("shops/") + QString(1501, QLatin1Char('x'))})
        EXPECT_THROW(db->document(path), InvalidArgumentError) << path.left(20).toStdString();
    EXPECT_THROW(db->collection(k("shops/s1/__x__")), InvalidArgumentError);
    EXPECT_THROW(db->collection(k("shops")).document(k("..")), InvalidArgumentError);
    EXPECT_NO_THROW(db->document(k("shops/") + QString(1500, QLatin1Char('x'))));
}

TEST_F(CloudTest, DocumentsAboveOneMebibyteAreRefused) {
    auto doc = db->document(kDoc);
    const auto blob = [](qsizetype size) { return FieldValue::fromBlob(QByteArray(size, 'x')); };
    // The blob alone is 1,048,576 bytes, exactly the limit, and is still refused, since the rest
    // of the document counts towards the size too.
    const Future<void> tooLarge = doc.set({{k("data"), blob(1024 * 1024)}});
    EXPECT_EQ(failure(tooLarge), ErrorCode::InvalidArgument);
    EXPECT_TRUE(tooLarge.errorMessage().contains(k("1,048,576"))) << tooLarge.errorMessage().toStdString();
    EXPECT_FALSE(value(doc.get()).exists());

    // 100 bytes below the limit leaves enough room for the rest; the 200 bytes added next would
    // exceed it.
    ok(doc.set({{k("data"), blob(1024 * 1024 - 100)}}));
    // Growing an accepted document past the limit fails and keeps it as it was.
    EXPECT_EQ(failure(doc.update(MapFieldValue{{k("more"), blob(200)}})), ErrorCode::InvalidArgument);
    EXPECT_EQ(read(kDoc).size(), 1u);
}

TEST_F(CloudTest, InMemoryDatabaseLeavesNoFile) {
    App* memoryApp = App::createService(optionsFor(uniqueName("memory")), uniqueName("memory-app"));
    auto memory = Firestore::getInstance(memoryApp);
    Settings settings = memory->settings();
    settings.setInMemory(true);
    // The changed settings are handed over before the first write, so no data is stored before the
    // in-memory choice applies.
    memory->setSettings(settings);
    ok(memory->document(kDoc).set({{k("a"), I(1)}}));
    EXPECT_EQ(value(memory->document(kDoc).get()).data(), (MapFieldValue{{k("a"), I(1)}}));
    EXPECT_TRUE(memory->storagePath().isEmpty());
    // Has to be checked before db is first written to, because that write creates a file in the
    // same directory.
    EXPECT_TRUE(QDir(environment.cloudDir()).entryList(QDir::Files).isEmpty());
    ok(memory->terminate());

    ok(db->document(kDoc).set({{k("a"), I(1)}}));
    EXPECT_TRUE(db->storagePath().startsWith(environment.cloudDir()));
    EXPECT_TRUE(QFileInfo::exists(db->storagePath()));
}

TEST_F(CloudTest, TerminatedInstanceRefusesWorkAndIsReplaced) {
    auto old = db;
    ok(old->terminate());
    EXPECT_EQ(failure(old->document(kDoc).set({{k("a"), I(1)}})), ErrorCode::FailedPrecondition);
    // The same app now yields a different instance that accepts writes, while old stays
    // terminated.
    db = Firestore::getInstance(app);
    EXPECT_NE(db, old);
    ok(db->document(kDoc).set({{k("a"), I(1)}}));
}
