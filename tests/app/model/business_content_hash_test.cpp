/*
 * Pins down the text forms and hashes by which business records are compared and child records are
 * named, and the helpers that join cached with cloud lists and order children. A record becomes
 * canonical JSON, with sorted keys and dates as UTC text, and the FNV-1a hash of those bytes is
 * its content hash. Child ids take another path: a natural key, or position plus JSON without one,
 * is hashed behind a two-letter prefix, though a sale id is used as it is. The literal hashes are
 * fixed expectations, so a mismatch means the format has changed.
 */
#include "app/model/business_content_hash.h"
#include "tests/support/local_time_zone.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quorvel_app {

namespace {

using namespace firestore_business_repository;

// Empty text gives the 64-bit FNV-1a starting value, as no byte is mixed in. The accented letter
// shows that UTF-8 bytes are hashed, not QString's 16-bit units.
TEST(ContentHashTest, Fnv1aMatchesKnownValues) {
    const struct {
        QString text;
        const char* hash;
    } cases[] = {
        {QString(), "cbf29ce484222325"},
        {"a", "af63dc4c8601ec8c"},
        {"abc", "e71fa2190541574b"},
        {QString::fromUtf8("\u00e9"), "0ac21707b7181e01"},  // two UTF-8 bytes
    };
    for (const auto& c : cases) EXPECT_EQ(fnv1a64(c.text), c.hash) << c.text.toStdString();
}

TEST(ContentHashTest, CanonicalDoublesAreShortestWithAPointOrAnExponent) {
    // Whole numbers keep ".0", so a double 5.0 never reads like the integer 5, and negative zero
    // keeps its sign. Plain digits run from 1e-6 up to 1e20; 1e-7 and 1e21 already take an
    // exponent. The last value needs all its digits to read back as the same double.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {5.0, "5.0"},       {-5.0, "-5.0"},           {0.0, "0.0"},
        {-0.0, "-0.0"},     {0.1, "0.1"},             {123.456, "123.456"},
        {1e-6, "0.000001"}, {1.5e-6, "0.0000015"},    {1e-7, "1e-7"},
        {1.25e-7, "1.25e-7"}, {1e20, "100000000000000000000.0"}, {1e21, "1e+21"},
        {2.5e300, "2.5e+300"}, {0.30000000000000004, "0.30000000000000004"},
    };
    for (const auto& c : cases) EXPECT_EQ(canonicalDouble(c.value), c.text) << c.text;
}

TEST(ContentHashTest, CanonicalJsonSortsKeysAndWritesDatesAsUtcText) {
    const rt::DateTime sold = rt::DateTime::fromUtcFields(2025, 3, 1, 9, 30, 0, 250);
    // Keys are inserted out of order and one date is local, so both sorting and conversion to UTC
    // have work to do.
    const rt::Map record{
        {"b", rt::List{1, 5.0, "x\"\n\x01"}},
        {"a", rt::Map{{"z", true}, {"Z", nullptr}}},
        {"at", sold.toLocal()},
        {"stamp", rt::Timestamp{1740821400, 999}},
    };
    // "Z" comes before "z", so keys sort by character code and not alphabetically. The 250
    // microseconds need six fraction digits, while the timestamp's 999 nanoseconds are less than
    // one microsecond and vanish, leaving three.
    EXPECT_EQ(QString::fromUtf8(canonicalJson(record)),
              R"({"a":{"Z":null,"z":true},"at":"2025-03-01T09:30:00.000250Z","b":[1,5.0,"x\"\n\u0001"],)"
              R"("stamp":"2025-03-01T09:30:00.000Z"})");
    const rt::Value canonical = canonicalize(record);
    // A map lists its keys in insertion order, so this shows that canonicalize() returns a map
    // that is itself reordered.
    EXPECT_EQ(canonical.asMap().keys(), (QStringList{"a", "at", "b", "stamp"}));
    EXPECT_EQ(canonical.asMap()["at"], rt::Value("2025-03-01T09:30:00.000250Z"));
    // The input is left as it was.
    EXPECT_EQ(record.keys(), (QStringList{"b", "a", "at", "stamp"}));
}

