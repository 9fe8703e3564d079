/*
 * Checks the basics of the cloud SDK layer: the app and library registries, error code names, the
 * ordering and binary encoding of field values, field paths, and awaiting a future inside a
 * coroutine. All but the last test call static or free functions directly. The registries are
 * reached through static calls and shared by whatever runs in the same process, so app names are
 * made unique. The last test uses the CloudTest fixture and its db, and runs coroutines to their
 * end through runTask.
 */
#include "cloud_sdk_fixture.h"

#include "platform/cloud_sdk/await_future.h"
#include "platform/cloud_sdk/value_codec.h"
#include "platform/cloud_sdk/value_order.h"
#include "tests/support/run_task.h"

#include <QThread>

#include <cmath>
#include <limits>

using namespace cloud_sdk_testing;

TEST(CloudApps, CreateLookUpAndListByName) {
    // The app named b is created before a, so a list in creation order would fail the name order
    // check below.
    const QString b = uniqueName("zz-apps-b"), a = uniqueName("zz-apps-a");
    App* appB = App::create(optionsFor(QStringLiteral("p1")), b);
    App* appA = App::create(optionsFor(QStringLiteral("p2")), a);
    ASSERT_TRUE(appA && appB);

    // An existing name gives the existing app with its first options.
    AppOptions other = optionsFor(QStringLiteral("p3"));
    // The changed key shows whether a second create overwrites the options of the app it returns.
    other.apiKey = QStringLiteral("another key");
    EXPECT_EQ(App::create(other, b), appB);
    EXPECT_EQ(appB->options().apiKey, QStringLiteral("test-api-key"));
    EXPECT_EQ(App::getInstance(a), appA);
    EXPECT_EQ(App::getInstance(QStringLiteral("never-created")), nullptr);

    App* defaultApp = App::create(optionsFor(QStringLiteral("p0")));
    ASSERT_NE(defaultApp, nullptr);
    const auto apps = App::getApps();
    // A lower bound, because other code in this process may have created apps too.
    ASSERT_GE(apps.size(), 3u);
    EXPECT_EQ(apps.back(), defaultApp);
    // The default app is last whatever its name, so the loop stops before it. With three apps only
    // i = 1 runs, comparing apps[0] with apps[1].
    for (size_t i = 1; i + 1 < apps.size(); ++i) EXPECT_LT(apps[i - 1]->name(), apps[i]->name());

    // Options built from a null project string make create return null instead of throwing.
    AppOptions incomplete = optionsFor(QString());
    EXPECT_EQ(App::create(incomplete, uniqueName("no-project")), nullptr);
}

TEST(CloudApps, LibraryRegistrationKeepsOneEntryPerName) {
    App::registerLibrary(QStringLiteral("test-lib"), QStringLiteral("1.0"));
    App::registerLibrary(QStringLiteral("test-lib"), QStringLiteral("2.0"));
    const QStringList libraries = App::registeredLibraries();
    // The count matches whole strings, so this also fails if registering twice adds a duplicate.
    EXPECT_EQ(libraries.count(QStringLiteral("test-lib/2.0")), 1);
    EXPECT_FALSE(libraries.contains(QStringLiteral("test-lib/1.0")));
}

TEST(CloudErrors, NumbersHaveTheirTextCodes) {
    // The position is the numeric code, so the order matters: names[5] is "not-found".
    const char* names[] = {"ok",           "cancelled",          "unknown",        "invalid-argument",
                           "deadline-exceeded", "not-found",     "already-exists", "permission-denied",
                           "resource-exhausted", "failed-precondition", "aborted", "out-of-range",
                           "unimplemented", "internal",          "unavailable",    "data-loss",
                           "unauthenticated"};
    for (int code = 0; code <= 16; ++code) EXPECT_EQ(errorCodeName(code), QLatin1String(names[code])) << code;
    // Codes beyond either end give "unknown-error", which differs from "unknown", the name of code
    // 2.
    EXPECT_EQ(errorCodeName(42), QStringLiteral("unknown-error"));
    EXPECT_EQ(errorCodeName(-1), QStringLiteral("unknown-error"));
}

TEST(CloudValues, OrderAcrossAndWithinTypes) {
    using cloud_sdk::detail::compareValues;
    // NaN needs its own rule, since the built-in < is false for it both ways. Here it sorts below
    // negative infinity and equal to itself.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Each value sorts strictly before the next.
    const std::vector<FieldValue> ascending = {
        FieldValue::null(),
        B(false),
        B(true),
        D(nan),
        D(-inf),
        I(std::numeric_limits<std::int64_t>::min()),
        I(-1),
        D(-0.5),
        I(0),
        D(0.5),
        I(1),
        D(1.5),
        I(9007199254740993),  // 2^53 + 1: above the nearest double
        D(9007199254740994.0),
        I(std::numeric_limits<std::int64_t>::max()),
        D(inf),
        FieldValue::fromTimestamp({-1, 999999999}),
        FieldValue::fromTimestamp({0, 0}),
        FieldValue::fromTimestamp({0, 1}),
        S(""),
        S("a"),
        S("b"),
        S("\xef\xbf\xbd"),          // U+FFFD
        S("\xf0\x9f\x98\x80"),      // U+1F600 (a surrogate pair) sorts after U+FFFD
        FieldValue::fromBlob(QByteArray()),
        FieldValue::fromBlob(QByteArray("\x00", 1)),
        FieldValue::fromBlob(QByteArray("\xff", 1)),
        FieldValue::referenceTo(QStringLiteral("(default)"), QStringLiteral("a/b")),
        FieldValue::referenceTo(QStringLiteral("(default)"), QStringLiteral("a/b/c/d")),
        FieldValue::referenceTo(QStringLiteral("(default)"), QStringLiteral("a-c/b")),
        FieldValue::fromGeoPoint({-10, 100}),
        FieldValue::fromGeoPoint({10, -100}),
        A({}),
        A({I(1)}),
        A({I(1), I(2)}),
        A({I(2)}),
        M({}),
        M({{QStringLiteral("a"), I(1)}}),
        M({{QStringLiteral("a"), I(2)}}),
        M({{QStringLiteral("b"), I(0)}}),
    };
    // Only neighbours are compared, so a new value must go exactly where it sorts. Several pairs
    // separate similar rules: "a/b" precedes "a-c/b" because paths compare by segment, though '-'
    // is below '/' as a character; U+1F600 follows U+FFFD although its first UTF-16 unit, D83D, is
    // smaller; A({I(1), I(2)}) precedes A({I(2)}) because elements decide before length; and key
    // "a" with 2 precedes key "b" with 0 because keys decide before values.
    for (size_t i = 0; i + 1 < ascending.size(); ++i) {
        EXPECT_LT(compareValues(ascending[i], ascending[i + 1]), 0) << ascending[i].toString().toStdString() << " vs "
                                                                   << ascending[i + 1].toString().toStdString();
        // The reverse call catches a comparison that gives a negative result whichever way round
        // it is asked.
        EXPECT_GT(compareValues(ascending[i + 1], ascending[i]), 0);
    }
    // A result of 0 means equal rank, not equality: 1 and 1.0 tie here but differ under ==.
    EXPECT_EQ(compareValues(I(1), D(1.0)), 0);
    EXPECT_EQ(compareValues(D(nan), D(nan)), 0);
    EXPECT_EQ(compareValues(D(-0.0), I(0)), 0);
    // Structural equality keeps integers and doubles apart.
    EXPECT_FALSE(I(1) == D(1.0));
    // The encoding test compares whole documents that hold a NaN, so it depends on this.
    EXPECT_TRUE(D(nan) == D(nan));
}