TEST(ContentHashTest, HashFollowsContentNotKeyOrder) {
    const rt::DateTime instant = rt::DateTime::fromUtcFields(2025, 3, 1, 9, 30);
    const rt::Map base{{"name", "Rice"}, {"price", 5}, {"at", instant}, {"tags", rt::List{"a", "b"}}};
    const QString hash = normalizedBusinessContentHash(base);
    // 64 bits written as hexadecimal digits.
    EXPECT_EQ(hash.size(), 16);

    struct Case {
        const char* name;
        rt::Map map;
        bool same;
    };
    // The time zone and the stored type of an instant do not count. The number type, list order, a
    // single microsecond and a key holding null do, so a null key is not the same as a missing
    // one.
    const Case cases[] = {
        {"keys reordered", {{"tags", rt::List{"a", "b"}}, {"at", instant}, {"price", 5}, {"name", "Rice"}}, true},
        {"local date of the same instant", {{"name", "Rice"}, {"price", 5}, {"at", instant.toLocal()}, {"tags", rt::List{"a", "b"}}}, true},
        {"cloud timestamp of the same instant",
         {{"name", "Rice"}, {"price", 5}, {"at", rt::Timestamp::fromDateTime(instant)}, {"tags", rt::List{"a", "b"}}}, true},
        {"double in place of int", {{"name", "Rice"}, {"price", 5.0}, {"at", instant}, {"tags", rt::List{"a", "b"}}}, false},
        {"changed name", {{"name", "rice"}, {"price", 5}, {"at", instant}, {"tags", rt::List{"a", "b"}}}, false},
        {"list order", {{"name", "Rice"}, {"price", 5}, {"at", instant}, {"tags", rt::List{"b", "a"}}}, false},
        {"later instant", {{"name", "Rice"}, {"price", 5}, {"at", instant.addMicroseconds(1)}, {"tags", rt::List{"a", "b"}}}, false},
        {"extra null key", {{"name", "Rice"}, {"price", 5}, {"at", instant}, {"tags", rt::List{"a", "b"}}, {"x", nullptr}}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(normalizedBusinessContentHash(c.map) == hash, c.same) << c.name;
}

// Awkward values whose hashes other terminals and stored hash maps already
// hold: a faster hash must give every one of them bit for bit.
rt::Map awkwardRecord(int n) {
    rt::Map keys;
    // Inserted from k60 down to k1, so the keys arrive unsorted; as text, k10 also comes before
    // k2.
    for (int i = 60; i > 0; --i) keys.insert(QStringLiteral("k%1").arg(i), i);  // more keys than the stack sort holds
    QString longText;
    // Each round adds seven 16-bit units, 4900 in all. Characters of one to four UTF-8 bytes mix
    // with the control codes 0 to 31, so escapes and multi-byte characters fall at many different
    // offsets.
    for (int i = 0; i < 700; ++i) longText += QStringLiteral("ab\u00e9\u65e5") + QChar(0xD83D) + QChar(0xDE00) + QChar(i % 32);
    switch (n) {
        case 0: return {{"ascii", "plain text"}, {"empty", ""}};
        case 1: return {{"latin", "caf\u00e9"}, {"cjk", "\u65e5\u672c\u8a9e"}, {"emoji", "\U0001F600 ok"}};
        case 2: return {{"loneHigh", QString(QChar(0xD83D)) + "x"}, {"loneLow", QString(QChar(0xDE00))},
                        {"reversed", QString(QChar(0xDE00)) + QChar(0xD83D)}, {"highAtEnd", QString("a") + QChar(0xD83D)}};
        // The zero is added as a QChar because inside the literal it would end the string. Codes
        // below 0x20 are escaped; 0x7f, the slash and the separators go out unescaped, as the
        // exact text in the test below shows.
        case 3: return {{"controls", QString("\x01\x1f\t\n\r\b\f") + QChar(0) + "\x7f"},
                        {"quotes", "say \"hi\" \\ back/slash"}, {"separators", "\u2028\u2029\uFEFF\uFFFF"}};
        // Covers both zeros, the largest and smallest positive doubles, and the values on either
        // side of the switch to an exponent.
        case 4: return {{"doubles", rt::List{0.1, -0.0, 0.0, 1e21, 1e-7, 123456789.125, 5.0, 1.7976931348623157e308,
                                             5e-324, -2.5e-300, 1e20, 0.000001}}};
        // JSON has no number syntax for these, yet such a record still has to get a steady hash.
        case 5: return {{"nonFinite", rt::List{std::nan(""), std::numeric_limits<double>::infinity(),
                                               -std::numeric_limits<double>::infinity()}}};
        // The largest 64-bit integer would be rounded if it passed through a double on the way to
        // text.
        case 6: return {{"ints", rt::List{std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(), 0, -1}},
                        {"bools", rt::List{true, false, nullptr}}};
        // beforeEpoch lies one microsecond before the year 1 and farFuture is the first instant of
        // the year 10000, so both leave the range of ordinary four-digit years. oldStamp has
        // negative seconds with positive nanoseconds.
        case 7: return {{"utc", rt::DateTime::fromUtcFields(2025, 3, 1, 9, 30, 0, 250)},
                        {"local", rt::DateTime::utc(1'740'821'400'123'456).toLocal()},
                        {"beforeEpoch", rt::DateTime::utc(-62'135'596'800'000'001)},
                        {"farFuture", rt::DateTime::utc(253'402'300'800'000'000)},
                        {"stamp", rt::Timestamp{1'740'821'400, 999'999'999}},
                        {"oldStamp", rt::Timestamp{-1, 5}}};
        // The explicit length keeps the leading zero byte. These bytes are not valid UTF-8, so
        // they cannot pass as text.
        case 8: return {{"bytes", QByteArray("\x00\xff\x80 a", 5)}, {"noBytes", QByteArray()}};
        // The emoji key sorts before U+FFFF by 16-bit units but after it by code point, so the
        // hash fixes which order is used. Empty key, empty map and empty lists are covered too.
        case 9: return {{"z", rt::Map{{"\U0001F600", 1}, {"\uFFFF", 2}, {"\u00e9", 3}, {"Z", 4}, {"a", 5}, {"", 6}}},
                        {"a", rt::List{rt::Map{{"y", rt::List{}}, {"x", rt::Map{}}}, rt::List{rt::List{}}}}};
        case 10: return keys;
        // Two high surrogates in a row: the first must not be paired with the second.
        case 11: return {{"long", longText}, {"\u00e9cl\u00e9", QString(QChar(0xD800)) + QChar(0xDBFF)}};
    }
    // Reached only for a number outside 0 to 11.
    return {};
}

TEST(ContentHashTest, AwkwardValuesKeepTheirHashes) {
    // Row n belongs to awkwardRecord(n), so a new case needs a row here and a higher loop bound.
    const char* const expected[][2] = {
        // record hash, list item hash
        {"3c7bd2e304760e20", "e377abcb0ceb9ceb"}, {"1565e2571101e202", "a07fdd66b55a60f9"},
        {"fe7c16e47364c34c", "ea2183b8d8e5eb07"}, {"4880f2b940ca3f4c", "519620edce2fc1bf"},
        {"0749caf78a7e783d", "a77e9e62acc48e54"}, {"305e754d9d6e6987", "8af7d49453bdee2a"},
        {"9bf98cd30917e382", "b075008b9864f7e1"}, {"08ec76d563b72585", "70635fdea844013c"},
        {"1e79674dd4d960fa", "feb3fd9a6b323b79"}, {"b8a8669f83364aa1", "69365d7d3bfe8570"},
        {"26267fa1b854a983", "d0c197c81dd703ee"}, {"6a3c3df370a3efcc", "e1fdba1aeafc6de7"},
    };
    rt::Map all;
    for (int n = 0; n < 12; ++n) {
        const rt::Map record = awkwardRecord(n);
        EXPECT_EQ(normalizedBusinessContentHash(record), expected[n][0]) << n;
        EXPECT_EQ(normalizedListItemHash(record), expected[n][1]) << n;
        // Ties the hash to the JSON text itself, so a quicker way of hashing cannot drift from
        // canonicalJson().
        EXPECT_EQ(normalizedBusinessContentHash(record), fnv1a64Bytes(canonicalJson(record))) << n;
        all.insert(QString::number(n), record);
    }
    // Hashes all twelve records nested in one map, which also covers long and awkward content one
    // level deeper.
    EXPECT_EQ(normalizedBusinessContentHash(all), "96d230d174592786");
    EXPECT_EQ(canonicalJson(awkwardRecord(2)),
              R"({"highAtEnd":"a\ud83d","loneHigh":"\ud83dx","loneLow":"\ude00","reversed":"\ude00\ud83d"})");
    // Pieced together from raw and ordinary literals because 0x7f and the four separators are
    // expected as plain bytes, three UTF-8 bytes for each separator.
    EXPECT_EQ(canonicalJson(awkwardRecord(3)),
              R"({"controls":"\u0001\u001f\t\n\r\b\f\u0000)" "\x7f"
              R"(","quotes":"say \"hi\" \\ back/slash","separators":")"
              "\xe2\x80\xa8\xe2\x80\xa9\xef\xbb\xbf\xef\xbf\xbf" R"("})");
}

TEST(ContentHashTest, NonFiniteNumbersStillHash) {
    const rt::Map a{{"price", std::nan("")}};
    const rt::Map b{{"price", std::numeric_limits<double>::infinity()}};
    // The two must not fall back to one shared text, or a change from one to the other would go
    // unnoticed.
    EXPECT_NE(normalizedBusinessContentHash(a), normalizedBusinessContentHash(b));
}

TEST(ChildIdTest, NaturalKeysAndFallbacks) {
    const rt::DateTime at = rt::DateTime::fromUtcFields(2025, 3, 1, 9, 30);
    const rt::Map product{{"productCode", "SKU-000001"}, {"barcode", "123"}, {"name", "Rice"}};
    // The code is present but empty, which is treated differently from a missing or null one.
    const rt::Map emptyCode{{"productCode", ""}, {"barcode", "123"}, {"name", "Rice"}};
    struct Case {
        const char* name;
        QString field;
        rt::Map record;
        qsizetype index;
        QString expected;
    };
    // A missing or null product code falls through to the barcode and then the name, but an empty
    // one goes straight to position plus JSON, with the keys in the record's own order. An empty
    // sale id, by contrast, does fall through to the receipt reference. A missing part of a joined
    // key is written as "null". The position plays no part when there is a key, as the first case
    // with 7 shows.
    const Case cases[] = {
        {"product code", "products", product, 7, "pr-1d99803d6babfffa"},
        {"product without code uses the barcode", "products", {{"barcode", " 123 "}, {"name", "Rice"}}, 0,
         "pr-" + fnv1a64("123")},
        {"null code and barcode use the name", "products", {{"productCode", nullptr}, {"barcode", nullptr}, {"name", "Rice"}}, 0,
         "pr-" + fnv1a64("Rice")},
        {"empty code: position and JSON", "products", emptyCode, 3,
         "pr-" + fnv1a64(R"(3-{"productCode":"","barcode":"123","name":"Rice"})")},
        {"sale id as it is", "recentSales", {{"saleId", "TW-1740821400000000-123456"}}, 0, "TW-1740821400000000-123456"},
        {"sale by receipt reference", "recentSales",
         {{"saleId", ""}, {"receipt", rt::Map{{"reference", "A-250301-K7Q"}}}}, 0, "re-" + fnv1a64("A-250301-K7Q")},
        {"sale by timestamp and title", "recentSales", {{"timestamp", at}, {"title", "Walk-in"}}, 0,
         "re-" + fnv1a64("2025-03-01 09:30:00.000Z-Walk-in")},
        {"audit entry without product code", "auditLog", {{"timestamp", at}, {"action", "restock"}}, 0,
         "au-" + fnv1a64("2025-03-01 09:30:00.000Z-null-restock")},
        {"trimmed supplier id", "suppliers", {{"id", "  sup-1 "}}, 0, "su-" + fnv1a64("sup-1")},
        {"stock counts share the st prefix", "stockCounts", {{"id", "c1"}}, 0, "st-" + fnv1a64("c1")},
        {"numeric id", "customers", {{"id", 42}}, 0, "cu-" + fnv1a64("42")},
        {"empty map at position 0", "expenses", {}, 0, "ex-" + fnv1a64("0-{}")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(normalizedBusinessChildId(c.field, c.record, c.index), c.expected) << c.name;

    // A record without a key is named by its position too.
    EXPECT_NE(normalizedBusinessChildId("products", emptyCode, 0), normalizedBusinessChildId("products", emptyCode, 1));
    // Dates in a keyless record do not stop it from getting an id, and the id is stable.
    const rt::Map dated{{"productCode", ""}, {"costLayers", rt::List{rt::Map{{"receivedAt", at}}}}};
    EXPECT_EQ(normalizedBusinessChildId("products", dated, 0), normalizedBusinessChildId("products", dated, 0));
}

TEST(ChildIdTest, NaturalKeyTextOfValues) {
    // Unlike the canonical form, dates here have a space in place of the T. Six fraction digits
    // appear only when the microseconds need them: 7000 of them are exactly 7 milliseconds, so
    // ".007" is enough. A Timestamp is spelled out by its fields, so it gives a different key from
    // a DateTime of the same instant.
    const struct {
        rt::Value value;
        const char* text;
    } cases[] = {
        {rt::DateTime::fromUtcFields(2025, 3, 1, 9, 30), "2025-03-01 09:30:00.000Z"},
        {rt::DateTime::fromUtcFields(2025, 3, 1, 9, 30, 0, 250), "2025-03-01 09:30:00.000250Z"},
        {rt::DateTime::fromUtcFields(2025, 3, 1, 9, 30, 1, 7000), "2025-03-01 09:30:01.007Z"},
        {rt::Timestamp{1740821400, 5}, "Timestamp(seconds=1740821400, nanoseconds=5)"},
        {2.0, "2.0"},
        {7, "7"},
        {true, "true"},
        {rt::Value(), "null"},
    };
    for (const auto& c : cases) EXPECT_EQ(naturalKeyText(c.value), c.text) << c.text;
}

TEST(ChildIdTest, LocalDateTimeKeyUsesWallClockWithoutZ) {
    const testing_support::LocalTimeZone nairobi("Africa/Nairobi");  // UTC+3, no daylight saving
    const rt::DateTime utc = rt::DateTime::fromUtcFields(2025, 3, 1, 9, 30);
    // 09:30 plus three hours. Local and UTC dates of one instant give different key texts here,
    // though their content hashes agree.
    EXPECT_EQ(naturalKeyText(utc.toLocal()), "2025-03-01 12:30:00.000");
}

TEST(CoreHashTest, SyncKeysAndChildListsDoNotCount) {
    const rt::Map workspace{{"id", "b1"},
                            {"name", "Shop"},
                            {"_revision", 3},
                            {"_clientUpdatedAt", "2025-03-01T09:30:00.000Z"},
                            {"ownerId", "u1"},
                            {"_schemaVersion", 2},
                            {"_catalogSyncCursor", nullptr},
                            {"products", rt::List{rt::Map{{"productCode", "A"}}}},
                            {"taxRates", rt::List{rt::Map{{"name", "VAT"}, {"percentage", 16.0}}}}};
    const QString hash = normalizedBusinessCoreHash(workspace);
    for (const QString key : {"id", "_revision", "_clientUpdatedAt", "ownerId", "_schemaVersion", "_catalogSyncCursor",
                              "products"}) {
        rt::Map changed = workspace;
        // Replaces the value with plain text, even for the products list, so these keys are left
        // out by name whatever they hold.
        changed.insert(key, "other");
        EXPECT_EQ(normalizedBusinessCoreHash(changed), hash) << key.toStdString();
    }
    rt::Map taxed = workspace;
    // Tax rates are a list as well, but they belong to the core, so emptying them has to change
    // the hash.
    taxed.insert("taxRates", rt::List{});
    EXPECT_NE(normalizedBusinessCoreHash(taxed), hash);

    // The create payload drops child lists but keeps _revision, so it is not the same selection of
    // keys as the core hash uses.
    const rt::Map payload = normalizedBusinessCreatePayload(workspace);
    EXPECT_FALSE(payload.contains("products"));
    EXPECT_TRUE(payload.contains("taxRates"));
    EXPECT_TRUE(payload.contains("_revision"));
}

TEST(FallbackTest, SalesJoinCacheAndCloudNewestFirst) {
    const auto sale = [](const char* id, int day, const char* where) {
        return rt::Map{{"saleId", id}, {"timestamp", rt::DateTime::fromUtcFields(2025, 3, day)}, {"from", where}};
    };
    // s1 is in both lists and the cloud's copy wins; the 42 is not a record and is dropped, which
    // leaves two. s2 of day 3 comes before s1, dated day 2 in the cloud, although one date is a
    // DateTime and the other a Timestamp.
    const rt::List cached{sale("s1", 1, "cache"), sale("s2", 3, "cache"), 42};
    const rt::List cloud{rt::Map{{"saleId", "s1"},
                                 {"timestamp", rt::Timestamp::fromDateTime(rt::DateTime::fromUtcFields(2025, 3, 2))},
                                 {"from", "cloud"}}};
    const rt::List joined = normalizedSalesWithCachedFallback(cached, cloud);
    ASSERT_EQ(joined.size(), 2);
    EXPECT_EQ(joined[0].asMap()["saleId"], rt::Value("s2"));
    EXPECT_EQ(joined[1].asMap()["from"], rt::Value("cloud"));
    EXPECT_EQ(normalizedSalesWithCachedFallback(std::nullopt, cloud).size(), 1);
}

TEST(FallbackTest, LegacyProductsOnlyWhenTheCloudHasNone) {
    // The entries that are not maps disappear when this list is used.
    const rt::List legacy{rt::Map{{"productCode", "L"}}, 5, "x"};
    const rt::List cloud{rt::Map{{"productCode", "C"}}};
    // The lists are not merged: a single cloud product is enough to leave out all the legacy ones.
    EXPECT_EQ(normalizedProductsWithLegacyFallback(legacy, cloud), cloud);
    EXPECT_EQ(normalizedProductsWithLegacyFallback(legacy, {}), (rt::List{rt::Map{{"productCode", "L"}}}));
    EXPECT_TRUE(normalizedProductsWithLegacyFallback(std::nullopt, {}).isEmpty());
}

TEST(DateOrderTest, DatesFromRawAndChildOrder) {
    const rt::DateTime day = rt::DateTime::fromUtcFields(2025, 3, 1, 9, 30);
    EXPECT_EQ(dateFromRaw(rt::Timestamp::fromDateTime(day)), day);
    EXPECT_EQ(dateFromRaw("2025-03-01T09:30:00Z"), day);
    EXPECT_EQ(dateFromRaw("2025-03-01 09:30:00.000+00:00"), day);
    // A bare number is not taken as a date, even a valid millisecond count. Like unreadable text
    // it gives the epoch instead of an error.
    EXPECT_EQ(dateFromRaw(static_cast<long long>(day.millisecondsSinceEpoch())), rt::DateTime::utc(0));
    EXPECT_EQ(dateFromRaw("soon"), rt::DateTime::utc(0));

    const rt::Map older{{"createdAt", day}, {"name", "b"}};
    const rt::Map newer{{"createdAt", day.addDays(1)}, {"name", "A"}};
    // Expenses go newest first, so the later date compares as smaller.
    EXPECT_LT(compareChildren("expenses", newer, older), 0);
    EXPECT_GT(compareChildren("expenses", older, newer), 0);
    EXPECT_LT(compareChildren("suppliers", newer, older), 0);  // "a" before "b"
    // Names that differ only in letter case compare as equal.
    EXPECT_EQ(compareChildren("spaStaff", rt::Map{{"name", "X"}}, rt::Map{{"name", "x"}}), 0);
}

}  // namespace

}  // namespace quorvel_app