TEST(CloudValues, StorageEncodingKeepsEveryType) {
    const MapFieldValue document = {
        {QStringLiteral("int"), I(5)},
        {QStringLiteral("double"), D(5.0)},
        {QStringLiteral("nan"), D(std::numeric_limits<double>::quiet_NaN())},
        {QStringLiteral("negativeZero"), D(-0.0)},
        {QStringLiteral("big"), I(std::numeric_limits<std::int64_t>::min())},
        {QStringLiteral("when"), FieldValue::fromTimestamp({1700000000, 999999999})},
        {QStringLiteral("before1970"), FieldValue::fromTimestamp({-62135596800, 0})},
        {QStringLiteral("text"), S("h\xc3\xa9llo \xf0\x9f\x98\x80")},
        {QStringLiteral("bytes"), FieldValue::fromBlob(QByteArray("\x00\x01\xff", 3))},
        {QStringLiteral("ref"), FieldValue::referenceTo(QStringLiteral("(default)"), QStringLiteral("a/b"))},
        {QStringLiteral("geo"), FieldValue::fromGeoPoint({51.5, -0.12})},
        {QStringLiteral("flag"), B(false)},
        {QStringLiteral("none"), FieldValue::null()},
        {QStringLiteral("list"), A({I(1), S("a"), FieldValue::null(), M({{QStringLiteral("x"), D(0.5)}})})},
        {QStringLiteral("nested"), M({{QStringLiteral("deeper"), M({{QStringLiteral(""), A({})}})}})},
    };
    const QByteArray encoded = cloud_sdk::detail::codec::encodeDocument(document);
    const MapFieldValue decoded = cloud_sdk::detail::codec::decodeDocument(encoded);
    EXPECT_EQ(decoded, document);
    EXPECT_TRUE(decoded.at(QStringLiteral("double")).isDouble());
    // In C++ -0.0 == 0.0 is true, so only the sign bit proves that the sign survived.
    EXPECT_TRUE(std::signbit(decoded.at(QStringLiteral("negativeZero")).asDouble()));

    FieldValue found;
    using cloud_sdk::detail::codec::encodePath;
    using cloud_sdk::detail::codec::findField;
    // findField searches the encoded bytes by an encoded path, without a decodeDocument call
    // first. The assertion is fatal because found is read next.
    ASSERT_TRUE(findField(encoded.constData(), encoded.size(), encodePath({QStringLiteral("nested"), QStringLiteral("deeper")}),
                          &found));
    EXPECT_EQ(found, M({{QStringLiteral(""), A({})}}));
    // A path that continues below a non-map value, here the integer 5, is simply not found, just
    // like a missing name.
    EXPECT_FALSE(findField(encoded.constData(), encoded.size(), encodePath({QStringLiteral("int"), QStringLiteral("x")}), nullptr));
    EXPECT_FALSE(findField(encoded.constData(), encoded.size(), encodePath({QStringLiteral("missing")}), nullptr));

    // Truncated data is refused, never read past its end.
    for (qsizetype cut : {qsizetype(1), encoded.size() / 2, encoded.size() - 1})
        EXPECT_THROW(cloud_sdk::detail::codec::decodeDocument(encoded.left(cut)), rt::FormatException) << cut;
}

TEST(CloudValues, FieldPathsParseAndPrint) {
    EXPECT_EQ(FieldPath::fromDotSeparated(QStringLiteral("a.b")), (FieldPath{QStringLiteral("a"), QStringLiteral("b")}));
    // The two dots enclose an empty segment, which is rejected rather than skipped.
    EXPECT_THROW(FieldPath::fromDotSeparated(QStringLiteral("a..b")), InvalidArgumentError);
    // Backticks keep the dot inside the first segment apart from the separator; without them the
    // text would read as three segments.
    EXPECT_EQ((FieldPath{QStringLiteral("a.b"), QStringLiteral("c")}).toString(), QStringLiteral("`a.b`.c"));
    EXPECT_TRUE(FieldPath::documentId().isDocumentId());
}

TEST_F(CloudTest, AwaitedFutureResumesOnTheCallersThreadOrThrows) {
    ok(db->document(QStringLiteral("c/d")).set({{QStringLiteral("n"), I(1)}}));
    // The lambda captures nothing and takes the pointer by value, so the coroutine frame itself
    // keeps the Firestore object alive while suspended.
    auto read = [](std::shared_ptr<Firestore> firestore) -> QCoro::Task<std::int64_t> {
        QThread* before = QThread::currentThread();
        // (QStringLiteral inside a coroutine trips GCC 12.)
        const DocumentSnapshot snapshot = co_await awaitFuture(firestore->document(QString::fromLatin1("c/d")).get());
        EXPECT_EQ(QThread::currentThread(), before);
        co_return snapshot.get(QString::fromLatin1("n"))->asInt();
    };
    EXPECT_EQ(testing_support::runTask(read(db)), 1);

    // Deferred deletes sent ahead of the queued resume (as a test's settling
    // may send them) do not drop the resume.
    QCoro::Task<std::int64_t> reading = read(db);
    // QCoro tasks start when called, so the read is already under way before this wait.
    ASSERT_TRUE(db->waitForIdle(std::chrono::seconds(10)));
    // A null receiver delivers the pending deferred deletes of every object in this thread.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(testing_support::runTask(std::move(reading)), 1);

    // (Braced lists inside a coroutine trip GCC 12, so the write starts outside.)
    auto update = [](Future<void> write) -> QCoro::Task<> { co_await awaitFuture(write); };
    // The failed write surfaces as an exception at co_await, which passes through the task and out
    // of runTask.
    try {
        testing_support::runTask(
            update(db->document(QStringLiteral("c/missing")).update(MapFieldValue{{QStringLiteral("n"), I(2)}})));
        // Without this line, an update that wrongly succeeds would let the test pass.
        FAIL() << "an update of a missing document must fail";
    } catch (const rt::CloudException& error) {
        EXPECT_EQ(error.code(), QStringLiteral("not-found"));
    }
}
